#!/bin/bash
# The configuration rollback with real 802.1Q: the LAN bridge of the access
# point carries VLAN 7, where the controller is; a task moves the LAN to
# VLAN 100 (a VLAN interface ornmng creates, the old one taken out). No
# word from the controller within the grace period: the agent puts the
# saved configuration back, brings the VLAN 7 port back into br-lan through
# ornmng, replays kiv.conf (the SSID request in the simulator's log), logs
# it, and rejoins. A task that keeps the link (a new VLAN bridge beside it)
# is confirmed and stays.
#
#   +------------------- orn-rbv-ap -------------------+   +----- orn-rbv-lan -----+
#   | ornmng, ornapd (LD_PRELOAD libornsim)            |   | sacsim :5247          |
#   | br-lan 192.168.1.1/24                            |   | lan0.7 192.168.1.2/24 |
#   |   eth0.7 --+  (task: eth0.100 in, eth0.7 out)    |   |   |                   |
#   |            eth0 ==============veth=================== lan0 (untagged: none)|
#   | eth1 ===veth=== eth1p (the other uplink)         |   +-----------------------+
#   +--------------------------------------------------+
# shellcheck source=tests/vm/lib.sh
. "$(dirname "$0")/lib.sh"

for b in ornmng ornapd kivorn ornapctl orn-devsim sacsim; do
	[ -x "$ORN_BUILD/bin/$b" ] || { skip binaries "$b not built in $ORN_BUILD"; exit 0; }
done
need_modules veth bridge 8021q || { fail modules "veth, bridge or 8021q missing"; exit 1; }

ap=orn-rbv-ap
lan=orn-rbv-lan
work=$(mktemp -d /tmp/rbvlan.XXXXXX)
defer rm -rf "$work"
export ORN_DEVSIM_SOCK=$work/devsim.sock ORN_DEVSIM_SDWAN=1
sim="LD_PRELOAD=$ORN_BUILD/lib/libornsim.so"
# room for the checks inside the grace period, on a slow host too
grace=$(scaled 8)

netns_add "$ap" "$lan" || exit 1
veth "$ap" eth0 "$lan" lan0 || exit 1
run ip -n "$ap" link add eth1 type veth peer name eth1p || exit 1
ip -n "$ap" -batch - <<EOF || { fail topology "device side"; exit 1; }
link set eth1 up
link set eth1p up
link add link eth0 name eth0.7 type vlan id 7
link add br-lan type bridge
link set eth0.7 master br-lan
link set eth0.7 up
link set br-lan up
addr add 192.168.1.1/24 dev br-lan
EOF
ip -n "$lan" -batch - <<EOF || { fail topology "LAN side"; exit 1; }
link add link lan0 name lan0.7 type vlan id 7
link set lan0.7 up
addr add 192.168.1.2/24 dev lan0.7
EOF

# The device's files (the VM's root is a throw-away layer, shared by the
# scripts of one run: everything goes back at exit).
fixture=$ORN_SRC/tests/integration/fixtures/default
etc_files="ORN.conf KIV.conf kiv_release ornapd.conf config/wireless config/network config/orn config/orncrb.ini config/kiv.conf"
mkdir -p "$work/etc.saved/config"
for f in $etc_files; do
	[ -e "/etc/$f" ] && cp -a "/etc/$f" "$work/etc.saved/$f"
done
had_orn_dir=0
[ -d /etc/orn ] && had_orn_dir=1
restore_etc() {
	local f
	for f in $etc_files; do
		if [ -e "$work/etc.saved/$f" ]; then cp -a "$work/etc.saved/$f" "/etc/$f"; else rm -f "/etc/$f"; fi
	done
	[ "$had_orn_dir" = 1 ] || rm -rf /etc/orn
	rm -f /tmp/kivboard
}
defer restore_etc
mkdir -p /etc/config
for f in ORN.conf KIV.conf kiv_release ornapd.conf config/wireless config/network; do
	cp "$fixture/etc/$f" "/etc/$f"
done
cp "$fixture/tmp/kivboard" /tmp/kivboard
rm -f /etc/config/kiv.conf
rm -rf /etc/orn/rollback
printf "config ornapd 'agent'\n\toption rollback '%s'\n" "$grace" >/etc/config/orn
printf '[lan]\nip=192.168.1.1\nnm=255.255.255.0\ngw=192.168.1.2\n[sac]\nsip=192.168.1.2\n' \
	>/etc/config/orncrb.ini

# The system log, as the tests read it.
syslog=$work/syslog
rm -f /dev/log
busybox syslogd -n -O "$syslog" &
logger_pid=$!
defer rm -f /dev/log
defer kill "$logger_pid"
wait_for 5 test -S /dev/log || { fail syslog "no /dev/log"; exit 1; }
logged() { grep -q -- "$1" "$syslog"; }

run orn-devsim start || { fail devsim "orn-devsim does not start"; exit 1; }
defer orn-devsim stop

in_ap() { ip -n "$ap" "$@"; }
master_of() { in_ap -o link show dev "$1" 2>/dev/null | grep -o 'master [^ ]*' | cut -d' ' -f2; }
vlan_of() { in_ap -d -o link show dev "$1" | grep -Eo 'vlan protocol 802.1Q id [0-9]+' | awk '{print $5}'; }
is_up() { in_ap -o link show dev "$1" | grep -q '[<,]UP[,>]'; }

ip netns exec "$ap" env "$sim" ornmng >"$work/ornmng.log" 2>&1 &
mng_pid=$!
defer kill "$mng_pid"
wait_for 15 kivorn module help || { fail start "ornmng does not answer"; cat "$work/ornmng.log"; exit 1; }
# once replayed, UCI wireless says what kiv.conf says
if ! kivorn bss set ridx=0 widx=0 ssid=orig up=1 || ! kivorn save || ! kivorn reload; then
	fail start "no saved configuration"
	exit 1
fi
cp /etc/config/kiv.conf "$work/kiv.saved"
cp /etc/config/wireless "$work/wireless.saved"

ctl=$work/sacsim.ctl
json=$work/sacsim.json
ip netns exec "$lan" sacsim --listen 192.168.1.2 --port 5247 --discovery ignore \
	--json "$json" --control "$ctl" >"$work/sacsim.log" 2>&1 &
sac_pid=$!
defer kill "$sac_pid"
wait_for 15 test -S "$ctl" || { fail start "sacsim does not start"; cat "$work/sacsim.log"; exit 1; }
task() { sacsim --send "$ctl" "task $*"; }

ip netns exec "$ap" env "$sim" ornapd -d 1 -p 5247 -h 2 -t 3 >"$work/ornapd.log" 2>&1 &
apd_pid=$!
defer kill "$apd_pid"
running() { ornapctl dump | grep -q 'sm=RUN$'; }
lost() { ornapctl dump | grep -q 'sm=DISCOVERY$'; }
ap_reports() { grep -c '"kind": "ap"' "$json"; }
moved() { [ "$(master_of eth0.100)" = br-lan ] && [ -z "$(master_of eth0.7)" ]; }
shows() { ornapctl rollback | grep -q -- "$1"; }
ssid_last() { [ "$(orn-devsim log | grep 'mtk00 set SSID=' | tail -1)" = "mtk00 set SSID=$1" ]; }
check joined wait_for 30 running

# -- the LAN moved to VLAN 100, where no controller is ------------------------
check task-sent task "kivorn bss set ridx=0 widx=0 ssid=cut; kivorn save;" \
	"kivorn bridge set op=addif br=br-lan if=eth0.100 &&" \
	"kivorn bridge set op=delif br=br-lan if=eth0.7"
check moved wait_for 20 moved
check moved-vlan test "$(vlan_of eth0.100)" = 100
check pending shows '^pending=1 state=watching task=1 '
check pending-names shows 'names=br-lan,eth0.100,eth0.7$'
check cut-off wait_for 20 lost
check rolled-back wait_for $((grace + 30)) logged \
	"configuration rolled back: no controller for $grace s after task 1"
check vlan7-back test "$(master_of eth0.7)" = br-lan
check vlan7-up is_up eth0.7
check vlan100-out test -z "$(master_of eth0.100)"
check_fails vlan100-down is_up eth0.100
check kiv-conf-back cmp -s /etc/config/kiv.conf "$work/kiv.saved"
check wireless-back cmp -s /etc/config/wireless "$work/wireless.saved"
check ssid-replayed ssid_last orig
check last-shown shows "^last=[0-9]* task=1 after=$grace how=auto result=replayed$"
check snapshot-gone test ! -e /etc/orn/rollback/pending -a ! -e /etc/orn/rollback/snap
before=$(ap_reports)
check rejoined wait_for 30 running
more_reports() { [ "$(ap_reports)" -gt "$before" ]; }
check reports-again wait_for 20 more_reports

# -- a VLAN bridge beside the LAN keeps the link: confirmed, never undone -----
check keep-sent task "kivorn bridge set op=addbr br=br200"
check keep-confirmed wait_for 20 logged "configuration confirmed by the controller after task 2"
sleep $((grace + 4))
check keep-stays test "$(master_of eth0.200)" = br200 -a "$(vlan_of eth0.200)" = 200
check keep-once test "$(grep -c 'configuration rolled back' "$syslog")" = 1
check keep-nothing-pending shows '^pending=0$'
