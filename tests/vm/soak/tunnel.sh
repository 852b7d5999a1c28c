#!/bin/bash
# Two tunnels through a storm of faults, for SOAK_SECONDS (default 120) of
# real time: the WAN device removed and back, each SD-WAN server restarted,
# each netif's settings changed, each netif removed and added again, one
# after the other while a ping runs through the first tunnel. After every
# fault both netifs are back in DATA and a counted burst of pings through
# each shows every packet counted once: the netif's counters, the network
# device's statistics and the server's data counts agree with what ping
# sent and got. At the end nothing is held, the module unloads, and where
# the kernel has kmemleak a scan finds nothing.
#
# ornmng configures the tunnels as on the device (`kivorn sdwan set`), with
# the platform simulator standing in for the wireless and flow drivers.
#
# Topology: tests/vm/tools/tunnel.sh, with a second server:
#   netif 0 (alice) -> sdwan-server 10.1.0.1:8700, grants 10.200.0.2, orntun0;
#                      pings to 172.16.9.1
#   netif 1 (bob)   -> sdwan-server 10.1.0.1:8701, grants 10.201.0.2, orntun1;
#                      pings to 172.16.9.2
#
# orn-soak runs it with SOAK_SECONDS set (a wrapper script), also on the
# debug kernel.
# shellcheck source=tests/vm/lib.sh
. "$ORN_SRC/tests/vm/lib.sh"
. "$ORN_SRC/tests/vm/tools/kmod.sh"
. "$ORN_SRC/tests/vm/tools/tunnel.sh"

seconds=${SOAK_SECONDS:-120}
BURST=20

cleanup() {
	[ -z "${pinger:-}" ] || kill "$pinger" 2>/dev/null
	srv_stop 0
	srv_stop 1
	[ -z "${mng:-}" ] || kill "$mng" 2>/dev/null
	"$ORN_BUILD/bin/orn-devsim" stop >/dev/null 2>&1
	local l
	for l in wan0 eth0 eth1; do ip link del "$l" 2>/dev/null; done
}
tunnel_tools /usr/bin/python3
for b in ornmng kivorn orn-devsim; do
	[ -x "$ORN_BUILD/bin/$b" ] || { skip soak "$b not built in $ORN_BUILD"; exit 0; }
done

# -- the servers: one per netif, restartable ------------------------------------
PORTS=(8700 8701)
GRANT=(10.200.0.2 10.201.0.2)
TUN=(orntun0 orntun1)
TUNADDR=(10.200.0.1/24 10.201.0.1/24)
TARGET=(172.16.9.1 172.16.9.2)
USER_=(alice bob)
srv_pid=("" "")
srv_ctl_of() { echo "/tmp/soak-srv$1.ctl"; }
srv_start() {
	local k=$1 ctl; ctl=$(srv_ctl_of "$1")
	rm -f "$ctl"
	ip netns exec "$SRV" "$SDWAN_SERVER" --listen 10.1.0.1 --port "${PORTS[$k]}" \
		--tun "${TUN[$k]}" --tun-addr "${TUNADDR[$k]}" --client-ip "${GRANT[$k]}" \
		--control "$ctl" -q >>"/tmp/soak-srv$k.log" 2>&1 &
	srv_pid[$k]=$!
	wait_for 20 test -S "$ctl" && return 0
	echo "server $k did not start:"
	tail -20 "/tmp/soak-srv$k.log" | sed 's/^/    /'
	return 1
}
srv_stop() {
	local pid=${srv_pid[$1]:-} n=0
	[ -n "$pid" ] || return 0
	kill "$pid" 2>/dev/null
	while kill -0 "$pid" 2>/dev/null; do
		n=$((n + 1))
		if [ "$n" = 50 ]; then
			echo "server $1 ($pid) still there 5 s after SIGTERM:"
			ps -o pid,stat,wchan:30,cmd -p "$pid"
			cat "/proc/$pid/stack" 2>/dev/null
			kill -9 "$pid"
		fi
		sleep 0.1
	done
	wait "$pid" 2>/dev/null
	srv_pid[$1]=""
}
# srv_counts K: "IN OUT", the data the server took from the tunnel and wrote
# into its tun device, and what it read from there for the tunnel: the tun
# device's own counts (a Python client of its control socket would cost
# seconds per call in the guest)
srv_counts() {
	ip netns exec "$SRV" sh -c "cat /sys/class/net/${TUN[$1]}/statistics/rx_packets \
		/sys/class/net/${TUN[$1]}/statistics/tx_packets" | tr '\n' ' '
}

tunnel_topology || { fail topology; exit 1; }
need_modules bridge 8021q || exit 1
if load_orn_sdwan; then pass load; else fail load; exit 1; fi
srv_start 0 && srv_start 1 || { fail servers "did not start"; exit 1; }

# -- the device: ornmng with the default device's settings ----------------------
fix=$ORN_SRC/tests/integration/fixtures/default/etc
cp "$fix/ORN.conf" "$fix/KIV.conf" "$fix/kiv_release" /etc/
mkdir -p /etc/config && cp -r "$fix/config/." /etc/config/
for l in eth0 eth1; do ip link add "$l" type veth peer name "${l}p" && ip link set "$l" up; done
"$ORN_BUILD/bin/orn-devsim" start >/dev/null
rm -f /tmp/.ornmng.sock
LD_PRELOAD=$ORN_BUILD/lib/libornsim.so "$ORN_BUILD/bin/ornmng" >/tmp/soak-mng.out 2>&1 &
mng=$!
check ornmng-starts wait_for 10 sh -c "'$ORN_BUILD/bin/kivorn' module help | grep -q sdwan"
kiv() { "$ORN_BUILD/bin/kivorn" "$@" >/dev/null; }
pass_of() { echo "Pw${USER_[$1]}$2"; }
addif() { # addif K [PASSWORD-SUFFIX]
	kiv sdwan set op=addif ifname=wan0 ifidx="$1" peerip=10.1.0.1 peerport="${PORTS[$1]}" \
		user="${USER_[$1]}" pass="$(pass_of "$1" "${2:-0}")" mtu=1400
}
kiv sdwan set op=addnet ifname=wan0 wanip=10.1.0.2 wangw=10.1.0.1 dns=10.3.0.2
ping -c 1 -W 2 10.1.0.1 >/dev/null
wait_for 10 sh -c "ip neigh show 10.1.0.1 dev wan0 | grep -q lladdr"
check addif addif 0 && addif 1

both_data() { state_is 0 DATA && state_is 1 DATA; }
granted() { ip -4 addr show dev "wan0.ulok$1" 2>/dev/null | grep -q "${GRANT[$1]}/24"; }
routes() {
	local k
	for k in 0 1; do
		granted "$k" || return 1
		ip route replace "${TARGET[$k]}/32" dev "wan0.ulok$k" || return 1
	done
}
# up: both netifs in DATA with their addresses and routes (a netif added
# again is a new device, its route gone with the old one), and a ping gets
# through each: a netif still in DATA with a session its restarted server
# no longer knows is not back yet
up() {
	both_data && routes && ping -c 1 -W 1 "${TARGET[0]}" >/dev/null &&
		ping -c 1 -W 1 "${TARGET[1]}" >/dev/null
}
# wait_up SECONDS: up within SECONDS of wall clock (stretched by the run's
# factors); under emulation one poll of up takes a second or more, so a count
# of polls would stretch a wait that never succeeds far beyond its limit
wait_up() {
	local end=$((SECONDS + $(scaled "$1")))
	until up; do
		[ "$SECONDS" -lt "$end" ] || return 1
		sleep 0.1
	done
}
check first-data wait_up 60

# A ping through the first tunnel all along: faults meet traffic.
ping -q -i 0.1 -W 1 "${TARGET[0]}" >/dev/null 2>&1 &
pinger=$!

# -- a burst of counted pings through each netif -----------------------------------
stat_of() { read -r v <"/sys/class/net/wan0.ulok$1/statistics/$2" && echo "$v"; }
# The packets of a netif's port other than its data: each counted in one of
# these (a keepalive's reply, a handshake's answer, a refusal).
CONTROL_RX="keepalivereplies authoks authrejects closes dnsreplies addrerrs tokenerrs dnserrs ctrlerrs tlverrs unknowntypes"
# counters K: netif tx rx, device tx rx, server data_rx data_tx, netif
# control rx (parsed here: every process costs under emulation)
counters() {
	local k v c n=0
	declare -A f
	while IFS='=' read -r k v; do f[$k]=$v; done <<<"$(sdw netif-status ifname=wan0 idx="$1")"
	for c in $CONTROL_RX; do n=$((n + ${f[$c]:-0})); done
	echo "${f[txpkts]} ${f[rxpkts]} $(stat_of "$1" tx_packets) $(stat_of "$1" rx_packets)" \
		"$(srv_counts "$1") $n"
}
probe_bad=""
probe_n=0
probe() { # probe WHEN: every packet of a burst counted once, on both netifs
	local k a b sent got out
	kill -STOP "$pinger" 2>/dev/null
	sleep 1.2   # the pinger's last request answered or timed out
	for k in 0 1; do
		read -r -a a <<<"$(counters "$k")"
		out=$(ping -n -c "$BURST" -i 0.02 -W 2 "${TARGET[$k]}" 2>&1)
		sent=$(sed -n 's/^\([0-9]*\) packets transmitted.*/\1/p' <<<"$out")
		got=$(sed -n 's/.* \([0-9]*\) received.*/\1/p' <<<"$out")
		sleep 0.5
		read -r -a b <<<"$(counters "$k")"
		local d=() i
		for i in 0 1 2 3 4 5 6; do d[i]=$((b[i] - a[i])); done
		probe_n=$((probe_n + 1))
		# sent: the netif's data out, the device's, what the server wrote
		# into its tun; got: the device's in, what the server read from its
		# tun, and the netif's in less its port's control packets
		if [ "${d[0]}" != "$sent" ] || [ "${d[2]}" != "$sent" ] || [ "${d[4]}" != "$sent" ] ||
			[ "$((d[1] - d[6]))" != "$got" ] || [ "${d[3]}" != "$got" ] ||
			[ "${d[5]}" != "$got" ]; then
			probe_bad="$probe_bad [$1 netif $k: ping sent $sent got $got; netif tx ${d[0]} rx ${d[1]} (control ${d[6]}), device tx ${d[2]} rx ${d[3]}, server rx ${d[4]} tx ${d[5]}]"
		fi
		[ "$got" = "$sent" ] || probe_lost="${probe_lost:-} [$1 netif $k: $got of $sent]"
	done
	kill -CONT "$pinger" 2>/dev/null
}
probe start

# -- the faults, in turn, until the time is up ---------------------------------------
declare -A n_ok n_all worst
fault_bad=""
wan_flap() {
	ip link del wan0 || return 1
	sleep 1
	ip link add wan0 type veth peer name srv0 netns "$SRV" || return 1
	ip addr add 10.1.0.2/24 dev wan0 && ip link set wan0 up
	ns "$SRV" ip addr add 10.1.0.1/24 dev srv0 && ns "$SRV" ip link set srv0 up
	ping -c 1 -W 2 10.1.0.1 >/dev/null
}
# The server stays away longer than a netif in DATA waits for an answer
# (10 s): the restarted server answers keepalives of a session it no longer
# knows with that session's own ids, so after a quicker restart the netif
# would rightly keep a session that carries nothing.
server_restart() { srv_stop "$1"; sleep 12; srv_start "$1"; }
netif_change() { # a new password (and the MTU the device had) on netif K
	kiv sdwan set op=setif ifname=wan0 ifidx="$1" peerip=10.1.0.1 peerport="${PORTS[$1]}" \
		user="${USER_[$1]}" pass="$(pass_of "$1" "$2")" mtu=1400
}
netif_readd() { kiv sdwan set op=delif ifname=wan0 ifidx="$1" && sleep 0.5 && addif "$1" "$2"; }

faults=(wan_flap "server_restart 0" "netif_change 0" "netif_readd 1" "server_restart 1"
	"netif_change 1" "netif_readd 0")
t_end=$((SECONDS + seconds))
i=0
# at least one fault of each kind (the first four), however short the run
while [ "$SECONDS" -lt "$t_end" ] || [ "$i" -lt 4 ]; do
	f=${faults[$((i % ${#faults[@]}))]}
	kind=${f%% *}
	[ "$kind" = "$f" ] || kind="$kind-${f##* }"
	t0=$SECONDS
	echo "fault $i: $kind at ${SECONDS}s"
	# shellcheck disable=SC2086 # the fault's words
	if ! $f $((i + 1)); then
		fault_bad="$fault_bad [$kind #$i: the fault itself failed]"
	fi
	n_all[$kind]=$((${n_all[$kind]:-0} + 1))
	if wait_up 90; then
		n_ok[$kind]=$((${n_ok[$kind]:-0} + 1))
		dt=$((SECONDS - t0))
		[ "$dt" -le "${worst[$kind]:-0}" ] || worst[$kind]=$dt
		echo "fault $i: back after ${dt}s"
		probe "$kind#$i"
	else
		fault_bad="$fault_bad [$kind #$i: not back after $(scaled 90) s: netif 0 $(nst 0 state_name), netif 1 $(nst 1 state_name)]"
		wait_up 60   # let the next fault start from a working pair
	fi
	i=$((i + 1))
done

summary=""
for kind in "${!n_all[@]}"; do
	summary="$summary $kind ${n_ok[$kind]:-0}/${n_all[$kind]} (longest ${worst[$kind]:-?} s);"
done
echo "faults:$summary"
if [ -z "$fault_bad" ]; then pass "data-after-every-fault"; else fail "data-after-every-fault" "$fault_bad"; fi
if [ -z "$probe_bad" ]; then
	pass counters-consistent
else
	fail counters-consistent "$probe_bad"
fi
echo "bursts: $probe_n of $BURST pings each; lost replies:${probe_lost:- none}"
check faults-run test "$i" -ge 4

# -- the end: nothing held, the module goes, nothing leaked ----------------------------
kill "$pinger" 2>/dev/null
pinger=""
check skbholds-zero rec_has "$(sdw net-status wandev=wan0)" skbholds=0
check delif sh -c "'$ORN_BUILD/bin/kivorn' sdwan set op=delif ifname=wan0 ifidx=0 &&
	'$ORN_BUILD/bin/kivorn' sdwan set op=delif ifname=wan0 ifidx=1 &&
	'$ORN_BUILD/bin/kivorn' sdwan set op=delnet ifname=wan0"
kill "$mng" 2>/dev/null
wait "$mng" 2>/dev/null
mng=""
check unload unload_orn_sdwan
kl=/sys/kernel/debug/kmemleak
mountpoint -q /sys/kernel/debug || mount -t debugfs debugfs /sys/kernel/debug 2>/dev/null
if [ -e "$kl" ]; then
	# objects younger than five seconds are not looked at; two scans
	sleep 6
	echo scan >"$kl" && sleep 6 && echo scan >"$kl"
	report=$(cat "$kl")
	if [ -z "$report" ]; then
		pass kmemleak-clean
	else
		fail kmemleak-clean "$(grep -c unreferenced <<<"$report") unreferenced objects"
		printf '%s\n' "$report" | head -60 | sed 's/^/    /'
	fi
else
	skip kmemleak-clean "this kernel has no kmemleak (make soak runs this on the debug kernel)"
fi
