# Helpers for the scripts of the VM suite; source it first:
#     . "$(dirname "$0")/lib.sh"
# The scripts run as root inside the VM (sim/vm/run-suite), in the host's
# tree, with ORN_SRC, ORN_BUILD and ORN_KMOD set. See tests/vm/README.md.
# shellcheck shell=bash

if [ -z "${ORN_VM_NONCE:-}" ]; then
	echo "$0: runs inside the test VM only: sim/vm/run-one $0" >&2
	exit 2
fi

set -u
ORN_KMOD=${ORN_KMOD-$ORN_BUILD/kmod/orn_sdwan.ko}
ORN_TEST=$(basename "$0" .sh)
_orn_failed=0
_orn_netns=()
_orn_modules=()
_orn_deferred=()

# -- results -------------------------------------------------------------
# Case names are one word; blanks become dashes.
_orn_name() { local n=$*; echo "${n// /-}"; }

pass() { echo "PASS $(_orn_name "$1")"; }
fail() {
	local n=$1; shift
	echo "FAIL $(_orn_name "$n") ${*:-failed}"
	_orn_failed=$((_orn_failed + 1))
}
skip() {
	local n=$1; shift
	echo "SKIP $(_orn_name "$n") ${*:-skipped}"
}

# check NAME CMD...: PASS when CMD succeeds, else FAIL with its output.
check() {
	local n=$1 out rc; shift
	out=$("$@" 2>&1)
	rc=$?
	if [ "$rc" = 0 ]; then
		pass "$n"
	else
		fail "$n" "($* exited $rc)"
		[ -z "$out" ] || printf '%s\n' "$out" | sed 's/^/    /'
	fi
	return "$rc"
}

# check_fails NAME CMD...: PASS when CMD fails.
check_fails() {
	local n=$1 out rc; shift
	out=$("$@" 2>&1)
	rc=$?
	if [ "$rc" != 0 ]; then
		pass "$n"
		return 0
	fi
	fail "$n" "($* succeeded, expected a failure)"
	[ -z "$out" ] || printf '%s\n' "$out" | sed 's/^/    /'
	return 1
}

# -- running things, printed first ----------------------------------------
# run CMD...: prints "+ CMD" and runs it.
run() {
	echo "+ $*"
	"$@"
}

# Waits for user space stretch with the run's kernel, ORN_VM_SLOW times
# slower than Debian's (a debug kernel: run-suite --slow), and with the host,
# ORN_MACHINE_FACTOR times slower than the development machine (run-suite
# measures it; one decimal). _orn_f10 is the factor in tenths.
ORN_VM_SLOW=${ORN_VM_SLOW:-1}
ORN_MACHINE_FACTOR=${ORN_MACHINE_FACTOR:-1}
_orn_f10=10
if [[ $ORN_MACHINE_FACTOR =~ ^([0-9]+)(\.([0-9]))?[0-9]*$ ]]; then
	_orn_f10=$((10#${BASH_REMATCH[1]} * 10 + 10#${BASH_REMATCH[3]:-0}))
	[ "$_orn_f10" -ge 10 ] || _orn_f10=10
fi

# scaled SECONDS: SECONDS stretched by both (whole seconds, rounded up), for
# a limit a script sets itself (timeout, ping -W).
scaled() { echo $((($1 * ORN_VM_SLOW * _orn_f10 + 9) / 10)); }

# wait_for SECONDS CMD...: polls CMD every 0.1 s until it succeeds, at most
# SECONDS*10 times the machine factor. On a slow kernel, where each poll
# itself may take seconds, it gives up after `scaled SECONDS` seconds of
# wall clock instead: a count of polls would stretch a wait that never
# succeeds without bound.
wait_for() {
	local n=$(($1 * _orn_f10)) end=$((SECONDS + ($1 * ORN_VM_SLOW * _orn_f10 + 9) / 10)); shift
	while ! "$@" >/dev/null 2>&1; do
		if [ "$ORN_VM_SLOW" -gt 1 ]; then
			[ "$SECONDS" -lt "$end" ] || return 1
		else
			n=$((n - 1))
			[ "$n" -gt 0 ] || return 1
		fi
		sleep 0.1
	done
}

# -- namespaces ------------------------------------------------------------
# netns_add NAME...: fresh namespaces with lo up, deleted at exit.
netns_add() {
	local ns
	for ns in "$@"; do
		run ip netns add "$ns" || return 1
		_orn_netns+=("$ns")
		ip -n "$ns" link set lo up
	done
}

# ns NAME CMD...: prints "[NAME] CMD" and runs CMD in namespace NAME.
ns() {
	local n=$1; shift
	echo "[$n] $*"
	ip netns exec "$n" "$@"
}

# veth NS1 IF1 NS2 IF2: a veth pair between two namespaces, both ends up.
veth() {
	run ip link add "$2" netns "$1" type veth peer name "$4" netns "$3" || return 1
	ip -n "$1" link set "$2" up && ip -n "$3" link set "$4" up
}

# -- kernel modules --------------------------------------------------------
# need_modules NAME...: loads in-tree modules; non-zero if one is missing.
need_modules() {
	local m
	for m in "$@"; do
		modprobe "$m" || { echo "module $m not available in $(uname -r)"; return 1; }
	done
}

# load_ko PATH [PARAM=VALUE...]: loads an out-of-tree module after the
# in-tree modules it depends on; unloaded at exit if still loaded.
load_ko() {
	local ko=$1 name deps d; shift
	[ -f "$ko" ] || { echo "no module $ko"; return 2; }
	name=$(modinfo -F name "$ko") || return 1
	deps=$(modinfo -F depends "$ko")
	for d in ${deps//,/ }; do
		modprobe "$d" || return 1
	done
	run insmod "$ko" "$@" || return 1
	_orn_modules+=("$name")
}

# unload_ko NAME: unloads and checks that the kernel no longer has it.
unload_ko() {
	run rmmod "$1" || return 1
	[ ! -d "/sys/module/$1" ] || { echo "$1 still in /sys/module"; return 1; }
}

# The module under test; load_orn_sdwan returns 2 when it is not built.
load_orn_sdwan() {
	load_ko "$ORN_KMOD" "$@" || return
	wait_for 5 test -c /dev/sdwan || { echo "/dev/sdwan did not appear"; return 1; }
}
unload_orn_sdwan() { unload_ko orn_sdwan; }

# -- kernel log ------------------------------------------------------------
# kmsg_mark: puts a mark into the kernel log; kmsg_since prints what the
# kernel logged after the last mark (or after mark $1), without stamps.
kmsg_mark() {
	ORN_KMSG_MARK="orn-vm-mark-$ORN_TEST-$RANDOM$RANDOM"
	echo "<6>$ORN_KMSG_MARK" >/dev/kmsg
}
kmsg_since() {
	local mark=${1:-${ORN_KMSG_MARK:-}}
	dmesg | awk -v m="$mark" '
		f || m == "" { sub(/^\[ *[0-9.]+\] /, ""); print }
		m != "" && index($0, m) { f = 1 }'
}
# kmsg_has PATTERN [MARK]: the kernel logged a line matching PATTERN (ERE)
# since the last mark (or since MARK).
kmsg_has() { kmsg_since "${2:-}" | grep -Eq -- "$1"; }

# -- cleanup ---------------------------------------------------------------
# defer CMD...: runs CMD at exit, last deferred first. A test may also
# define a function named cleanup, which runs before the deferred commands.
defer() { _orn_deferred+=("$(printf '%q ' "$@")"); }

_orn_exit() {
	local rc=$? i
	set +e
	if declare -F cleanup >/dev/null; then cleanup; fi
	for ((i = ${#_orn_deferred[@]} - 1; i >= 0; i--)); do
		eval "${_orn_deferred[i]}"
	done
	for ((i = ${#_orn_modules[@]} - 1; i >= 0; i--)); do
		[ -d "/sys/module/${_orn_modules[i]}" ] && rmmod "${_orn_modules[i]}"
	done
	for i in "${_orn_netns[@]}"; do
		ip netns delete "$i" 2>/dev/null
	done
	[ "$_orn_failed" = 0 ] || exit 1
	exit "$rc"
}
trap _orn_exit EXIT
