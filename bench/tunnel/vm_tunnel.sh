#!/bin/bash
# Packet rates of the tunnel's data path (bench/tunnel/run_tunnel.py boots
# the VM with this script). Transmit: orn-bench-blast puts inner IPv4
# packets straight into the netif (and into fou0), past any queueing
# discipline; the server side drops the wrapped frames in the kernel at
# srv0's ingress, counted by the drop actions. Receive: orn-bench-blast
# replays one real frame per case from the server's namespace into srv0;
# the unwrapped packet's destination is no address of the device, which does
# not forward, so the stack drops it at its route lookup (Ip InAddrErrors).
# Keepalives pass both ways (the filters drop only data), so the tunnel
# stays in DATA. Paged receive (rx_paged): the same frames from a transmit
# ring, which veth hands on in page fragments, as drivers with paged
# receive buffers deliver them. In every window kprobes count the calls of
# pskb_expand_head, through which every reallocation of a buffer's data
# goes (the copies the path makes), and of skb_clone (the buffer heads it
# allocates). One line per window:
#   BENCH <case> <round> <delivered> <seconds> <sent> <decap-or-wrap count> <copies> <clones>
#
#  init namespace (the device)              orn-kt-srv (server)
#   wan0 10.1.0.2/24 ---------veth--------- srv0 10.1.0.1/24, ingress: drop
#   wan0.ulok0 (plain, port 60001)           sdwan-server 10.1.0.1:8700
#   wan0.ulok1 (scrambled, port 60101)         orntun0 10.200.0.1/24
#   fou0: ipip over fou 5555, no address     fou0 10.201.0.1/24, fou 5555
. "$ORN_SRC/tests/vm/lib.sh"
. "$ORN_SRC/tests/vm/tools/kmod.sh"
. "$ORN_SRC/tests/vm/tools/tunnel.sh"

ROUNDS=5
WINDOW=2
SIZES="64 1400"
PAGED_SIZES="1400"
T=/sys/kernel/tracing
FOU_PORT=5555
BLAST=$ORN_BUILD/bin/orn-bench-blast
CAPTURE="/usr/bin/python3 $ORN_SRC/bench/tunnel/capture.py"
# Drop actions at srv0's ingress, by index.
GACT_PLAIN=11 GACT_SCRAMBLED=12 GACT_FOU=13

cleanup() {
	echo 0 >"$T/events/ornbench/enable" 2>/dev/null
	echo "-:ornbench/expand" >>"$T/kprobe_events" 2>/dev/null
	echo "-:ornbench/clone" >>"$T/kprobe_events" 2>/dev/null
	ip link del fou0 2>/dev/null
	ip fou del port $FOU_PORT 2>/dev/null
	ip link del wan0 2>/dev/null
}

[ -x "$BLAST" ] || { fail blast "$BLAST not built"; exit 1; }
tunnel_tools /usr/bin/python3 tc
need_modules fou ipip sch_ingress cls_u32 act_gact || { fail modules; exit 1; }
tunnel_topology || { fail topology; exit 1; }
if load_orn_sdwan; then pass load; else fail load; exit 1; fi
start_server && warm_server || { fail server "did not start"; exit 1; }
tunnel_net

# -- the two netifs in DATA, without their addresses -------------------------------
sdw netif-add ifname=wan0 ifidx=0 user=alice pass=Secr3tPw peerip=10.1.0.1 \
	peerport=$SRV_PORT >/dev/null
wait_for 30 state_is 0 DATA && wait_for 10 sh -c \
	"ip -4 addr show dev wan0.ulok0 | grep -q 10.200.0.2/24" || { fail plain-netif; exit 1; }
srv_ctl "grant client_ip=10.200.0.3" >/dev/null
sdw netif-add ifname=wan0 ifidx=1 encrypt=1 user=bob pass=Other1Pw peerip=10.1.0.1 \
	peerport=$SRV_PORT >/dev/null
wait_for 30 state_is 1 DATA && wait_for 10 sh -c \
	"ip -4 addr show dev wan0.ulok1 | grep -q 10.200.0.3/24" || { fail scrambled-netif; exit 1; }
check scrambling-granted rec_has "$(sdw netif-status ifname=wan0 idx=1)" peer_encrypt=1
# Without them, unwrapped packets to the granted addresses are not local.
ip addr flush dev wan0.ulok0
ip addr flush dev wan0.ulok1
pass netifs-in-data

# -- ipip over fou on the same pair ---------------------------------------------------
fou_side() { # fou_side NS-PREFIX LOCAL REMOTE
	$1 ip fou add port $FOU_PORT ipproto 4 &&
		$1 ip link add name fou0 type ipip remote "$3" local "$2" ttl 64 \
			encap fou encap-sport $FOU_PORT encap-dport $FOU_PORT &&
		$1 ip link set fou0 up
}
fou_side "" 10.1.0.2 10.1.0.1 && fou_side "ip netns exec $SRV" 10.1.0.1 10.1.0.2 &&
	ns "$SRV" ip addr add 10.201.0.1/24 dev fou0 || { fail fou; exit 1; }
pass fou

# -- one real frame per receive case -----------------------------------------------------
declare -A FRAME
srvcap() { ip netns exec "$SRV" $CAPTURE srv0 "$@"; }
for size in $SIZES; do
	FRAME[tunnel.$size]=$(srvcap 10.200.0.2 "$size" $SRV_PORT 60001 8) &&
		FRAME[tunnel_scrambled.$size]=$(srvcap 10.200.0.3 "$size" $SRV_PORT 60101 8) &&
		FRAME[fou.$size]=$(srvcap 10.201.0.2 "$size" $FOU_PORT $FOU_PORT 0) ||
		{ fail capture "no frame of $size bytes"; exit 1; }
done
# The scrambled frames must differ from the plain ones past the headers.
[ "${FRAME[tunnel_scrambled.64]:100}" != "${FRAME[tunnel.64]:100}" ] ||
	{ fail capture "scrambled frame carries the packet in clear"; exit 1; }
pass frames

# -- sinks: data only, in the kernel ----------------------------------------------------------
sink() { # sink INDEX U32-MATCHES...
	local idx=$1; shift
	ns "$SRV" tc filter add dev srv0 ingress pref "$idx" protocol ip u32 \
		match ip protocol 17 0xff "$@" action drop index "$idx"
}
ns "$SRV" tc qdisc add dev srv0 clsact &&
	sink $GACT_PLAIN match ip dport $SRV_PORT 0xffff match u8 0x14 0xff at 28 &&
	sink $GACT_SCRAMBLED match ip dport $SRV_PORT 0xffff match u8 0x18 0xff at 28 &&
	sink $GACT_FOU match ip dport $FOU_PORT 0xffff || { fail sinks; exit 1; }
pass sinks

# -- counters -----------------------------------------------------------------------------------
[ -e "$T/kprobe_events" ] || mount -t tracefs nodev "$T"
# Counted, not traced: the ring buffer stays off.
echo 0 >"$T/tracing_on"
echo "p:ornbench/expand pskb_expand_head" >>"$T/kprobe_events" &&
	echo "p:ornbench/clone skb_clone" >>"$T/kprobe_events" &&
	echo 1 >"$T/events/ornbench/enable" ||
	{ fail kprobe "pskb_expand_head and skb_clone not probed"; exit 1; }
# hits PROBE: the calls the probe counted so far.
hits() { awk -v p="$1" '$1 == p { print $2 }' "$T/kprobe_profile"; }
gact_pkts() {
	ip netns exec "$SRV" tc -s actions get action gact index "$1" |
		sed -n 's/.*Sent [0-9]* bytes \([0-9]*\) pkt.*/\1/p' | head -1
}
addr_errors() {
	awk '$1 == "Ip:" { if (!c) { for (i = 2; i <= NF; i++) if ($i == "InAddrErrors") c = i }
		else print $c }' /proc/net/snmp
}
devstat() { cat "/sys/class/net/$1/statistics/$2"; }
# kv KEY TEXT: the value of KEY=... in orn-bench-blast's line.
kv() { sed -n "s/.*\b$1=\([0-9.]*\).*/\1/p" <<<"$2"; }

declare -A DEV=([tunnel]=wan0.ulok0 [tunnel_scrambled]=wan0.ulok1 [fou]=fou0)
declare -A GACT=([tunnel]=$GACT_PLAIN [tunnel_scrambled]=$GACT_SCRAMBLED [fou]=$GACT_FOU)

# measure KIND PATH SIZE ROUND
measure() {
	local kind=$1 path=$2 size=$3 round=$4 dev=${DEV[$1]} b0 b1 a0 a1 x0 x1 c0 c1 out ring=
	[ "$path" = rx_paged ] && ring=--ring
	x0=$(hits expand) c0=$(hits clone)
	if [ "$path" = tx ]; then
		b0=$(gact_pkts "${GACT[$kind]}") a0=$(devstat "$dev" tx_packets)
		out=$("$BLAST" --dev "$dev" --ip "$size" 10.200.0.2 172.16.9.1 --seconds $WINDOW)
		b1=$(gact_pkts "${GACT[$kind]}") a1=$(devstat "$dev" tx_packets)
	else
		b0=$(addr_errors) a0=$(devstat "$dev" rx_packets)
		out=$(ip netns exec "$SRV" "$BLAST" --dev srv0 --frame "${FRAME[$kind.$size]}" \
			$ring --seconds $WINDOW)
		b1=$(addr_errors) a1=$(devstat "$dev" rx_packets)
	fi
	x1=$(hits expand) c1=$(hits clone)
	[ -n "$out" ] && [ -n "$b0" ] && [ -n "$b1" ] || return 1
	echo "BENCH $kind.$path.$size $round $((b1 - b0)) $(kv seconds "$out") $(kv sent "$out")" \
		"$((a1 - a0)) $((x1 - x0)) $((c1 - c0))"
}

ctr() { nst "$1" "$2"; }
before_tok=$(($(ctr 0 tokenerrs) + $(ctr 1 tokenerrs)))
before_addr=$(($(ctr 0 addrerrs) + $(ctr 1 addrerrs)))
est0=$(nst 0 established_time) est1=$(nst 1 established_time)

# -- the rounds: A B A B ..., the order of the kinds turned every round --------------------------
measured=1
for round in $(seq 1 $ROUNDS); do
	kinds="tunnel fou tunnel_scrambled"
	[ $((round % 2)) = 0 ] && kinds="tunnel_scrambled fou tunnel"
	for path in tx rx rx_paged; do
		sizes=$SIZES
		[ "$path" = rx_paged ] && sizes=$PAGED_SIZES
		for size in $sizes; do
			for kind in $kinds; do
				measure "$kind" "$path" "$size" "$round" ||
					{ measured=0; echo "no figures for $kind.$path.$size"; }
			done
		done
	done
	if ! state_is 0 DATA || ! state_is 1 DATA; then
		fail tunnel-stayed-in-data "after round $round: $(nst 0 state_name) $(nst 1 state_name)"
		exit 1
	fi
done
[ "$measured" = 1 ] && pass measured || fail measured "a window gave no figures"

# The same sessions throughout, and every replay was the netif's own.
check same-sessions-throughout sh -c "[ $(nst 0 established_time) = $est0 ] &&
	[ $(nst 1 established_time) = $est1 ]"
check replays-accepted sh -c "[ $(($(ctr 0 tokenerrs) + $(ctr 1 tokenerrs))) = $before_tok ] &&
	[ $(($(ctr 0 addrerrs) + $(ctr 1 addrerrs))) = $before_addr ]"
check skbholds-zero rec_has "$(sdw net-status wandev=wan0)" skbholds=0
