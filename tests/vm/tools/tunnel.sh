# Topology and peers of the tunnel tests (tests/vm/kmod_tunnel*.sh), sourced
# after lib.sh and kmod.sh.
#
#  init namespace (the device)        orn-kt-srv (server, router)        orn-kt-dns
#   wan0 10.1.0.2/24 ---------------- srv0 10.1.0.1/24
#   net slot 0: wanip 10.1.0.2         sdwan-server 10.1.0.1:8700
#     wangw 10.1.0.1, dns 10.3.0.2     orntun0 10.200.0.1/24 (the server's tun)
#   wan0.ulokN (netifs)                lo 172.16.9.1, 172.16.9.2 (behind it)
#                                      dnsv 10.3.0.1/24 ---------------- d0 10.3.0.2/24
#                                                                         dnsmasq: sdwan.test A
#                                                                         10.1.0.1, alias.test
#                                                                         CNAME sdwan.test
# shellcheck shell=bash

SRV=orn-kt-srv
DNS=orn-kt-dns
SDWAN_SERVER=$ORN_SRC/sim/peers/sdwan-server
# -S: no site packages to look through (it needs none), a second less to
# start on a debug kernel.
RAWPKT="/usr/bin/python3 -S $ORN_SRC/tests/vm/tools/rawpkt.py"
SRV_CTL=/tmp/kt-srv.ctl
SRV_JSON=/tmp/kt-srv.json
SRV_PORT=8700

tunnel_topology() {
	netns_add "$SRV" "$DNS" || return 1
	need_modules veth tun || return 1
	# No IPv6 chatter (router solicitations) into the netifs' counters.
	sysctl -qw net.ipv6.conf.default.disable_ipv6=1 net.ipv6.conf.all.disable_ipv6=1
	sysctl -qw net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0
	run ip link add wan0 type veth peer name srv0 netns "$SRV" || return 1
	ip addr add 10.1.0.2/24 dev wan0 && ip link set wan0 up
	ns "$SRV" ip addr add 10.1.0.1/24 dev srv0 && ns "$SRV" ip link set srv0 up
	# Nor from the server's side (its tun device would send them into the
	# tunnel), which a new namespace does not inherit.
	ns "$SRV" sysctl -qw net.ipv6.conf.default.disable_ipv6=1 net.ipv6.conf.all.disable_ipv6=1
	veth "$SRV" dnsv "$DNS" d0 || return 1
	ns "$SRV" ip addr add 10.3.0.1/24 dev dnsv
	ns "$DNS" ip addr add 10.3.0.2/24 dev d0
	ns "$DNS" ip route add default via 10.3.0.1
	ns "$SRV" sysctl -qw net.ipv4.ip_forward=1 net.ipv4.conf.all.rp_filter=0
	ns "$SRV" ip addr add 172.16.9.1/32 dev lo
	ns "$SRV" ip addr add 172.16.9.2/32 dev lo
}

start_dnsmasq() {
	ip netns exec "$DNS" dnsmasq --keep-in-foreground --conf-file=/dev/null \
		--no-resolv --no-hosts -u root --pid-file=/tmp/kt-dnsmasq.pid \
		--listen-address=10.3.0.2 --bind-interfaces \
		--host-record=sdwan.test,10.1.0.1 --cname=alias.test,sdwan.test \
		--log-queries --log-facility=/tmp/kt-dnsmasq.log &
	defer kill $!
	wait_for 10 sh -c "ip netns exec $DNS ss -lun | grep -q 10.3.0.2:53"
}

# start_server [sdwan-server options...]
# shellcheck disable=SC2120 # the scripts that source this pass options
start_server() {
	rm -f "$SRV_CTL" "$SRV_JSON"
	ip netns exec "$SRV" "$SDWAN_SERVER" --listen 10.1.0.1 --port "$SRV_PORT" \
		--tun orntun0 --tun-addr 10.200.0.1/24 --control "$SRV_CTL" \
		--json "$SRV_JSON" -q "$@" &
	defer kill $!
	wait_for 10 test -S "$SRV_CTL"
}
# srv_ctl LINE...: control lines to the running server, its replies printed;
# 0 when every reply is "ok".
srv_ctl() { "$SDWAN_SERVER" --send "$SRV_CTL" "$@"; }

# start_capture FILE: dumpcap on the server's side of the WAN link, which
# sees what the module hands to wan0's driver (no tap on wan0 itself does).
start_capture() {
	rm -f "$1"
	ip netns exec "$SRV" dumpcap -q -i srv0 -w "$1" 2>/dev/null &
	_kt_cap=$!
	defer kill "$_kt_cap"
	wait_for 10 test -s "$1" && sleep 0.5
}
stop_capture() { kill -INT "$_kt_cap" 2>/dev/null; wait "$_kt_cap" 2>/dev/null; }

# The net of every test: slot 0 on wan0, its next hop learned from the
# system's ARP entry (which the module never resolves itself). The module's
# timer reads that entry only for a net with netifs, on its first run after
# the first netif-add: what can be awaited here is the entry itself.
tunnel_net() {
	sdw net-add ifname=wan0 wanip=10.1.0.2 wangw=10.1.0.1 dns=10.3.0.2 >/dev/null
	ping -c 1 -W 2 10.1.0.1 >/dev/null
	wait_for 10 sh -c "ip neigh show 10.1.0.1 dev wan0 | grep -q lladdr" ||
		echo "no ARP entry for 10.1.0.1 on wan0"
}

# tunnel_up: the topology, the module loaded, the server started and net
# slot 0 on wan0; the script ends when there is no topology or module.
tunnel_up() {
	tunnel_topology || { fail topology; exit 1; }
	if load_orn_sdwan; then pass load; else fail load; exit 1; fi
	start_server && warm_server || fail server "did not start"
	tunnel_net
}

# tunnel_netifs: netif 0 plain (alice, granted 10.200.0.2) and netif 1
# scrambled (bob, 10.200.0.3), each in DATA with its address; a case each.
tunnel_netifs() {
	sdw netif-add ifname=wan0 ifidx=0 user=alice pass=Secr3tPw peerip=10.1.0.1 \
		peerport=$SRV_PORT >/dev/null
	check plain-reaches-data wait_for 30 state_is 0 DATA
	wait_for 10 sh -c "ip -4 addr show dev wan0.ulok0 | grep -q 10.200.0.2/24"
	srv_ctl "grant client_ip=10.200.0.3" >/dev/null
	sdw netif-add ifname=wan0 ifidx=1 encrypt=1 user=bob pass=Other1Pw peerip=10.1.0.1 \
		peerport=$SRV_PORT >/dev/null
	check scrambled-reaches-data wait_for 30 state_is 1 DATA
	wait_for 10 sh -c "ip -4 addr show dev wan0.ulok1 | grep -q 10.200.0.3/24"
}

# mib PROTO:NAME: a counter of the stack's (Ip:ReasmReqds, IpExt:InCsumErrors).
mib() {
	awk -v p="${1%%:*}:" -v f="${1#*:}" '$1 == p {
		if (!c) { for (i = 2; i <= NF; i++) if ($i == f) c = i } else { print $c; exit } }' \
		/proc/net/snmp /proc/net/netstat
}

# probe_table: one probe per line of standard input, each a packet from the
# server's address and port to netif 0 (port 60001) with netif 0's session
# and token, and each judged once the event that shows its fate came:
#   name|payload|frag field|header length|destination|UDP sum|IPv4 sum|event|taken|bad
# payload: data (a DATA packet carrying UDP 10.200.0.1:9 -> 10.200.0.2:9) or
# ka (a genuine keepalive reply); the sums as rawpkt's udpsum= and ipsum=;
# event: rx (unwrapped: the netif's rx_packets) or a counter of the stack's
# that only the passed probe raises (mib); taken: 1 unwrapped, 0 passed; bad:
# counted in the netif's rx_crc_errors. No address error either way.
probe_table() {
	local rec name kind frag ihl dst usum isum event taken bad r0 p0 c0 e0 rx ae ce
	local wmac smac hex
	local -A pl
	rec=$(sdw netif-status ifname=wan0 idx=0)
	wmac=$(cat /sys/class/net/wan0/address)
	smac=$(ip netns exec "$SRV" cat /sys/class/net/srv0/address)
	hex=$(/usr/bin/python3 - "$ORN_SRC/sim/peers" \
		"$(sed -n 's/^session_id=//p' <<<"$rec")" "$(sed -n 's/^token=//p' <<<"$rec")" <<'PY'
import struct, sys
sys.path.insert(0, sys.argv[1])
from orn_peers import tunnel_wire as tw
ids = struct.pack("<H", int(sys.argv[2])), struct.pack("<I", int(sys.argv[3]))
# UDP 10.200.0.1:9 -> 10.200.0.2:9, no payload, a sound IPv4 header.
ip = bytes.fromhex("4500001c0000400040110000" "0ac80001" "0ac80002")
s = sum(struct.unpack("!10H", ip))
s = (s & 0xFFFF) + (s >> 16)
inner = ip[:10] + struct.pack("!H", ~(s + (s >> 16)) & 0xFFFF) + ip[12:] + \
    bytes.fromhex("0009000900080000")
print("data", (tw.header(tw.DATA, 0, *ids) + inner).hex())
print("ka", tw.control_packet(tw.KEEPALIVE_REPLY, 0, *ids, bytes.fromhex("5357"),
                              bytes(24)).hex())
PY
	)
	while read -r kind hex; do pl[$kind]=$hex; done <<<"$hex"
	while IFS='|' read -r name kind frag ihl dst usum isum event taken bad _; do
		r0=$(_probe_seen rx) p0=$(nst 0 addrerrs)
		c0=$(cat /sys/class/net/wan0.ulok0/statistics/rx_crc_errors)
		e0=$(_probe_seen "$event")
		ip netns exec "$SRV" $RAWPKT udp4 srv0 dmac="$wmac" smac="$smac" src=10.1.0.1 \
			sport=$SRV_PORT dport=60001 payload="${pl[$kind]}" frag="$frag" ihl="$ihl" \
			dst="$dst" udpsum="$usum" ipsum="$isum"
		if ! wait_for 10 _probe_rose "$event" "$e0"; then
			fail "$name" "no $event seen"
			continue
		fi
		rx=$(($(_probe_seen rx) - r0)) ae=$(($(nst 0 addrerrs) - p0))
		ce=$(($(cat /sys/class/net/wan0.ulok0/statistics/rx_crc_errors) - c0))
		# Taken: unwrapped at least once (the stack's answer may add more).
		[ "$taken" = 1 ] && [ "$rx" -ge 1 ] && rx=1
		if [ "$rx $ae $ce" = "$taken 0 $bad" ]; then pass "$name"
		else fail "$name" "rx_packets, addrerrs, rx_crc_errors rose by $rx $ae $ce"; fi
	done
}
_probe_seen() {
	if [ "$1" = rx ]; then cat /sys/class/net/wan0.ulok0/statistics/rx_packets; else mib "$1"; fi
}
_probe_rose() { [ "$(_probe_seen "$1")" -gt "$2" ]; }

# nst IDX KEY: one field of netif IDX's status record.
nst() { sdw_get "$2" netif-status ifname=wan0 idx="$1"; }
state_is() { [ "$(nst "$1" state_name)" = "$2" ]; }
# counter_is IDX NAME OP VALUE, e.g. counter_is 0 authoks -ge 1
counter_is() { test "$(nst "$1" "$2")" "$3" "$4"; }

# warm_server: one AUTH request of our own, so the server has its cipher
# loaded (slow the first time under emulation) before a netif's first
# request: a late answer would cross the netif's next request.
warm_server() {
	# Its session gets an address no netif is granted.
	srv_ctl "grant client_ip=10.200.0.250" >/dev/null || return 1
	ip netns exec "$SRV" /usr/bin/python3 - "$ORN_SRC/sim/peers" "$SRV_PORT" "$ORN_VM_SLOW" <<'PY'
import socket, struct, sys
sys.path.insert(0, sys.argv[1])
from orn_peers import tunnel_wire as tw
tag = bytes.fromhex("5357")
body = (tw.option(3, struct.pack(">H", 1400)) + tw.option(1, b"warm")
        + tw.option(2, tw.password_block(tag, b"warm", b"up")))
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(8 * int(sys.argv[3]))
s.sendto(tw.control_packet(0x13, 0, b"\0\0", b"\0" * 4, tag, body), ("10.1.0.1", int(sys.argv[2])))
try:
    s.recv(2048)
except socket.timeout:
    pass  # a server that answers nothing has still deciphered the block
PY
	srv_ctl "grant client_ip=10.200.0.2" >/dev/null
}

# tunnel_tools TOOL...: every tool the script needs is in the VM's tree
# (the arm64 tree may lack the server's Python or the capture tools); the
# script is skipped otherwise.
tunnel_tools() {
	local t
	for t in "$@"; do
		if ! command -v "$t" >/dev/null 2>&1; then
			skip tunnel "$t not in this VM's tree"
			exit 0
		fi
	done
	/usr/bin/python3 -c 'import cryptography' 2>/dev/null || {
		skip tunnel "python3-cryptography not in this VM's tree"
		exit 0
	}
}
