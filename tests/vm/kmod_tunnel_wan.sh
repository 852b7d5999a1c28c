#!/bin/bash
# The transmit path's drops and the WAN device under the tunnel: outside
# DATA a packet counts once in txdrops and once in the device's dropped
# count; in DATA a packet that is not IPv4, or that would not fit the WAN's
# MTU once wrapped, is dropped the same way; no buffer stays held. The WAN
# device removed under traffic goes without waiting for a reference, the
# netif counts wannotready, and when the device comes back (with another
# next-hop address) the tunnel comes back.
#
# Topology: tests/vm/tools/tunnel.sh; netif 0 has a server, netif 2 a server
# address that never answers.
. "$(dirname "$0")/lib.sh"
. "$ORN_SRC/tests/vm/tools/kmod.sh"
. "$ORN_SRC/tests/vm/tools/tunnel.sh"

cleanup() { ip link del wan0 2>/dev/null; }
tunnel_tools /usr/bin/python3
stat() { cat "/sys/class/net/$1/statistics/$2"; }

tunnel_up

# -- outside DATA ----------------------------------------------------------------------------
sdw netif-add ifname=wan0 ifidx=2 user=dave pass=Pw4dave peerip=10.1.0.99 \
	peerport=$SRV_PORT >/dev/null
wait_for 10 state_is 2 AUTH
ip route add 198.51.100.7/32 dev wan0.ulok2
d0=$(nst 2 txdrops) s0=$(stat wan0.ulok2 tx_dropped)
ping -c 3 -i 0.2 -W 1 198.51.100.7 >/dev/null 2>&1
check outside-data-txdrops-once test "$(($(nst 2 txdrops) - d0))" = 3
check outside-data-device-dropped-once test "$(($(stat wan0.ulok2 tx_dropped) - s0))" = 3
check outside-data-nothing-sent test "$(stat wan0.ulok2 tx_packets)" = 0

# -- in DATA: what does not go into the tunnel ------------------------------------------------
sdw netif-add ifname=wan0 ifidx=0 user=alice pass=Secr3tPw peerip=10.1.0.1 \
	peerport=$SRV_PORT >/dev/null
check reaches-data wait_for 30 state_is 0 DATA
wait_for 10 sh -c "ip -4 addr show dev wan0.ulok0 | grep -q 10.200.0.2/24"
ip route add 172.16.9.1/32 dev wan0.ulok0
check ping-through-tunnel ping -c 2 -i 0.3 -W 3 172.16.9.1
d0=$(nst 0 txdrops) s0=$(stat wan0.ulok0 tx_dropped)
# An IPv6 packet (version 6, 40-byte header, no payload) handed to the netif.
$RAWPKT l3 wan0.ulok0 0x86dd 6000000000003b40fe800000000000000000000000000001ff020000000000000000000000000001
check non-ipv4-txdrops test "$(($(nst 0 txdrops) - d0))" = 1
check non-ipv4-device-dropped test "$(($(stat wan0.ulok0 tx_dropped) - s0))" = 1
# The netif's MTU (1400) fits, the WAN's (1300) does not once wrapped.
ip link set wan0 mtu 1300
d0=$(nst 0 txdrops) s0=$(stat wan0.ulok0 tx_dropped)
ping -c 2 -i 0.3 -W 1 -s 1300 -M 'do' 172.16.9.1 >/dev/null 2>&1
check too-big-for-wan-txdrops test "$(($(nst 0 txdrops) - d0))" = 2
check too-big-for-wan-device-dropped test "$(($(stat wan0.ulok0 tx_dropped) - s0))" = 2
check small-still-fits ping -c 1 -W 3 -s 1200 172.16.9.1
ip link set wan0 mtu 1500
check skbholds-zero rec_has "$(sdw net-status wandev=wan0)" skbholds=0

# -- the WAN device goes under traffic and comes back ---------------------------------------
ping -q -i 0.05 -W 1 172.16.9.1 >/dev/null 2>&1 &
pinger=$!
defer kill $pinger
sleep 1
check wan-removed-under-traffic del_link wan0
kill $pinger
check netif-kept-without-wan test -e /sys/class/net/wan0.ulok0
w0=$(nst 0 wannotready)
check wannotready-counts wait_for 10 counter_is 0 wannotready -ge $((w0 + 2))
check wan-gone-state-kept state_is 0 DATA
kmsg_mark
run ip link add wan0 type veth peer name srv0 netns "$SRV"
ip addr add 10.1.0.2/24 dev wan0 && ip link set wan0 up
ns "$SRV" ip addr add 10.1.0.1/24 dev srv0 && ns "$SRV" ip link set srv0 up
check wan-back-tapped logged "wan interface wan0 tapped"
ping -c 1 -W 2 10.1.0.1 >/dev/null
check nexthop-relearned wait_for 10 logged "wan device wan0 update nexthop IP 10.1.0.1 mac address"
# Back in DATA: the same session if the server still answered its
# keepalives in time, a new handshake after the data timeout otherwise.
check tunnel-comes-back wait_for 40 state_is 0 DATA
wait_for 10 sh -c "ip -4 addr show dev wan0.ulok0 | grep -q 10.200.0.2/24"
check ping-after-wan-back wait_for 40 ping -c 1 -W 2 172.16.9.1
check skbholds-zero-at-end rec_has "$(sdw net-status wandev=wan0)" skbholds=0
