#!/bin/bash
# orn_sdwan's control device: who may use it (CAP_NET_ADMIN over the initial
# namespace, a node for root alone), the nine commands, their checks and log
# lines, return values (0 for refusals, EPERM, EFAULT, ENOTTY) and the
# records returned.
# Nets here have no WAN device (none is needed to keep a net and its
# netifs); tests/vm/kmod_net.sh covers WAN devices and the netif devices.
#
#   init namespace: nets "wan0" (slot 0) and "wan1" (slot 1), no devices;
#                   netif devices wan0.ulokN / wan1.ulokN made by the module
# Table rows are split into arguments on purpose.
# shellcheck disable=SC2086
. "$(dirname "$0")/lib.sh"
. "$ORN_SRC/tests/vm/tools/kmod.sh"

# Loaded here, not through check: its subshell would hide the module from the cleanup.
if load_orn_sdwan; then pass load; else fail load; exit 1; fi
check version-and-licence sh -c "[ \"\$(cat /sys/module/orn_sdwan/version)\" = 2.3 ] &&
	modinfo -F license '$ORN_KMOD' | grep -qx GPL"

check status-empty rec_has "$(sdw status)" netcnt=0 one=1
check ticks-count wait_for 10 sh -c "[ \$($SDWANCTL status | sed -n 's/^ticks=//p') -ge 2 ]"

# -- who may use the device ---------------------------------------------------
SDWANRAW=$(dirname "$SDWANCTL")/sdwanraw
# The node is root's alone, also for the device manager that makes it.
check node-mode-0600 sh -c '[ "$(stat -c %a /dev/sdwan)" = 600 ] &&
	grep -qx DEVMODE=0600 /sys/class/misc/sdwan/uevent'
check_fails unprivileged-open-refused setpriv --reuid=65534 --regid=65534 --clear-groups \
	"$SDWANCTL" status
# Every command wants CAP_NET_ADMIN, also from root.
nocap() { setpriv --inh-caps=-net_admin --bounding-set=-net_admin "$SDWANCTL" "$@"; }
# name | sdwanctl arguments
while IFS='|' read -r name args; do
	out=$(nocap $args 2>&1)
	if grep -qx 'errno=Operation not permitted' <<<"$out"; then
		pass "no-cap-$name-eperm"
	else
		fail "no-cap-$name-eperm" "$(tr '\n' ' ' <<<"$out")"
	fi
done <<'EOF'
net-add|net-add ifname=wan0
net-rmv|net-rmv ifname=wan0
net-set|net-set ifname=wan0 wanip=10.1.0.2
net-status|net-status wandev=wan0
netif-add|netif-add ifname=wan0 ifidx=0 user=alice pass=Secr3tPw peerip=192.0.2.10 peerport=4433
netif-rmv|netif-rmv ifname=wan0 ifidx=0
netif-set|netif-set ifname=wan0 ifidx=0 user=alice pass=Secr3tPw peerip=192.0.2.10 peerport=4433
netif-status|netif-status ifname=wan0 idx=0
status|status
unknown|raw cmd=c0004e63 size=64
EOF
# A descriptor root opened does not lend its rights to a process without them.
check passed-descriptor-eperm sh -c "setpriv --reuid=65534 --regid=65534 --clear-groups \
	$SDWANRAW fd=3 cmd=c00c4e09 size=12 3<>/dev/sdwan | grep -qx errno=EPERM"
check refused-callers-add-nothing rec_has "$(sdw status)" netcnt=0

# -- transport errors --------------------------------------------------------
# name | sdwanctl arguments | errno
while IFS='|' read -r name args want; do
	out=$(sdw $args)
	if grep -qx "errno=$want" <<<"$out"; then pass "$name"; else fail "$name" "$out"; fi
done <<'EOF'
unknown-command-enotty|raw cmd=c0004e63 size=64|ENOTTY
netif-status-other-size-enotty|raw cmd=c1704e08 size=368|ENOTTY
net-status-other-type-enotty|raw cmd=c06c4f04 size=108|ENOTTY
net-add-bad-pointer-efault|net-add ifname=wan0 badptr=1|EFAULT
status-bad-pointer-efault|status badptr=1|EFAULT
EOF
kmsg_mark
sdw net-add ifname=wan0 badptr=1 >/dev/null
check efault-logged logged "copy SDWAN_NET_ADD from user failed"
check efault-adds-nothing rec_has "$(sdw status)" netcnt=0

# -- nets ----------------------------------------------------------------------
expect_lines net-add-logs-attach "attach sdwan net to wan0" \
	net-add ifname=wan0 wanip=10.1.0.2 wangw=10.1.0.1 dns=10.1.0.53
st=$(sdw net-status wandev=wan0)
check net-status-fields rec_has "$st" wandev=wan0 ip=10.1.0.2 nexthop=10.1.0.1 dns=10.1.0.53 \
	reserved=0xffff netidx=0 ifcnt=0 gatewayvalid=0 skbholds=0 panic_if=0

kmsg_mark
sdw net-add ifname=wan0 wanip=10.1.0.3 wangw=10.1.0.1 dns=10.1.0.54 >/dev/null
check net-add-existing-acts-as-set rec_has "$(sdw net-status wandev=wan0)" ip=10.1.0.3 dns=10.1.0.54
check net-add-existing-not-attached-again not_logged "attach sdwan net to wan0"

sdw net-set ifname=wan0 wanip=10.1.0.3 wangw=10.1.0.1 dns=10.1.0.99 >/dev/null
check net-set-dns-alone-not-stored test "$(sdw_get dns net-status wandev=wan0)" = 10.1.0.54
sdw net-set ifname=wan0 wanip=10.1.0.3 wangw=10.1.0.1 dns=10.1.0.99 l3=1 >/dev/null
check net-set-l3-stores-all rec_has "$(sdw net-status wandev=wan0)" dns=10.1.0.99 l3=1 gatewayvalid=1

expect_lines net-add-second-slot "attach sdwan net to wan1" net-add ifname=wan1 wanip6=2001:db8::2
check net-second-slot-index test "$(sdw_get netidx net-status wandev=wan1)" = 1
expect_lines third-net-refused "wan interface wan2 alloc failed" net-add ifname=wan2
check third-net-not-counted test "$(sdw_get netcnt status)" = 2

# The refusals the simulator's stand-in must give too (one table for both).
while IFS='|' read -r name args lines; do
	case $name in '' | '#'*) continue ;; esac
	expect_lines "$name" "$lines" $args
done <"$ORN_SRC/tests/vm/tools/refusals.txt"
check refused-nets-change-nothing test "$(sdw_get netcnt status)" = 2
check netif-add-no-net-leaves-no-device test ! -e /sys/class/net/wanx.ulok0
check netif-name-never-cut sh -c '! ls /sys/class/net | grep -q "^wanlong012\|^wanlong01\."'
check refused-netifs-make-no-device test ! -e /sys/class/net/wan0.ulok0
check password-never-logged sh -c '! dmesg | grep -q Secr3tPw'

# -- netifs ----------------------------------------------------------------------
expect_lines netif-add-registers "sdwan netif interface wan0.ulok0 registed" \
	netif-add ifname=wan0 ifidx=0 mtu=1400 "${NETIF_BASE[@]}"
st=$(sdw netif-status ifname=wan0 idx=0)
check netif-status-returns-netif-name grep -qx netifname=wan0.ulok0 <<<"$st"
check netif-status-fields rec_has "$st" state=3 state_name=INIT1 peer_ip=192.0.2.10 \
	peer_port=4433 my_port=60001 mtu=1400 mindelay=5000000 username=alice password=Secr3tPw \
	netifidx=0 token=0 session_id=0
check net-counts-netif test "$(sdw_get ifcnt net-status wandev=wan0)" = 1

# Ports: base 60000 + 1000 x slot + 100 x index, first port base + 1; a domain
# starts in INIT. name | arguments | netif | my_port | state
while IFS='|' read -r name args netif port state; do
	sdw netif-add "${NETIF_BASE[@]}" $args >/dev/null
	wan=${netif%%.*} idx=${netif##*ulok}
	st=$(sdw netif-status ifname="$wan" idx="$idx")
	if grep -qx "my_port=$port" <<<"$st" && grep -qx "state_name=$state" <<<"$st"; then
		pass "$name"
	else
		fail "$name" "$(grep -E '^(netifname|my_port|state_name)=' <<<"$st" | tr '\n' ' ')"
	fi
done <<'EOF'
netif-port-index-3|ifname=wan0 ifidx=3|wan0.ulok3|60301|INIT1
netif-port-slot-1|ifname=wan1 ifidx=0 peerip=0.0.0.0 peerip6=2001:db8::10|wan1.ulok0|61001|INIT1
netif-domain-starts-init|ifname=wan1 ifidx=2 peerdomain=sdwan.example|wan1.ulok2|61201|INIT
EOF

expect_lines netif-add-same-index "sdwan netif ifname wan0.ulok0 already exist|add sdwan wan0 index 0 alloc failed" \
	netif-add ifname=wan0 ifidx=0 "${NETIF_BASE[@]}"

# A netif renamed away leaves its slot used while the name is free again.
ip link set wan0.ulok3 down && ip link set wan0.ulok3 name wan0.moved && ip link set wan0.moved up
expect_lines netif-add-conflict "add sdwan netif conflict|sdwan net interface wan0.ulok3 unregister" \
	netif-add ifname=wan0 ifidx=3 "${NETIF_BASE[@]}"
check netif-conflict-keeps-the-renamed sh -c \
	"test -e /sys/class/net/wan0.moved && test ! -e /sys/class/net/wan0.ulok3"
check netif-status-follows-rename test "$(sdw_get netifname netif-status ifname=wan0 idx=3)" = wan0.moved


# -- NETIF_SET -----------------------------------------------------------------------
# The configuration and session only: the timer moves the state, times and
# counters on its own between the two reads.
netif_conf() {
	sdw netif-status ifname=wan0 idx=0 |
		grep -E '^(peer_ip|peer_ip6|peer_port|encrypt|peer_domain|username|password|mtu|token|session_id|peer_mtu)='
}
before=$(netif_conf)
sdw netif-set ifname=wan0 ifidx=0 mtu=1300 "${NETIF_BASE[@]}" >/dev/null
check netif-set-only-mtu-changes-nothing test "$(netif_conf)" = "$before"
check netif-set-only-mtu-keeps-device-mtu test "$(cat /sys/class/net/wan0.ulok0/mtu)" = 1400
sdw netif-set ifname=wan0 ifidx=0 "${NETIF_BASE[@]}" pass=N3wPassw0rd peerport=4434 >/dev/null
check netif-set-stores-new-values rec_has "$(sdw netif-status ifname=wan0 idx=0)" \
	password=N3wPassw0rd peer_port=4434 my_port=60001 state_name=INIT1

# A text replaced by a shorter one leaves nothing of itself behind the new
# one's end (the password block carries the field's first 16 bytes): the
# record returns each field as the netif stores it, to its last byte.
sdw netif-set ifname=wan0 ifidx=0 peerip=192.0.2.10 peerport=4434 user=LongUserName01 \
	pass=LongPassw0rd1234 peerdomain=long.domain.example >/dev/null
sdw netif-set ifname=wan0 ifidx=0 peerip=192.0.2.10 peerport=4434 user=al pass=abc \
	peerdomain=x.example >/dev/null
# The status record: the WAN name at 0, index 0 at 16.
rec=$("$SDWANRAW" cmd=c1744e08 size=372 0=wan0 | sed -n 's/^record=//p')
# field | offset | size | text stored
while IFS='|' read -r field off size text; do
	want=$(printf '%s' "$text" | od -An -tx1 | tr -d ' \n')
	want=$want$(printf "%0$((2 * size - ${#want}))d" 0)
	got=${rec:$((2 * off)):$((2 * size))}
	if [ "$got" = "$want" ]; then pass "netif-set-clears-$field"; else fail "netif-set-clears-$field" "$got"; fi
done <<'EOF'
peer_domain|152|64|x.example
username|216|32|al
password|248|32|abc
EOF
no_password_without_cap() { ! nocap netif-status ifname=wan0 idx=0 | grep -q '^password='; }
check netif-status-password-needs-cap no_password_without_cap
sdw netif-set ifname=wan0 ifidx=0 "${NETIF_BASE[@]}" pass=N3wPassw0rd peerport=4434 >/dev/null

# With netifs 0 and 3 on wan0, netif 2 still missing.
while IFS='|' read -r name lines args; do
	expect_lines "$name" "$lines" $args "${NETIF_BASE[@]}"
done <<'EOF'
netif-set-missing-netif-beside-others|set sdwan wan0 netif 2 not exist|netif-set ifname=wan0 ifidx=2
EOF
while IFS='|' read -r name lines args; do
	expect_lines "$name" "$lines" $args
done <<'EOF'
netif-rmv-missing-netif-beside-others|remove sdwan wan0 netif 2 not exist|netif-rmv ifname=wan0 ifidx=2
netif-status-missing-netif-beside-others|update stats wan0 netif 2 not exist|netif-status ifname=wan0 idx=2
net-rmv-with-netifs|remove sdwan net wan0 netif count 2|net-rmv ifname=wan0
EOF
check net-rmv-with-netifs-keeps-net test "$(sdw_get ifcnt net-status wandev=wan0)" = 2

# The netif status record carries its reserved blocks back as sent.
check netif-status-reserved-untouched rec_has "$(sdw netif-status ifname=wan0 idx=0)" \
	reserved1=00000000000000000000000000000000

# -- removal -------------------------------------------------------------------------
expect_lines netif-rmv-removes "sdwan net interface wan0.ulok0 unregister" netif-rmv ifname=wan0 ifidx=0
check netif-rmv-device-gone test ! -e /sys/class/net/wan0.ulok0
check netif-rmv-count test "$(sdw_get ifcnt net-status wandev=wan0)" = 1
sdw netif-rmv ifname=wan0 ifidx=3 >/dev/null
expect_lines net-rmv-detaches "detach sdwan net from wan0" net-rmv ifname=wan0
check net-rmv-frees-slot rec_has "$(sdw status)" netcnt=1
expect_lines net-rmv-net-gone "net update stats wan0 not exist" net-status wandev=wan0

kmsg_mark
check unload-with-netifs unload_orn_sdwan
check unload-removes-netifs sh -c '! ls /sys/class/net | grep -q ulok'
check unload-logs-stop logged "SDWAN Stop"
check password-never-logged-at-end sh -c '! dmesg | grep -qE "Secr3tPw|N3wPassw0rd|LongPassw0rd1234"'
