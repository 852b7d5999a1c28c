#!/bin/bash
# A granted address that would shadow another device's is a malformed
# accept: an address of another device, an address in the /24 of another
# device's subnet, in a wider one, or whose /24 holds a narrower one. Each is
# counted (tlverrs), logged, never set on the netif, and the netif starts
# over; a grant that meets nothing is taken. Other netifs of the module share
# the server's /24: two netifs are granted addresses of one /24.
#
# Topology: tests/vm/tools/tunnel.sh, with the device's other networks on
# dummy devices: lan0 192.168.77.1/24, lan1 172.20.0.1/16 and 10.50.0.129/25.
. "$(dirname "$0")/lib.sh"
. "$ORN_SRC/tests/vm/tools/kmod.sh"
. "$ORN_SRC/tests/vm/tools/tunnel.sh"

cleanup() {
	ip link del wan0 2>/dev/null
	ip link del lan0 2>/dev/null
	ip link del lan1 2>/dev/null
}
tunnel_tools /usr/bin/python3

need_modules dummy || { fail lan "no dummy devices"; exit 1; }
ip link add lan0 type dummy && ip addr add 192.168.77.1/24 dev lan0 && ip link set lan0 up
ip link add lan1 type dummy && ip addr add 172.20.0.1/16 dev lan1 &&
	ip addr add 10.50.0.129/25 dev lan1 && ip link set lan1 up
tunnel_up

srv_ctl "grant client_ip=192.168.77.1" >/dev/null
kmsg_mark
sdw netif-add ifname=wan0 ifidx=0 user=carol pass=Pw4carol peerip=10.1.0.1 \
	peerport=$SRV_PORT >/dev/null
# An accept with the grant refused (its line logged), or the netif took one.
judged() { logged "sdwan net interface wan0.ulok0 granted ip $1 overlaps $2" || state_is 0 DATA; }
t0=0
while IFS='|' read -r name ip dev; do
	srv_ctl "grant client_ip=$ip" >/dev/null
	if wait_for 20 judged "$ip" "$dev" && ! state_is 0 DATA &&
		counter_is 0 tlverrs -gt "$t0" &&
		! ip -4 addr show dev wan0.ulok0 | grep -q "inet $ip/"; then
		pass "$name"
	else
		fail "$name" "$(sdw netif-status ifname=wan0 idx=0 | grep -E '^(state_name|my_ip|tlverrs)=')"
		ip -4 route show | sed 's/^/    /'
	fi
	kmsg_mark
	t0=$(nst 0 tlverrs)
done <<'EOF'
lan-address-malformed|192.168.77.1|lan0
address-in-lan-subnet-malformed|192.168.77.9|lan0
address-in-wider-subnet-malformed|172.20.5.9|lan1
subnet-holding-narrower-one-malformed|10.50.0.3|lan1
wan-address-malformed|10.1.0.2|wan0
EOF
check overlapping-grants-no-data counter_is 0 authoks -eq 0
check overlapping-address-not-stored sh -c "[ \"\$($SDWANCTL netif-status ifname=wan0 idx=0 |
	sed -n 's/^my_ip=//p')\" != 10.1.0.2 ]"
check one-route-to-lan-subnet sh -c "[ \$(ip -4 route show 192.168.77.0/24 | wc -l) = 1 ]"

# -- grants that meet nothing, two of one /24 ------------------------------------------------
srv_ctl "grant client_ip=10.200.0.2" >/dev/null
check free-address-taken wait_for 20 state_is 0 DATA
check free-address-set wait_for 10 sh -c "ip -4 addr show dev wan0.ulok0 | grep -q 'inet 10.200.0.2/24'"
srv_ctl "grant client_ip=10.200.0.3" >/dev/null
sdw netif-add ifname=wan0 ifidx=1 user=dan pass=Pw4dan peerip=10.1.0.1 \
	peerport=$SRV_PORT >/dev/null
check second-netif-shares-the-24 wait_for 20 state_is 1 DATA
check skbholds-zero rec_has "$(sdw net-status wandev=wan0)" skbholds=0
