#!/bin/bash
# Smoke test of the VM: the control-device module loads, /dev/sdwan appears
# and goes away on unload (twice, so init and exit must undo each other);
# the in-tree modules the suite relies on load; two namespaces reach each
# other over veth, over an 802.1Q VLAN and through a bridge.
#
#   +---- orn-smoke-a ----+           +------------- orn-smoke-b -------------+
#   | va    10.0.0.1/24   |---veth----| vb -> br0     10.0.0.2/24             |
#   | va.10 10.10.0.1/24  |  (vlan 10)|       br0.10  10.10.0.2/24            |
#   | tun0 (tun device)   |           |                                       |
#   +---------------------+           +---------------------------------------+
#
# The module is orn_sdwan when it has been built ($ORN_KMOD), else the
# harness's stand-in (sim/vm/testmod), which makes the same device.
# shellcheck source=tests/vm/lib.sh
. "$(dirname "$0")/lib.sh"

a=orn-smoke-a
b=orn-smoke-b

# The host's tools run in the VM's tree (on arm64 an arm64 tree without python).
check tools sh -c 'command -v ip && command -v modprobe && command -v ping'
if [ "$ORN_VM_ARCH" = x86_64 ]; then
	check python3 /usr/bin/python3 -c pass
fi

for m in veth bridge 8021q tun fou ipip udp_tunnel ip_tunnel; do
	check "modprobe-$m" need_modules "$m"
done

if [ -n "$ORN_KMOD" ] && [ -f "$ORN_KMOD" ]; then
	ko=$ORN_KMOD
else
	ko=${ORN_VM_TESTMOD:-}
	echo "orn_sdwan is not built: using the harness's stand-in module"
fi
echo "module under test: ${ko:-none}"
mod=$(modinfo -F name "$ko" 2>/dev/null)

if [ -z "$mod" ]; then
	skip module-load "no module built (neither $ORN_KMOD nor the stand-in)"
else
	for round in 1 2; do
		check "module-load-$round" load_ko "$ko" || break
		check "dev-sdwan-appears-$round" wait_for 5 test -c /dev/sdwan
		check "dev-sdwan-opens-$round" sh -c 'exec 3<>/dev/sdwan'
		check "module-unload-$round" unload_ko "$mod"
		check "dev-sdwan-gone-$round" test ! -e /dev/sdwan
	done
fi

netns_add "$a" "$b"
veth "$a" va "$b" vb
ip -n "$b" link add br0 type bridge
ip -n "$b" link set vb master br0
ip -n "$b" link set br0 up
ip -n "$a" addr add 10.0.0.1/24 dev va
ip -n "$b" addr add 10.0.0.2/24 dev br0
ip -n "$a" link add link va name va.10 type vlan id 10
ip -n "$b" link add link br0 name br0.10 type vlan id 10
ip -n "$a" addr add 10.10.0.1/24 dev va.10
ip -n "$b" addr add 10.10.0.2/24 dev br0.10
ip -n "$a" link set va.10 up
ip -n "$b" link set br0.10 up

check veth-bridge-ping ns "$a" ping -c 1 -W "$(scaled 5)" 10.0.0.2
check vlan-ping ns "$a" ping -c 1 -W "$(scaled 5)" 10.10.0.2
check tun-device ns "$a" ip tuntap add dev tun0 mode tun
