#!/bin/bash
# The outer checksums of what reaches a netif are checked before a packet is
# unwrapped or parsed: a DATA packet with a wrong UDP checksum or a wrong
# IPv4 header checksum, and a genuine keepalive reply with a wrong UDP
# checksum, go on to the stack untouched (which drops them and counts them in
# its InCsumErrors) and count in the netif's rx_crc_errors; a DATA packet
# with no UDP checksum (0) is taken.
#
# Topology: tests/vm/tools/tunnel.sh; netif 0 plain. The probes are sent
# from the server's namespace by tests/vm/tools/rawpkt.py (probe_table).
. "$(dirname "$0")/lib.sh"
. "$ORN_SRC/tests/vm/tools/kmod.sh"
. "$ORN_SRC/tests/vm/tools/tunnel.sh"

cleanup() { ip link del wan0 2>/dev/null; }
tunnel_tools /usr/bin/python3

tunnel_up
sdw netif-add ifname=wan0 ifidx=0 user=erin pass=Pw4erin peerip=10.1.0.1 \
	peerport=$SRV_PORT >/dev/null
check reaches-data wait_for 30 state_is 0 DATA

probe_table <<'EOF'
sound-data-packet-taken|data|0x4000|5|10.1.0.2|||rx|1|0
bad-udp-checksum-passed|data|0x4000|5|10.1.0.2|bad||Udp:InCsumErrors|0|1
bad-ip-checksum-passed|data|0x4000|5|10.1.0.2||bad|IpExt:InCsumErrors|0|1
no-udp-checksum-taken|data|0x4000|5|10.1.0.2|0||rx|1|0
bad-checksum-control-passed|ka|0x4000|5|10.1.0.2|bad||Udp:InCsumErrors|0|1
EOF
check still-in-data state_is 0 DATA
check skbholds-zero rec_has "$(sdw net-status wandev=wan0)" skbholds=0
