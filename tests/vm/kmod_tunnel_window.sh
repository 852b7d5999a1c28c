#!/bin/bash
# A netif removed while the timer sets its address (the setup runs with the
# table lock dropped; ipconfig_hold_ms, a test aid only the VM suite's build
# of the module has, keeps that window open): the removal waits for the
# setup's device reference and then completes, the setup neither touches
# the removed netif nor sets anything on its device, and a netif added again
# in the same slot reaches DATA and gets its own address. Under the debug
# kernel a use of the removed netif is a KASAN report.
#
# Topology: tests/vm/tools/tunnel.sh (wan0 in the init namespace, the server
# in orn-kt-srv).
. "$(dirname "$0")/lib.sh"
. "$ORN_SRC/tests/vm/tools/kmod.sh"
. "$ORN_SRC/tests/vm/tools/tunnel.sh"

cleanup() { echo 0 >/sys/module/orn_sdwan/parameters/ipconfig_hold_ms 2>/dev/null; rm -f "$rmv_out"
	ip link del wan0 2>/dev/null; }
tunnel_tools /usr/bin/python3

tunnel_up
hold=/sys/module/orn_sdwan/parameters/ipconfig_hold_ms
# The aid is built only into the module the VM suite loads: the one make
# install and the package deliver has no such parameter.
if [ ! -e "$hold" ]; then
	skip hold "$ORN_KMOD has no ipconfig_hold_ms (not the VM suite's build)"
	unload_orn_sdwan
	exit 0
fi
check hold-is-off test "$(cat $hold)" = 0
installed=$ORN_BUILD/kmod/orn_sdwan.ko
if [ -f "$installed" ]; then
	check installed-module-has-no-hold sh -c "modinfo -F parm '$installed' | grep -q '^tag:' &&
		! modinfo -F parm '$installed' | grep -q ipconfig_hold_ms"
else
	skip installed-module-has-no-hold "no $installed"
fi

# in_order A B: since the mark the kernel logged a line holding A, and
# after it one holding B.
in_order() {
	kmsg_since | awk -v a="$1" -v b="$2" '
		!x && index($0, a) { x = NR }
		x && !y && index($0, b) { y = NR }
		END { exit !(x && y) }'
}

add_netif() {
	sdw netif-add ifname=wan0 ifidx=0 user=alice pass=Secr3tPw peerip=10.1.0.1 \
		peerport=$SRV_PORT >/dev/null
}

# -- the netif goes while its address is being set --------------------------------------
# The setup waits until the parameter is 0 again (at most 2 minutes), so the
# removal starts inside the window however slow the kernel is.
hold_ms=120000
rmv_out=$(mktemp)
echo $hold_ms >$hold
kmsg_mark
add_netif
check reaches-data wait_for 30 state_is 0 DATA
check setup-held wait_for 10 logged "ipconfig of wan0.ulok0 held $hold_ms ms"
(timeout 60 $SDWANCTL netif-rmv ifname=wan0 ifidx=0 >$rmv_out; echo "exit=$?" >>$rmv_out) &
check removal-started wait_for 30 logged "sdwan net interface wan0.ulok0 unregister"
# The removal waits for the setup's device reference: the kernel says so
# (after 10 s of waiting) while the command has not returned.
removal_waiting() { logged "waiting for wan0.ulok0 to become free" && ! grep -q exit= "$rmv_out"; }
check removal-waits wait_for 30 removal_waiting
echo 0 >$hold
check removed wait_for 30 sh -c "grep -qx exit=0 $rmv_out && grep -qx rc=0 $rmv_out"
check removal-completes sh -c '! test -e /sys/class/net/wan0.ulok0'
check removed-inside-window in_order "sdwan net interface wan0.ulok0 unregister" \
	"ipconfig of wan0.ulok0 resumed"
# While the setup held it the kernel may have said it waits for the device;
# once the setup went on, nothing holds it.
waited_after_resume() {
	kmsg_since | awk '
		index($0, "ipconfig of wan0.ulok0 resumed") { r = 1 }
		r && index($0, "waiting for wan0.ulok0 to become free") { f = 1 }
		END { exit !f }'
}
check_fails no-reference-left waited_after_resume
check setup-skips-removed-device not_logged "ipconfig failed"
check slot-empty sh -c "[ \$($SDWANCTL net-status wandev=wan0 | sed -n 's/^ifcnt=//p') = 0 ]"

# -- the slot again: its own session, its own address ----------------------------------
kmsg_mark
add_netif
check readded-reaches-data wait_for 30 state_is 0 DATA
check readded-gets-address wait_for 10 sh -c \
	"ip -4 addr show dev wan0.ulok0 | grep -q 'inet 10.200.0.2/24'"
check readded-setup-not-held not_logged "held"
ip route add 172.16.9.1/32 dev wan0.ulok0
check readded-carries-ping ping -c 2 -i 0.3 -W 3 172.16.9.1
sdw netif-rmv ifname=wan0 ifidx=0 >/dev/null
check unload unload_orn_sdwan
