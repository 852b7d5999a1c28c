#!/bin/bash
# ornmng's module bridge on a real kernel with 802.1Q: a bridge whose name
# holds digits gets the VLAN of that number on the uplink as its member and
# loses it again on delbr; op=addif creates a missing VLAN interface; a step
# that fails is undone (sysfs is hidden from ornmng to make one fail).
#
#   +----------------------- orn-mngbr ------------------------+
#   |  ornmng (LD_PRELOAD libornsim, orn-devsim for the flow   |
#   |  driver and /dev/sdwan)                                  |
#   |                                                          |
#   |  br100 --- eth0.100 --+                                  |
#   |  br0 ----- eth0.7 ----+-- eth0 ===veth=== eth0p          |
#   |                           eth1 ===veth=== eth1p          |
#   +----------------------------------------------------------+
# shellcheck source=tests/vm/lib.sh
. "$(dirname "$0")/lib.sh"

n=orn-mngbr
work=$(mktemp -d /tmp/mngbr.XXXXXX)
defer rm -rf "$work"
export ORN_DEVSIM_SOCK=$work/devsim.sock ORN_DEVSIM_SDWAN=1
sim="LD_PRELOAD=$ORN_BUILD/lib/libornsim.so"

need_modules veth bridge 8021q || { fail modules "veth, bridge or 8021q missing"; exit 1; }
netns_add "$n" || exit 1
for i in 0 1; do
	run ip -n "$n" link add "eth$i" type veth peer name "eth${i}p" || exit 1
	ip -n "$n" link set "eth$i" up
	ip -n "$n" link set "eth${i}p" up
done

# The daemon's files (the VM's root is a throw-away layer).
for f in /etc/ORN.conf /etc/kiv_release; do
	[ -e "$f" ] && cp -a "$f" "$work/$(basename "$f").saved"
done
printf 'IFIDX=0\nRDCNT=2\nBSSCNT=8\nRDTYPE=4\n' >/etc/ORN.conf
printf 'SOFT_MAJOR=1\nSOFT_MINOR=0\nSOFT_RELEASE=0\nSOFT_PATCH=0\nPRD_TYPE=vm\n' >/etc/kiv_release
restore_etc() {
	local f
	for f in ORN.conf kiv_release; do
		if [ -e "$work/$f.saved" ]; then cp -a "$work/$f.saved" "/etc/$f"; else rm -f "/etc/$f"; fi
	done
}
defer restore_etc

run orn-devsim start || { fail devsim "orn-devsim does not start"; exit 1; }
defer orn-devsim stop

# start_mng [hide]: ornmng in the namespace; with "hide", in a mount
# namespace of its own whose /sys/class/net is an empty tmpfs.
mng_pid=
start_mng() {
	local pre=""
	[ "${1:-}" = hide ] && pre="mount -t tmpfs none /sys/class/net &&"
	ip netns exec "$n" unshare -m --propagation private sh -c \
		"$pre exec env $sim ornmng -l 7" >"$work/ornmng.log" 2>&1 &
	mng_pid=$!
	wait_for 10 kivorn module help || { cat "$work/ornmng.log"; return 1; }
	# the daemon itself, not the wrapper
	mng_pid=$(pgrep -n -x ornmng)
}
stop_mng() {
	[ -n "$mng_pid" ] && kill "$mng_pid" && wait_for 5 sh -c "! kill -0 $mng_pid"
	mng_pid=
}
defer stop_mng

br() { kivorn bridge set "$@"; }
in_ns() { ip -n "$n" "$@"; }
has() { in_ns link show dev "$1" >/dev/null 2>&1; }
is_up() { in_ns -o link show dev "$1" | grep -q '[<,]UP[,>]'; }
master_of() { in_ns -o link show dev "$1" | grep -o 'master [^ ]*' | cut -d' ' -f2; }
# The devices and their bridges, without the states a new bridge moves
# through on its own (UNKNOWN, then UP once a port has carrier).
layout() { in_ns -o link show | awk '{m = ""; for (i = 3; i < NF; i++) if ($i == "master") m = $(i + 1); print $2, m}'; }
vlan_of() { in_ns -d -o link show dev "$1" | grep -Eo 'vlan protocol 802.1Q id [0-9]+' | awk '{print $5}'; }
lower_of() { in_ns -o link show dev "$1" | sed -n 's/^[0-9]*: [^@]*@\([^:]*\):.*/\1/p'; }

start_mng || { fail start "ornmng does not start"; exit 1; }

# -- addbr of a VLAN bridge ------------------------------------------------
check addbr-vlan br op=addbr br=br100
check addbr-vlan-iface test "$(vlan_of eth0.100)" = 100 -a "$(lower_of eth0.100)" = eth0
check addbr-vlan-member test "$(master_of eth0.100)" = br100
check addbr-vlan-up sh -c "$(declare -f in_ns is_up); n=$n; is_up br100 && is_up eth0.100"
before=$(layout)
check addbr-again br op=addbr br=br100
check addbr-again-nothing test "$before" = "$(layout)"

# -- addif creates a missing VLAN interface (but never VLAN 1 or 2) -------
check addbr-plain br op=addbr br=br0
check addif-vlan br op=addif br=br0 if=eth0.7
check addif-vlan-iface test "$(vlan_of eth0.7)" = 7 -a "$(master_of eth0.7)" = br0
check_fails addif-vlan2 br op=addif br=br0 if=eth0.2
check addif-vlan2-none sh -c "! ip -n $n link show dev eth0.2"
check delif br op=delif br=br0 if=eth0.7
check delif-stays test -z "$(master_of eth0.7)" -a "$(vlan_of eth0.7)" = 7

# -- delbr of a VLAN bridge: member, VLAN interface and bridge go --------
check delbr-vlan br op=delbr br=br100
check delbr-vlan-gone sh -c "! ip -n $n link show dev br100 && ! ip -n $n link show dev eth0.100"

# -- a failing step is undone ---------------------------------------------
stop_mng
start_mng hide || { fail start-hidden "ornmng does not start"; exit 1; }
# addbr: the VLAN and the bridge are made, adding the member fails (no
# ifindex in sysfs): both are removed again
r=0; br op=addbr br=br200 || r=$?
check addbr-rollback-result test "$r" = 7
check addbr-rollback-gone sh -c "! ip -n $n link show dev br200 && ! ip -n $n link show dev eth0.200"

# delbr: the bridge is seen, removing its member fails: the member is
# brought up again and everything stays
in_ns link add br300 type bridge
in_ns link add link eth0 name eth0.300 type vlan id 300
in_ns link set eth0.300 master br300
in_ns link set eth0.300 up
# the daemon runs in the VM tree: enter its mount namespace and its root
nsenter -t "$mng_pid" -m -r -w mkdir /sys/class/net/br300
r=0; br op=delbr br=br300 || r=$?
check delbr-rollback-result test "$r" = 7
check delbr-rollback-kept test "$(master_of eth0.300)" = br300 -a "$(vlan_of eth0.300)" = 300
check delbr-rollback-up sh -c "$(declare -f in_ns is_up); n=$n; is_up eth0.300"
stop_mng
