#!/bin/bash
# Tunnel packets that the WAN delivers in page fragments are unwrapped where
# they lie: a scrambled one costs the receive path no more copies of its
# buffer than a plain one (pskb_expand_head, the call every reallocation of
# a buffer's data goes through, counted by a kprobe), and each arrives whole
# (ICMP echo requests to the netif's own address, whose checksums hold only
# if every byte was unscrambled with the right key byte). Frames of 1450
# bytes come in one fragment, of 5050 in two, the second starting 4 bytes
# into the key.
#
# Topology: tests/vm/tools/tunnel.sh with MTU 9000 on the WAN link; netif 0
# plain (10.200.0.2), netif 1 scrambled (10.200.0.3). The frames go from the
# server's namespace through a transmit ring (tests/vm/tools/rawpkt.py
# ring=N), whose packets veth hands on in page fragments: the tracepoints
# netif_rx_entry and napi_gro_receive_entry show them paged on wan0.
. "$(dirname "$0")/lib.sh"
. "$ORN_SRC/tests/vm/tools/kmod.sh"
. "$ORN_SRC/tests/vm/tools/tunnel.sh"

N=40
T=/sys/kernel/tracing
EVENTS="net/netif_rx_entry net/napi_gro_receive_entry"
cleanup() {
	local e
	for e in $EVENTS; do
		echo 0 >"$T/events/$e/enable" 2>/dev/null
		echo 0 >"$T/events/$e/filter" 2>/dev/null
	done
	echo 0 >"$T/events/ornrx/enable" 2>/dev/null
	echo "-:ornrx/expand" >>"$T/kprobe_events" 2>/dev/null
	ip link del wan0 2>/dev/null
}
tunnel_tools /usr/bin/python3
[ -e "$T/kprobe_events" ] || mount -t tracefs nodev "$T" 2>/dev/null
[ -e "$T/kprobe_events" ] || { skip paged "no kprobe events in this kernel"; exit 0; }

tunnel_up
ip link set wan0 mtu 9000 && ns "$SRV" ip link set srv0 mtu 9000
wan_mac=$(cat /sys/class/net/wan0/address)
srv_mac=$(ip netns exec "$SRV" cat /sys/class/net/srv0/address)

tunnel_netifs

# payload IDX USER PASS SIZE: a DATA packet for netif IDX (its session and
# token) carrying an echo request of SIZE bytes from the server's tun address
# to the netif's own, scrambled when the netif scrambles.
payload() {
	local rec
	rec=$(sdw netif-status ifname=wan0 idx="$1")
	/usr/bin/python3 - "$ORN_SRC/sim/peers" "$rec" "$2" "$3" "$4" <<'PY'
import socket, struct, sys
sys.path.insert(0, sys.argv[1])
from orn_peers import tunnel_wire as tw
rec = dict(l.split("=", 1) for l in sys.argv[2].split("\n") if "=" in l)
size = int(sys.argv[5])

def csum(b):
    b += b"\0" * (len(b) % 2)
    s = sum(struct.unpack(f"!{len(b) // 2}H", b))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF

icmp = struct.pack("!BBHHH", 8, 0, 0, 0x4242, 1) + bytes((i * 7 + 3) & 0xFF for i in range(size - 28))
icmp = icmp[:2] + struct.pack("!H", csum(icmp)) + icmp[4:]
ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, size, 0x77, 0, 64, 1, 0,
                 socket.inet_aton("10.200.0.1"), socket.inet_aton(rec["my_ip"]))
inner = ip[:10] + struct.pack("!H", csum(ip)) + ip[12:] + icmp
ids = struct.pack("<H", int(rec["session_id"])), struct.pack("<I", int(rec["token"]))
enc = int(rec["peer_encrypt"])
if enc:
    hdr = tw.header(tw.DATA_SCRAMBLED, enc, *ids)
    inner = tw.scramble(inner, tw.xor_key(sys.argv[3].encode(), sys.argv[4].encode()))
else:
    hdr = tw.header(tw.DATA, 0, *ids)
print((hdr + inner).hex())
PY
}
echoes_from() { [ "$(mib Icmp:InEchos)" -ge "$1" ]; }
expands() { awk '$1 == "expand" { print $2 }' "$T/kprobe_profile"; }

echo "p:ornrx/expand pskb_expand_head" >>"$T/kprobe_events" &&
	echo 1 >"$T/events/ornrx/enable" || { fail kprobe "pskb_expand_head not probed"; exit 1; }
for e in $EVENTS; do
	echo 'name == "wan0" && nr_frags > 0' >"$T/events/$e/filter" &&
		echo 1 >"$T/events/$e/enable" || { fail tracepoint "$e"; exit 1; }
done

# netif | user | password | inner size | port; one window of N frames each.
declare -A COPIES
while read -r idx user pass size port; do
	c=$([ "$idx" = 1 ] && echo scrambled || echo plain).$size
	hex=$(payload "$idx" "$user" "$pass" "$size")
	echo >"$T/trace"
	e0=$(mib Icmp:InEchos) x0=$(expands) r0=$(cat /sys/class/net/wan0.ulok$idx/statistics/rx_packets)
	ip netns exec "$SRV" $RAWPKT udp4 srv0 dmac="$wan_mac" smac="$srv_mac" src=10.1.0.1 \
		dst=10.1.0.2 sport=$SRV_PORT dport="$port" payload="$hex" ring=$N
	if ! wait_for 20 echoes_from $((e0 + N)); then
		fail "$c-arrives-whole" "$(($(mib Icmp:InEchos) - e0)) of $N echo requests taken"
		continue
	fi
	COPIES[$c]=$(($(expands) - x0))
	paged=$(grep -cE 'netif_rx_entry:|napi_gro_receive_entry:' "$T/trace")
	rx=$(($(cat /sys/class/net/wan0.ulok$idx/statistics/rx_packets) - r0))
	echo "$c: $paged of $N paged on wan0, $rx unwrapped, ${COPIES[$c]} buffer copies"
	if [ "$paged" -ge "$N" ] && [ "$rx" -ge "$N" ]; then pass "$c-arrives-whole"
	else fail "$c-arrives-whole" "$paged paged on wan0, $rx received on the netif"; fi
done <<'EOF'
0 alice Secr3tPw 1400 60001
1 bob Other1Pw 1400 60101
0 alice Secr3tPw 5000 60001
1 bob Other1Pw 5000 60101
EOF
for size in 1400 5000; do
	p=${COPIES[plain.$size]:-} s=${COPIES[scrambled.$size]:-}
	if [ -z "$p" ] || [ -z "$s" ]; then
		fail "scrambled-$size-not-copied" "not measured"
	elif [ "$s" -le $((p + N / 4)) ]; then
		pass "scrambled-$size-not-copied"
	else
		fail "scrambled-$size-not-copied" "$s copies for $N scrambled packets, $p for $N plain"
	fi
done
check skbholds-zero rec_has "$(sdw net-status wandev=wan0)" skbholds=0
