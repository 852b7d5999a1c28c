#!/bin/bash
# What the tunnel module must not do with packets that are not plainly its
# own: change a buffer another holder still reads (a capture's copy of a
# scrambled packet, both ways), take IPv4 fragments, headers shorter than 20
# bytes or packets with a wrong IPv4 header or UDP checksum for tunnel
# packets (those go on to the stack, which drops them, and count in the
# netif's rx_crc_errors), or take a DNS answer to another query; and a
# netif removed right after reaching DATA, while its address is being set,
# goes cleanly.
#
# Topology: tests/vm/tools/tunnel.sh; netif 0 scrambles, netif 1 waits for a
# DNS answer that only the test sends (no dnsmasq runs).
. "$(dirname "$0")/lib.sh"
. "$ORN_SRC/tests/vm/tools/kmod.sh"
. "$ORN_SRC/tests/vm/tools/tunnel.sh"

cleanup() { ip link del wan0 2>/dev/null; }
tunnel_tools /usr/bin/python3
stat() { cat "/sys/class/net/$1/statistics/$2"; }

tunnel_topology || { fail topology; exit 1; }
if load_orn_sdwan; then pass load; else fail load; exit 1; fi
start_server && warm_server || fail server "did not start"
tunnel_net
wan_mac=$(cat /sys/class/net/wan0/address)
srv_mac=$(ip netns exec "$SRV" cat /sys/class/net/srv0/address)

sdw netif-add ifname=wan0 ifidx=0 encrypt=1 user=erin pass=Pw4erin peerip=10.1.0.1 \
	peerport=$SRV_PORT >/dev/null
check reaches-data wait_for 30 state_is 0 DATA
wait_for 10 sh -c "ip -4 addr show dev wan0.ulok0 | grep -q 10.200.0.2/24"
ip route add 172.16.9.1/32 dev wan0.ulok0

# -- captured copies stay as they were ---------------------------------------------------
# Plain packet sockets on wan0 and on the netif hold clones of what passes;
# they are read after the module has unscrambled (received) or scrambled
# (sent) its own buffer, once the ping has its answers.
$RAWPKT capture wan0 $((60 * ORN_VM_SLOW)) >/tmp/ks-wan.cap &
c1=$!
$RAWPKT capture wan0.ulok0 $((60 * ORN_VM_SLOW)) >/tmp/ks-netif.cap &
c2=$!
defer kill $c1 $c2
wait_for 5 sh -c "grep -q ready /tmp/ks-wan.cap && grep -q ready /tmp/ks-netif.cap"
check ping-scrambled ping -c 3 -i 0.3 -W 3 172.16.9.1
kill -TERM $c1 $c2
wait $c1 $c2
check received-copy-still-scrambled /usr/bin/python3 - /tmp/ks-wan.cap <<'PY'
import hashlib, sys
key = hashlib.md5(b"erin" + b"Pw4erin").digest()[:8]
n = 0
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) != 2 or parts[0] != "0":  # PACKET_HOST: received
        continue
    f = bytes.fromhex(parts[1])
    ip = f[14:]
    if f[12:14] != b"\x08\x00" or ip[9] != 17 or ip[12:16] != bytes([10, 1, 0, 1]):
        continue
    tun = ip[(ip[0] & 15) * 4 + 8:]
    if tun[0] != 0x18:
        continue
    n += 1
    # Unscrambled, the inner packet's first byte gives IP version 4 or 6.
    if (tun[8] ^ key[0]) >> 4 not in (4, 6):
        print("capture shows the unscrambled packet:", tun[:16].hex())
        sys.exit(1)
print(n, "scrambled packets as received")
sys.exit(n < 3)
PY
check sent-copy-still-clear /usr/bin/python3 - /tmp/ks-netif.cap <<'PY'
import sys
n = 0
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) != 2 or parts[0] != "4":  # PACKET_OUTGOING
        continue
    p = bytes.fromhex(parts[1])
    if p[16:20] != bytes([172, 16, 9, 1]):
        continue
    n += 1
    if p[0] != 0x45 or p[9] != 1 or p[20] != 8:
        print("capture shows a changed packet:", p[:24].hex())
        sys.exit(1)
print(n, "echo requests as sent")
sys.exit(n < 3)
PY

# -- fragments, short headers and bad checksums are not tunnel packets --------------------
# A DATA packet for netif 0 from the server's address and port, with the
# netif's session and token; sent as is it is taken, as a fragment, with a
# header length below 5 or with a wrong checksum it is left to the stack.
# So is a genuine keepalive reply with a wrong UDP checksum.
rec=$(sdw netif-status ifname=wan0 idx=0)
payload() {
	/usr/bin/python3 - "$1" "$ORN_SRC/sim/peers" "$(sed -n 's/^session_id=//p' <<<"$rec")" \
		"$(sed -n 's/^token=//p' <<<"$rec")" <<'PY'
import struct, sys
sys.path.insert(0, sys.argv[2])
from orn_peers import tunnel_wire as tw
ids = struct.pack("<H", int(sys.argv[3])), struct.pack("<I", int(sys.argv[4]))
if sys.argv[1] == "data":
    # UDP 10.200.0.1:9 -> 10.200.0.2:9, no payload, a sound IPv4 header.
    ip = bytes.fromhex("4500001c0000400040110000" "0ac80001" "0ac80002")
    s = sum(struct.unpack("!10H", ip))
    s = (s & 0xFFFF) + (s >> 16)
    inner = ip[:10] + struct.pack("!H", ~(s + (s >> 16)) & 0xFFFF) + ip[12:] + \
        bytes.fromhex("0009000900080000")
    print((tw.header(tw.DATA, 0, *ids) + inner).hex())
else:
    print(tw.control_packet(tw.KEEPALIVE_REPLY, 0, *ids, bytes.fromhex("5357"),
                            bytes(24)).hex())
PY
}
declare -A PAYLOAD=([data]=$(payload data) [ka]=$(payload ka))
send_pkt() { # send_pkt KIND udp4-options...
	local kind=$1; shift
	ip netns exec "$SRV" $RAWPKT udp4 srv0 dmac="$wan_mac" smac="$srv_mac" src=10.1.0.1 \
		sport=$SRV_PORT dport=60001 payload="${PAYLOAD[$kind]}" "$@"
}
# The event that shows a probe's fate: unwrapped on the netif, or a counter
# of the stack's that only the passed probe raises.
seen() { if [ "$1" = rx ]; then stat wan0.ulok0 rx_packets; else mib "$1"; fi; }
rose() { [ "$(seen "$1")" -gt "$2" ]; }
# probe | payload | frag field | header length | destination | UDP sum | IPv4
# sum | the event | unwrapped (1) or passed (0) | counted as a bad checksum
# With a header length of 4 words the destination address is where a UDP
# header would be read: 33.252.234.97 reads as ports 8700 -> 60001.
while IFS='|' read -r name kind frag ihl dst usum isum event taken bad _; do
	r0=$(stat wan0.ulok0 rx_packets) p0=$(nst 0 addrerrs) c0=$(stat wan0.ulok0 rx_crc_errors)
	e0=$(seen "$event")
	send_pkt "$kind" frag="$frag" ihl="$ihl" dst="$dst" udpsum="$usum" ipsum="$isum"
	if ! wait_for 10 rose "$event" "$e0"; then
		fail "$name" "no $event seen"
		continue
	fi
	rx=$(($(stat wan0.ulok0 rx_packets) - r0)) ae=$(($(nst 0 addrerrs) - p0))
	ce=$(($(stat wan0.ulok0 rx_crc_errors) - c0))
	# Taken: unwrapped at least once (the stack's answer to it may add more).
	[ "$taken" = 1 ] && [ "$rx" -ge 1 ] && rx=1
	if [ "$rx $ae $ce" = "$taken 0 $bad" ]; then pass "$name"
	else fail "$name" "rx_packets, addrerrs, rx_crc_errors rose by $rx $ae $ce"; fi
done <<'EOF'
whole-data-packet-taken|data|0x4000|5|10.1.0.2|||rx|1|0
first-fragment-passed|data|0x2000|5|10.1.0.2|||Ip:ReasmReqds|0|0
later-fragment-passed|data|0x0010|5|10.1.0.2|||Ip:ReasmReqds|0|0
short-ip-header-passed|data|0x4000|4|33.252.234.97|||Ip:InHdrErrors|0|0
bad-udp-checksum-passed|data|0x4000|5|10.1.0.2|bad||Udp:InCsumErrors|0|1
bad-ip-checksum-passed|data|0x4000|5|10.1.0.2||bad|IpExt:InCsumErrors|0|1
no-udp-checksum-taken|data|0x4000|5|10.1.0.2|0||rx|1|0
bad-checksum-control-passed|ka|0x4000|5|10.1.0.2|bad||Udp:InCsumErrors|0|1
EOF

# -- a DNS answer to another query ---------------------------------------------------------
srv_ctl "grant client_ip=10.200.0.4" >/dev/null
sdw netif-add ifname=wan0 ifidx=1 user=frank pass=Pw4frank peerdomain=nowhere.test \
	peerport=$SRV_PORT >/dev/null
wait_for 10 counter_is 1 dnsqueries -ge 1
send_dns() {
	ip netns exec "$SRV" $RAWPKT dns4 srv0 nowhere.test 10.1.0.1 "$1" dmac="$wan_mac" \
		smac="$srv_mac" src=10.3.0.2 dst=10.1.0.2 sport=53 dport=60101
}
e0=$(nst 1 dnserrs) d0=$(nst 1 dnsreplies)
send_dns now-30000
wait_for 10 counter_is 1 dnsreplies -gt "$d0"
check other-id-answer-not-used rec_has "$(sdw netif-status ifname=wan0 idx=1)" state_name=INIT \
	peer_ip=0.0.0.0 "dnserrs=$((e0 + 1))"
# The query of each run carries the low 16 bits of that second: one of the
# last seconds' IDs is the last query's.
send_dns now,now-1,now-2
check own-id-answer-used wait_for 5 sh -c "$SDWANCTL netif-status ifname=wan0 idx=1 |
	grep -qx peer_ip=10.1.0.1"

# -- removed right after DATA, while the address is being set ----------------------------
srv_ctl "grant client_ip=10.200.0.5" >/dev/null
for i in 1 2; do
	sdw netif-add ifname=wan0 ifidx=3 user=gina pass=Pw4gina peerip=10.1.0.1 \
		peerport=$SRV_PORT >/dev/null
	wait_for 20 state_is 3 DATA
	sdw netif-rmv ifname=wan0 ifidx=3 >/dev/null
done
check removed-during-address-setup sh -c "! test -e /sys/class/net/wan0.ulok3 &&
	[ \"\$($SDWANCTL net-status wandev=wan0 | sed -n 's/^ifcnt=//p')\" = 2 ]"
check still-carries-data ping -c 2 -i 0.3 -W 3 172.16.9.1
check skbholds-zero rec_has "$(sdw net-status wandev=wan0)" skbholds=0
