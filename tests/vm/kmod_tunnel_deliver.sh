#!/bin/bash
# An unwrapped tunnel packet is received on its netif, as any tunnel
# device's would be: with strict reverse-path filtering on the WAN and the
# netifs a ping through the tunnel is answered (plain and scrambled), a
# socket bound to the netif gets its replies, a capture on the netif sees
# both directions, and a firewall rule on the netif's input drops tunnel
# traffic while one on the WAN's does not.
#
# Topology: tests/vm/tools/tunnel.sh; netif 0 plain (10.200.0.2, route to
# 172.16.9.1), netif 1 scrambled (10.200.0.3, route to 172.16.9.2).
. "$(dirname "$0")/lib.sh"
. "$ORN_SRC/tests/vm/tools/kmod.sh"
. "$ORN_SRC/tests/vm/tools/tunnel.sh"

IPT=iptables-legacy
cleanup() {
	$IPT -F INPUT 2>/dev/null
	ip link del wan0 2>/dev/null
}
tunnel_tools /usr/bin/python3 $IPT

tunnel_up

tunnel_netifs
ip route add 172.16.9.1/32 dev wan0.ulok0
ip route add 172.16.9.2/32 dev wan0.ulok1

# tping ADDR [ping options]: two echo requests, each answered in time.
tping() {
	local a=$1; shift
	ping -c 2 -i 0.3 -W $((3 * ORN_VM_SLOW)) "$@" "$a"
}
check ping-plain tping 172.16.9.1
check ping-scrambled tping 172.16.9.2

# -- strict reverse-path filtering on the WAN and the netifs -----------------------------
# A reply passes only when it arrives on the device the route to its source
# goes through: the netif.
rp_filter() {
	local d
	for d in all wan0 wan0.ulok0 wan0.ulok1; do
		echo "$1" >"/proc/sys/net/ipv4/conf/$d/rp_filter"
	done
}
rp_filter 1
check strict-rp-filter-plain tping 172.16.9.1
check strict-rp-filter-scrambled tping 172.16.9.2
rp_filter 0

# -- a socket bound to the netif ---------------------------------------------------------------
check ping-bound-to-netif tping 172.16.9.1 -I wan0.ulok0
check ping-bound-to-scrambled-netif tping 172.16.9.2 -I wan0.ulok1

# -- a capture on the netif: requests out, replies in ------------------------------------------
$RAWPKT capture wan0.ulok0 $((60 * ORN_VM_SLOW)) >/tmp/kd-netif.cap &
cap=$!
defer kill "$cap"
wait_for 10 grep -q ready /tmp/kd-netif.cap
tping 172.16.9.1 >/dev/null
kill -TERM "$cap"
wait "$cap"
check capture-sees-both-directions /usr/bin/python3 - /tmp/kd-netif.cap <<'PY'
import sys
seen = {"out": 0, "in": 0}
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) != 2 or parts[0] not in ("0", "4"):
        continue
    p = bytes.fromhex(parts[1])
    if len(p) < 21 or p[0] >> 4 != 4 or p[9] != 1:
        continue
    ihl = (p[0] & 15) * 4
    if parts[0] == "4" and p[16:20] == bytes([172, 16, 9, 1]) and p[ihl] == 8:
        seen["out"] += 1   # PACKET_OUTGOING echo request
    if parts[0] == "0" and p[12:16] == bytes([172, 16, 9, 1]) and p[ihl] == 0:
        seen["in"] += 1    # PACKET_HOST echo reply
print(seen)
sys.exit(not (seen["out"] >= 2 and seen["in"] >= 2))
PY

# -- firewall rules by input device ------------------------------------------------------------
# (built in on the debug kernel, a module on Debian's)
modprobe -q iptable_filter 2>/dev/null
$IPT -nL INPUT >/dev/null || fail firewall "no filter table"
# rule_drops DEV ADDR: with "-i DEV -p icmp -j DROP" in INPUT, the number of
# replies from ADDR the rule dropped while a ping ran.
rule_drops() {
	$IPT -I INPUT -i "$1" -p icmp -s "$2" -j DROP
	tping "$2" >/dev/null
	$IPT -vnxL INPUT >/tmp/kd-rules
	awk -v d="$1" '$3 == "DROP" && $6 == d { print $1 }' /tmp/kd-rules
	$IPT -D INPUT -i "$1" -p icmp -s "$2" -j DROP
}
while read -r dev addr; do
	n=$(rule_drops "$dev" "$addr")
	if [ "${n:-0}" -ge 2 ]; then pass "rule-on-$dev-drops-tunnel-traffic"
	else
		fail "rule-on-$dev-drops-tunnel-traffic" "the rule dropped ${n:-0} replies"
		sed 's/^/    /' /tmp/kd-rules
	fi
done <<'EOF'
wan0.ulok0 172.16.9.1
wan0.ulok1 172.16.9.2
EOF
$IPT -I INPUT -i wan0 -p icmp -j DROP || fail firewall "rule on wan0 not set"
check rule-on-wan-leaves-tunnel-traffic tping 172.16.9.1
check rule-on-wan-leaves-scrambled-traffic tping 172.16.9.2
$IPT -D INPUT -i wan0 -p icmp -j DROP

check skbholds-zero rec_has "$(sdw net-status wandev=wan0)" skbholds=0
