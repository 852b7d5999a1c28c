#!/bin/bash
# The tunnel end to end against the SD-WAN server and dnsmasq: a netif with a
# domain resolves it (CNAME then A) from port base+1, authenticates, reaches
# DATA with the granted address, /24 and the lowered MTU, keeps the tunnel
# alive and carries a ping to an address behind the server; a second netif
# asks for scrambling and its ping works too. Every IPv4 and UDP checksum the
# module sends is right by tshark's own check, its IP ids count up by 1, and
# no buffer is left held. Last, the module unloads with both netifs in DATA
# and pings in flight, and lets go of wan0.
#
# Topology: tests/vm/tools/tunnel.sh (wan0 in the init namespace, the server
# in orn-kt-srv, dnsmasq in orn-kt-dns).
. "$(dirname "$0")/lib.sh"
. "$ORN_SRC/tests/vm/tools/kmod.sh"
. "$ORN_SRC/tests/vm/tools/tunnel.sh"

cap=/tmp/kt-main.pcapng
cleanup() { ip link del wan0 2>/dev/null; }
tunnel_tools /usr/bin/python3 dnsmasq dumpcap tshark

tunnel_topology || { fail topology; exit 1; }
if load_orn_sdwan; then pass load; else fail load; exit 1; fi
start_dnsmasq || fail dnsmasq "did not start"
start_server && warm_server || fail server "did not start"
start_capture "$cap" || fail capture "dumpcap did not start"
tunnel_net

# -- a netif with a domain -------------------------------------------------------------
kmsg_mark
sdw netif-add ifname=wan0 ifidx=0 user=alice pass=Secr3tPw peerdomain=alias.test \
	peerport=$SRV_PORT >/dev/null
# Only a netif in INIT sends the query (its answer moves it on at once, on a
# slow kernel before a poll of the state could see INIT).
check domain-starts-in-init wait_for 10 logged \
	"sdwan net interface wan0.ulok0 start dns query alias.test"
check reaches-data wait_for 30 state_is 0 DATA
rec=$(sdw netif-status ifname=wan0 idx=0)
check resolved-through-cname rec_has "$rec" peer_ip=10.1.0.1 my_port=60001
check granted-values rec_has "$rec" my_ip=10.200.0.2 gateway=10.200.0.1 dns0=10.200.0.1 \
	peer_mtu=1400 authoks=1
check dns-counted sh -c "[ $(sed -n 's/^dnsqueries=//p' <<<"$rec") -ge 1 ] &&
	[ $(sed -n 's/^dnsreplies=//p' <<<"$rec") -ge 1 ]"
check logged-established logged "sdwan net interface wan0.ulok0 DATA ESTABLISHED session"
check logged-dns-parse logged "Parse DNS domain alias.test IP address 10.1.0.1"
check address-and-netmask wait_for 10 sh -c \
	"ip -4 addr show dev wan0.ulok0 | grep -q 'inet 10.200.0.2/24'"
check mtu-lowered-to-grant wait_for 10 sh -c "[ \$(cat /sys/class/net/wan0.ulok0/mtu) = 1400 ]"
check no-ipconfig-failure not_logged "ipconfig failed"

# -- data both ways ------------------------------------------------------------------------
ip route add 172.16.9.1/32 dev wan0.ulok0
check ping-through-tunnel ping -c 3 -i 0.3 -W 3 172.16.9.1 || { srv_ctl stats; sdw netif-status ifname=wan0 idx=0; tail -5 $SRV_JSON; }
rec=$(sdw netif-status ifname=wan0 idx=0)
check data-counted sh -c "[ $(sed -n 's/^txpkts=//p' <<<"$rec") -ge 3 ] &&
	[ \$(cat /sys/class/net/wan0.ulok0/statistics/rx_packets) -ge 3 ]"
check keepalive-replies wait_for 10 counter_is 0 keepalivereplies -ge 1
rec=$(sdw netif-status ifname=wan0 idx=0)
check keepalive-delay-measured sh -c "[ $(sed -n 's/^mindelay=//p' <<<"$rec") -lt 5000000 ] &&
	[ $(sed -n 's/^maxdelay=//p' <<<"$rec") -ge $(sed -n 's/^mindelay=//p' <<<"$rec") ]"
established=$(nst 0 established_time)

# -- scrambled data ----------------------------------------------------------------------
srv_ctl "grant client_ip=10.200.0.3" >/dev/null
sdw netif-add ifname=wan0 ifidx=1 encrypt=1 user=bob pass=Other1Pw peerip=10.1.0.1 \
	peerport=$SRV_PORT >/dev/null
check scrambled-netif-reaches-data wait_for 30 state_is 1 DATA
check scrambling-granted rec_has "$(sdw netif-status ifname=wan0 idx=1)" peer_encrypt=1 \
	encrypt=1 my_ip=10.200.0.3 my_port=60101
wait_for 10 sh -c "ip -4 addr show dev wan0.ulok1 | grep -q 10.200.0.3/24"
ip route add 172.16.9.2/32 dev wan0.ulok1
check ping-scrambled ping -c 3 -i 0.3 -W 3 172.16.9.2

check skbholds-zero rec_has "$(sdw net-status wandev=wan0)" skbholds=0
# By now more than the 10 s of the data timeout have passed: keepalives kept it.
wait_for 15 sh -c "[ \$(date +%s) -gt $((established + 12)) ]"
check keepalives-keep-data rec_has "$(sdw netif-status ifname=wan0 idx=0)" state_name=DATA \
	datatimeouts=0 "established_time=$established"
stop_capture

# -- what went over the wire, by tshark ----------------------------------------------------
# One pass over the capture; each case reads the fields it needs.
fields=/tmp/kt-fields
tshark -r "$cap" -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -Y udp -T fields \
	-E occurrence=f -e ip.src -e udp.srcport -e udp.dstport -e udp.length \
	-e ip.checksum.status -e udp.checksum.status -e ip.id -e udp.payload \
	-e dns.flags.response -e dns.qry.name -e dns.qry.type -e dns.flags.recdesired -e dns.a \
	-e _ws.malformed >"$fields" 2>/dev/null
wire() {
	/usr/bin/python3 - "$fields" "$1" <<'PY'
import sys
rows = []
for line in open(sys.argv[1]).read().split("\n"):
    if not line:
        continue
    f = (line.split("\t") + [""] * 14)[:14]
    rows.append(dict(zip("src sport dport ulen ipsum udpsum id payload resp qname qtype rd a bad".split(), f)))
mod = [r for r in rows if r["src"] == "10.1.0.2" and 60000 <= int(r["sport"]) < 61400]
pl = lambda r: r["payload"].replace(":", "")
case = sys.argv[2]
if case == "dns":
    q = [r for r in mod if r["dport"] == "53"]
    ok = q and all((r["sport"], r["qname"], r["qtype"], r["rd"], r["resp"]) ==
                   ("60001", "alias.test", "1", "1", "0") and not r["bad"] for r in q)
    ans = [r for r in rows if r["sport"] == "53" and r["dport"] == "60001" and "10.1.0.1" in r["a"]]
    print(len(q), "queries,", len(ans), "answers")
    ok = ok and ans
elif case == "auth":
    sizes = sorted({(r["sport"], int(r["ulen"]) - 8) for r in mod if pl(r).startswith("13")})
    print("AUTH request sizes", sizes)
    # 48 + 5 for alice; 51 + 3 for bob, who asks for scrambling.
    ok = sizes == [("60001", 53), ("60101", 54)]
elif case == "data":
    # Tunnel packets only: a DNS query's ID (the clock's second) may start 14 or 18.
    tun = [r for r in mod if r["dport"] != "53" and pl(r)[:2] in ("14", "18")]
    plain = [pl(r)[:4] for r in tun if r["sport"] == "60001"]
    scr = [pl(r)[:4] for r in tun if r["sport"] == "60101"]
    print("plain", sorted(set(plain)), "scrambled", sorted(set(scr)))
    ok = plain and set(plain) == {"1400"} and scr and set(scr) == {"1801"}
elif case == "sums":
    bad = [r for r in mod if r["ipsum"] != "1" or r["udpsum"] != "1"]
    print(len(mod), "packets,", len(bad), "with a bad or unchecked sum", bad[:2])
    ok = len(mod) >= 10 and not bad
elif case == "ids":
    ids = [int(r["id"], 0) for r in mod]
    gaps = [(a, b) for a, b in zip(ids, ids[1:]) if b != (a + 1) % 65536]
    print(len(ids), "ids, gaps:", gaps[:5])
    ok = len(ids) >= 10 and not gaps
sys.exit(0 if ok else 1)
PY
}
check dns-query-from-base-plus-1-and-answer wire dns
check auth-request-sizes wire auth
check data-types-on-wire wire data
check module-checksums-good wire sums
check ip-ids-count-by-one wire ids

check password-never-logged sh -c '! dmesg | grep -qE "Secr3tPw|Other1Pw"'

# -- unload with both netifs in DATA and a ping in flight ----------------------------------
# The module goes while its timer, its receive path and the transmit of the
# tunnel devices are all busy; the leak scan that follows this script (on a
# debug kernel) sees what the teardown left.
both_in_data() { state_is 0 DATA && state_is 1 DATA; }
check both-in-data-before-unload both_in_data
ping -q -i 0.2 -W 1 172.16.9.1 >/dev/null 2>&1 &
pinger=$!
ping -q -i 0.2 -W 1 172.16.9.2 >/dev/null 2>&1 &
pinger2=$!
defer kill "$pinger" "$pinger2"
kmsg_mark
check data-flows-before-unload wait_for 10 counter_is 0 txpkts -ge $(($(nst 0 txpkts) + 3))
check unload-in-data unload_orn_sdwan
kill "$pinger" "$pinger2" 2>/dev/null
check unload-removes-tunnel-netifs sh -c '! ls /sys/class/net | grep -q ulok'
check unload-logs-stop logged "SDWAN Stop"
check unload-releases-wan0 del_link wan0
