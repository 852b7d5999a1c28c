#!/bin/bash
# orn_sdwan's nets on real WAN devices and its netif devices: the receive
# handler follows the WAN device as it comes and goes (and holds a reference
# that every path drops again), a bridge port is not taken, devices of other
# namespaces, the module's own netifs and devices stacked on them are never
# taken, the netif device is set up as a point-to-point tunnel with an MTU
# that fits its WAN, and unloading leaves nothing behind.
#
#  init namespace                               orn-kn-a          orn-kn-b
#   wan0 (veth, net slot 0) ----------------- p0
#   wan0.ulok0, wan0.ulok1 (netifs)
#   kv5, kv6, kv7 (VRFs, wan0.ulok1 their port in turn)
#   br-kn [ wan1 (veth, net slot 1) --------- p1 10.9.0.1/24
#           brp  (veth) ------------------------------------------ p2 10.9.0.2/24 ]
#                                             wan2 (veth, same name as a net)
# Table rows are split into arguments on purpose.
# shellcheck disable=SC2086
. "$(dirname "$0")/lib.sh"
. "$ORN_SRC/tests/vm/tools/kmod.sh"

a=orn-kn-a
b=orn-kn-b
netns_add "$a" "$b"
need_modules veth bridge || exit 1
cleanup() {
	local l
	for l in kv5 kv6 kv7 kv7x wan0 wan1 br-kn; do ip link del "$l" 2>/dev/null; done
}

# No IPv6 chatter (router solicitations, MLD reports) into the netifs' drop
# counters at moments of its own.
sysctl -qw net.ipv6.conf.default.disable_ipv6=1 net.ipv6.conf.all.disable_ipv6=1

# del_netif WAN INDEX: NETIF_RMV returns and the device is gone, without the
# kernel waiting for a reference.
del_netif() {
	kmsg_mark
	timeout 30 "$SDWANCTL" netif-rmv ifname="$1" ifidx="$2" >/dev/null ||
		{ echo "netif-rmv did not return"; return 1; }
	test ! -e "/sys/class/net/$1.ulok$2" && ! logged "waiting for $1.ulok$2 to become free"
}

# Loaded here, not through check: its subshell would hide the module from the cleanup.
if load_orn_sdwan; then pass load; else fail load; exit 1; fi

# -- a net before its device ----------------------------------------------------------
kmsg_mark
sdw net-add ifname=wan0 wanip=10.1.0.2 wangw=10.1.0.1 >/dev/null
check net-without-device-not-tapped not_logged "tapped"
kmsg_mark
run ip link add wan0 type veth peer name p0 netns "$a"
ip link set wan0 up
check device-registered-later-is-tapped logged "wan interface wan0 tapped"
check handler-attached has_rx_handler wan0

# -- devices the notifier must not take --------------------------------------------
kmsg_mark
sdw net-add ifname=wan2 >/dev/null
ns "$a" ip link add wan2 type veth peer name q2
check other-namespace-device-not-tapped not_logged "wan interface wan2 tapped"
check other-namespace-device-free ns "$a" sh -c \
	'ip link add br-x type bridge && ip link set wan2 master br-x && ip link del br-x'
sdw net-rmv ifname=wan2 >/dev/null

# A net named like a netif must not catch the netif's registration.
sdw net-add ifname=wan0.ulok1 >/dev/null
kmsg_mark
sdw netif-add ifname=wan0 ifidx=1 "${NETIF_BASE[@]}" >/dev/null
check own-netif-registration-ignored sh -c "test -e /sys/class/net/wan0.ulok1 &&
	! dmesg | grep -Fq 'wan interface wan0.ulok1 tapped'"
sdw net-rmv ifname=wan0.ulok1 >/dev/null

# Nor is a netif, or a device stacked on one, ever a WAN device: the module
# hands a WAN's driver its own packets with the table lock held, which a
# netif's transmit takes again, and the reference a net held would keep the
# netif from ever going. Such a name is a net without a device.
expect_lines net-add-own-netif-refused "wan interface wan0.ulok1 is a sdwan netif" \
	net-add ifname=wan0.ulok1
check net-add-own-netif-not-tapped not_logged "wan interface wan0.ulok1 tapped"
expect_lines net-set-own-netif-refused "wan interface wan0.ulok1 is a sdwan netif" \
	net-set ifname=wan0.ulok1 wanip=10.7.0.2
check own-netif-removable del_netif wan0 1
sdw net-rmv ifname=wan0.ulok1 >/dev/null

# A device stacked on a netif (a VRF here: VLANs and bridges want an
# Ethernet device below them): stacked before its net, stacked after the
# net took it, renamed to the net's name.
stacked() {
	sdw netif-add ifname=wan0 ifidx=1 "${NETIF_BASE[@]}" >/dev/null
	run ip link add kv5 type vrf table 105
	ip link set wan0.ulok1 master kv5
	expect_lines net-add-stacked-refused "wan interface kv5 runs over sdwan netif wan0.ulok1" \
		net-add ifname=kv5
	check net-add-stacked-not-tapped not_logged "wan interface kv5 tapped"
	sdw net-rmv ifname=kv5 >/dev/null
	# A VRF takes no receive handler, but NET_ADD keeps a device it cannot
	# tap. A netif on that net would send its AUTH requests into wan0.ulok1
	# (the VRF's route to the server) once the net is ready: l3 with an
	# address needs no next hop.
	run ip link add kv6 type vrf table 106
	sdw net-add ifname=kv6 l3=1 wanip=10.6.0.2 >/dev/null
	kmsg_mark
	ip link set wan0.ulok1 nomaster && ip link set wan0.ulok1 master kv6
	check stacked-later-let-go logged "wan interface kv6 runs over sdwan netif wan0.ulok1"
	ip route add 192.0.2.10/32 dev wan0.ulok1 table 106
	sdw netif-add ifname=kv6 ifidx=0 "${NETIF_BASE[@]}" >/dev/null
	local ticks
	ticks=$(sdw_get ticks status)
	check stacked-later-timer-goes-on wait_for 10 sh -c \
		"[ \$($SDWANCTL status | sed -n 's/^ticks=//p') -ge $((ticks + 3)) ]"
	check stacked-later-sends-nothing rec_has "$(sdw netif-status ifname=kv6 idx=0)" \
		state_name=INIT1 authreqs=0
	sdw netif-rmv ifname=kv6 ifidx=0 >/dev/null
	sdw net-rmv ifname=kv6 >/dev/null
	run ip link add kv7x type vrf table 107
	ip link set wan0.ulok1 nomaster && ip link set wan0.ulok1 master kv7x
	sdw net-add ifname=kv7 >/dev/null
	kmsg_mark
	ip link set kv7x name kv7
	check stacked-renamed-refused logged "wan interface kv7 runs over sdwan netif wan0.ulok1"
	check stacked-renamed-not-tapped not_logged "wan interface kv7 tapped"
	sdw net-rmv ifname=kv7 >/dev/null
	for l in kv5 kv6 kv7; do ip link del "$l"; done
	sdw netif-rmv ifname=wan0 ifidx=1 >/dev/null
}
if need_modules vrf; then stacked; else skip stacked "no VRF in $(uname -r)"; fi

# -- the netif device --------------------------------------------------------------
sdw netif-add ifname=wan0 ifidx=0 mtu=0 "${NETIF_BASE[@]}" >/dev/null
d=/sys/class/net/wan0.ulok0
# file | value: up, point-to-point, no ARP, multicast; link type none
while IFS='|' read -r file want; do
	got=$(cat "$d/$file" 2>&1)
	if [ "$got" = "$want" ]; then pass "netif-$file"; else fail "netif-$file" "$got, expected $want"; fi
done <<'EOF'
flags|0x1091
type|65534
addr_len|0
mtu|1436
tx_queue_len|100
EOF
check netif-one-queue-each sh -c "[ \$(ls -d $d/queues/tx-* | wc -l) = 1 ] && [ \$(ls -d $d/queues/rx-* | wc -l) = 1 ]"
check netif-stays-in-init-namespace check_fails ip link set wan0.ulok0 netns "$a"
check net-counts-netif test "$(sdw_get ifcnt net-status wandev=wan0)" = 1

# -- the netif's MTU -----------------------------------------------------------------
# At least 68, at most the WAN's MTU less the tunnel's headers: 36 bytes to
# an IPv4 server, 56 to an IPv6 one or a domain (its family is not known yet).
# name | netif-add arguments over NETIF_BASE | device MTU, or the largest allowed
v6="peerip=0.0.0.0 peerip6=2001:db8::10"
while IFS='|' read -r name args want; do
	mtu=$(sed -n 's/.*mtu=\([0-9]*\).*/\1/p' <<<"$args")
	case $want in
	max=*)
		expect_lines "mtu-$name" "sdwan netif mtu $mtu out of range 68..${want#max=}|add netif param invalid" \
			netif-add ifname=wan0 ifidx=2 "${NETIF_BASE[@]}" $args &&
			check "mtu-$name-no-device" test ! -e /sys/class/net/wan0.ulok2
		;;
	*)
		sdw netif-add ifname=wan0 ifidx=2 "${NETIF_BASE[@]}" $args >/dev/null
		check "mtu-$name" test "$(cat /sys/class/net/wan0.ulok2/mtu 2>&1)" = "$want"
		sdw netif-rmv ifname=wan0 ifidx=2 >/dev/null
		;;
	esac
done <<EOF
ipv4-largest|mtu=1464|1464
ipv4-over|mtu=1465|max=1464
ipv6-largest|mtu=1444 $v6|1444
ipv6-over|mtu=1445 $v6|max=1444
domain-over|mtu=1445 peerip=0.0.0.0 peerdomain=sdwan.example|max=1444
smallest|mtu=68|68
below-68|mtu=67|max=1464
EOF
ip link set wan0 mtu 1400
expect_lines mtu-follows-wan-mtu "sdwan netif mtu 1365 out of range 68..1364" \
	netif-add ifname=wan0 ifidx=2 "${NETIF_BASE[@]}" mtu=1365
ip link set wan0 mtu 1500
# NETIF_SET refuses the whole record: nothing else of it is stored either.
expect_lines mtu-set-refused "sdwan netif mtu 1465 out of range 68..1464|set sdwan wan0 netif 0 outof range" \
	netif-set ifname=wan0 ifidx=0 "${NETIF_BASE[@]}" mtu=1465 pass=0therPw
check mtu-set-refused-stores-nothing rec_has "$(sdw netif-status ifname=wan0 idx=0)" password=Secr3tPw mtu=1436

# Outside DATA a packet into the netif is dropped and counted in both places.
ip route add 198.51.100.7/32 dev wan0.ulok0
ping -c 1 -W 1 198.51.100.7 >/dev/null 2>&1
drops=$(sdw_get txdrops netif-status ifname=wan0 idx=0)
devdrops=$(cat $d/statistics/tx_dropped)
check netif-drops-outside-data sh -c "[ '$drops' -ge 1 ] && [ '$drops' = '$devdrops' ]"
check netif-drops-never-sent test "$(cat $d/statistics/tx_packets)" = 0

# -- the WAN device goes away and comes back ---------------------------------------
check wan-unregister-drops-reference del_link wan0
check wan-unregister-keeps-net rec_has "$(sdw net-status wandev=wan0)" ifcnt=1 ip=10.1.0.2
check wan-unregister-keeps-netif test -e $d
kmsg_mark
ip link add wan0 type veth peer name p0 netns "$a"
check wan-back-is-tapped logged "wan interface wan0 tapped"
check wan-back-handler has_rx_handler wan0

# -- a bridge port is not taken ------------------------------------------------------
ip link add br-kn type bridge
ip link add wan1 type veth peer name p1 netns "$a"
ip link add brp type veth peer name p2 netns "$b"
for l in wan1 brp; do ip link set "$l" master br-kn && ip link set "$l" up; done
ip link set br-kn up
ns "$a" ip addr add 10.9.0.1/24 dev p1 && ns "$a" ip link set p1 up
ns "$b" ip addr add 10.9.0.2/24 dev p2 && ns "$b" ip link set p2 up
check bridge-forwards ns "$a" ping -c 1 -W 5 10.9.0.2
kmsg_mark
sdw net-add ifname=wan1 >/dev/null
check bridge-port-not-tapped not_logged "wan interface wan1 tapped"
check bridge-port-still-forwards ns "$a" ping -c 1 -W 5 10.9.0.2
expect_lines bridge-port-net-removed "detach sdwan net from wan1" net-rmv ifname=wan1
check bridge-port-forwards-after-rmv ns "$a" ping -c 1 -W 5 10.9.0.2
check bridge-port-rmv-drops-reference del_link wan1

# -- SDWAN_NET_RMV detaches and drops the reference ----------------------------------
sdw netif-rmv ifname=wan0 ifidx=0 >/dev/null
# The harness's module, loaded as a probe only, reads the device's reference
# count: the attached handler holds exactly one.
if [ -n "${ORN_VM_TESTMOD:-}" ] && load_ko "$ORN_VM_TESTMOD" misc=0; then
	refs() {
		echo "$1" >/sys/module/orn_vmtest/parameters/refcnt &&
			cat /sys/module/orn_vmtest/parameters/refcnt
	}
	attached=$(refs wan0)
	sdw net-rmv ifname=wan0 >/dev/null
	detached=$(refs wan0)
	check handler-holds-one-reference test "$attached" -eq $((detached + 1))
	unload_ko orn_vmtest
else
	skip handler-holds-one-reference "no probe module"
	sdw net-rmv ifname=wan0 >/dev/null
fi
check net-rmv-detaches-handler no_rx_handler wan0
check net-rmv-drops-reference del_link wan0

# -- unload with nets and netifs -------------------------------------------------------
ip link add wan0 type veth peer name p0 netns "$a"
ip link add wan1 type veth peer name p1 netns "$a"
sdw net-add ifname=wan0 wanip=10.1.0.2 >/dev/null
sdw net-add ifname=wan1 wanip=10.2.0.2 >/dev/null
for i in 0 2; do sdw netif-add ifname=wan0 ifidx=$i "${NETIF_BASE[@]}" >/dev/null; done
sdw netif-add ifname=wan1 ifidx=3 "${NETIF_BASE[@]}" peerdomain=sdwan.example >/dev/null
check before-unload-handlers sh -c "ls /sys/class/net | grep -c ulok | grep -qx 3"
check before-unload-wan0 has_rx_handler wan0
kmsg_mark
check unload unload_orn_sdwan
check unload-removes-every-netif sh -c '! ls /sys/class/net | grep -q ulok'
check unload-detaches-wan0 no_rx_handler wan0
check unload-detaches-wan1 no_rx_handler wan1
check unload-drops-references sh -c "timeout 30 ip link del wan0 && timeout 30 ip link del wan1 &&
	! dmesg | grep -q 'waiting for wan. to become free'"
if load_orn_sdwan; then pass reload-after-unload; else fail reload-after-unload; fi
check reload-starts-empty rec_has "$(sdw status)" netcnt=0
check password-never-logged sh -c '! dmesg | grep -q Secr3tPw'
