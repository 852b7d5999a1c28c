#!/bin/bash
# The DNS answers a netif takes: only an answer (QR 1) without an error
# (RCODE 0) to one of its last four queries, whose address a server can
# have. A query sent back, an NXDOMAIN or SERVFAIL that still carries an A
# record, and the addresses 0.0.0.0, 127.0.0.1, multicast and broadcast are
# refused (dnserrs) and the netif stays in INIT; so is an answer to its fifth
# last query. An answer that comes one resend late is taken, and the netif
# goes on to DATA.
#
# Topology: tests/vm/tools/tunnel.sh, with tests/vm/tools/dnsfake.py at
# 10.3.0.2 in place of dnsmasq, answering each query as its mode file says.
. "$(dirname "$0")/lib.sh"
. "$ORN_SRC/tests/vm/tools/kmod.sh"
. "$ORN_SRC/tests/vm/tools/tunnel.sh"

MODE=/tmp/kt-dns.mode
cleanup() { ip link del wan0 2>/dev/null; }
tunnel_tools /usr/bin/python3

tunnel_topology || { fail topology; exit 1; }
if load_orn_sdwan; then pass load; else fail load; exit 1; fi
echo none >$MODE
ip netns exec "$DNS" /usr/bin/python3 -S "$ORN_SRC/tests/vm/tools/dnsfake.py" 10.3.0.2 \
	$MODE >/tmp/kt-dnsfake.log 2>&1 &
defer kill $!
wait_for 10 grep -q ready /tmp/kt-dnsfake.log || fail dnsfake "did not start"
start_server && warm_server || fail server "did not start"
tunnel_net

# netif MODE: a fresh netif 0 asking for sdwan.test, answered by MODE.
netif() {
	sdw netif-rmv ifname=wan0 ifidx=0 >/dev/null
	echo "$1" >$MODE
	kmsg_mark
	sdw netif-add ifname=wan0 ifidx=0 user=dora pass=Pw4dora peerdomain=sdwan.test \
		peerport=$SRV_PORT >/dev/null
}

# Two refused answers: the netif had two chances and took neither (or it
# left INIT, having taken one).
judged() { counter_is 0 dnserrs -ge 2 || ! state_is 0 INIT; }
while IFS='|' read -r name mode; do
	netif "$mode"
	if wait_for 20 judged &&
		rec_has "$(sdw netif-status ifname=wan0 idx=0)" state_name=INIT peer_ip=0.0.0.0 &&
		not_logged "Parse DNS domain"; then
		pass "$name"
	else
		fail "$name" "$(sdw netif-status ifname=wan0 idx=0 | grep -E '^(state_name|peer_ip|dns)')"
		tail -3 /tmp/kt-dnsfake.log
	fi
done <<'EOF'
query-not-taken|query 10.1.0.1
nxdomain-with-address-not-taken|rcode 3 10.1.0.1
servfail-with-address-not-taken|rcode 2 10.1.0.1
unspecified-address-not-taken|a 0.0.0.0
loopback-address-not-taken|a 127.0.0.1
multicast-address-not-taken|a 224.0.0.251
broadcast-address-not-taken|a 255.255.255.255
answer-to-fifth-last-query-not-taken|old 4 10.1.0.1
EOF

# -- one resend late ---------------------------------------------------------------------
netif "late 10.1.0.1"
check late-answer-taken wait_for 20 logged "Parse DNS domain sdwan.test IP address 10.1.0.1"
check late-answer-reaches-data wait_for 30 state_is 0 DATA
# The server did answer an earlier query: "id Q: late ... as id R", R not Q.
check late-answer-was-for-an-earlier-query sh -c \
	"grep ': late .* as id ' /tmp/kt-dnsfake.log | awk '\$2 != \$NF \":\" { n++ } END { exit !n }'"
check skbholds-zero rec_has "$(sdw net-status wandev=wan0)" skbholds=0
