#!/bin/bash
# What the tunnel module must not do with packets that are not plainly its
# own: change a buffer another holder still reads (a capture's copy of a
# scrambled packet, both ways), take IPv4 fragments or headers shorter than
# 20 bytes for tunnel packets, or take a DNS answer to another query; and a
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

tunnel_up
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

# -- fragments and short headers are not tunnel packets -----------------------------------
# A DATA packet for netif 0 from the server's address and port, with the
# netif's session and token; sent as is it is taken, as a fragment or with a
# header length below 5 it is left to the stack. With a header length of 4
# words the destination address is where a UDP header would be read:
# 33.252.234.97 reads as ports 8700 -> 60001.
probe_table <<'EOF'
whole-data-packet-taken|data|0x4000|5|10.1.0.2|||rx|1|0
first-fragment-passed|data|0x2000|5|10.1.0.2|||Ip:ReasmReqds|0|0
later-fragment-passed|data|0x0010|5|10.1.0.2|||Ip:ReasmReqds|0|0
short-ip-header-passed|data|0x4000|4|33.252.234.97|||Ip:InHdrErrors|0|0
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
# Netif 1 takes its grant (10.200.0.4) before the server's next one is set:
# an address another netif holds is refused as a grant.
wait_for 30 state_is 1 DATA
srv_ctl "grant client_ip=10.200.0.5" >/dev/null
for _ in 1 2; do
	sdw netif-add ifname=wan0 ifidx=3 user=gina pass=Pw4gina peerip=10.1.0.1 \
		peerport=$SRV_PORT >/dev/null
	wait_for 20 state_is 3 DATA
	sdw netif-rmv ifname=wan0 ifidx=3 >/dev/null
done
check removed-during-address-setup sh -c "! test -e /sys/class/net/wan0.ulok3 &&
	[ \"\$($SDWANCTL net-status wandev=wan0 | sed -n 's/^ifcnt=//p')\" = 2 ]"
check still-carries-data ping -c 2 -i 0.3 -W 3 172.16.9.1
check skbholds-zero rec_has "$(sdw net-status wandev=wan0)" skbholds=0
