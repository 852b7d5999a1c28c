#!/bin/bash
# Every way a tunnel attempt ends starts the next one from the next port of
# the netif's block, with its counter: AUTH requests about every 3 s without
# an answer and the AUTH timeout after more than 6 s, a rejection, a CLOSE,
# AUTH accepts with a malformed option (option 4 of length 5, an option that
# crosses the packet's end, a loopback address for the netif), and in DATA
# more than 10 s of silence.
#
# Topology: tests/vm/tools/tunnel.sh (no DNS needed: the server's address is
# configured).
. "$(dirname "$0")/lib.sh"
. "$ORN_SRC/tests/vm/tools/kmod.sh"
. "$ORN_SRC/tests/vm/tools/tunnel.sh"

cleanup() { ip link del wan0 2>/dev/null; }
tunnel_tools /usr/bin/python3

tunnel_topology || { fail topology; exit 1; }
if load_orn_sdwan; then pass load; else fail load; exit 1; fi
start_server && warm_server && srv_ctl "policy auth=ignore" >/dev/null ||
	fail server "did not start"
tunnel_net

kmsg_mark
start_mark=$ORN_KMSG_MARK
sdw netif-add ifname=wan0 ifidx=0 user=carol pass=Pw4carol peerip=10.1.0.1 \
	peerport=$SRV_PORT >/dev/null
# INIT1 lasts one timer run: what shows it is its log line, with no DNS
# query before it (a poll of the state may come after that run on a slow
# kernel).
init1_first() {
	wait_for 10 logged "sdwan net interface wan0.ulok0 INIT Port: 8700 [<-- 60001]" &&
		not_logged "wan0.ulok0 start dns query"
}
check no-domain-starts-in-init1 init1_first

# -- no answer: AUTH every ~3 s, timeout after more than 6 s ---------------------------------
check auth-timeout wait_for 20 counter_is 0 authtimeouts -ge 1
srv_ctl "policy auth=reject" >/dev/null
check auth-timeout-logged logged "sdwan net interface wan0.ulok0 AUTH timeout"
check auth-requests-every-3s /usr/bin/python3 - "$SRV_JSON" <<'PY'
import json, sys
recs = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
t = [r["t"] for r in recs if r.get("kind") == "auth_request" and r.get("dir") == "rx"
     and r.get("src") == "10.1.0.2:60001"]
gaps = [b - a for a, b in zip(t, t[1:])]
print("requests from 60001 at", [round(x - t[0], 2) for x in t])
# Two or three requests about 3 s apart (whole seconds of the clock, timer
# runs of about a second, the server's own delays) before the attempt ends
# more than 6 s after it began.
sys.exit(not (2 <= len(t) <= 3 and all(1.5 <= g <= 4.5 for g in gaps)))
PY
check auth-request-fields /usr/bin/python3 - "$SRV_JSON" <<'PY'
import json, sys
recs = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
r = [r for r in recs if r.get("kind") == "auth_request" and r.get("src", "").startswith("10.1.0.2")]
print(r[0]["len"], r[0]["username"], r[0]["mtu"], r[0]["errors"])
sys.exit(not (r[0]["len"] == 53 and r[0]["username"] == "carol" and r[0]["password"] == "Pw4carol"
              and r[0]["mtu"] == 1436 and r[0]["digest_ok"] and not r[0]["errors"]))
PY

# -- rejected, closed, malformed accepts -----------------------------------------------------
# Each policy answers the next request; the next one is set once its counter rose.
check rejected wait_for 20 counter_is 0 authrejects -ge 1
srv_ctl "policy auth=close" >/dev/null
check rejected-logged logged "sdwan net interface wan0.ulok0 AUTH REJECTED"
# CLOSE counts when taken and again when the timer handles the CLOSED state.
check closed wait_for 20 counter_is 0 closes -ge 2
srv_ctl "policy auth=accept opts=3,4:5" >/dev/null
check close-logged sh -c "dmesg | grep -q 'wan0.ulok0 recv CLOSE' && dmesg | grep -q 'wan0.ulok0 closed'"
# option 4 of length 5
check option-length-malformed wait_for 20 counter_is 0 tlverrs -ge 1
srv_ctl "policy opts=3,7:9:01" >/dev/null
# an unknown option whose length runs past the end of the packet
check option-crossing-end-malformed wait_for 20 counter_is 0 tlverrs -ge 2
srv_ctl "policy opts=3,4:6:7f000001,8" >/dev/null
# the netif's own address in 127/8
check loopback-address-malformed wait_for 20 counter_is 0 tlverrs -ge 3
check loopback-address-not-taken sh -c "[ \"\$($SDWANCTL netif-status ifname=wan0 idx=0 |
	sed -n 's/^my_ip=//p')\" != 127.0.0.1 ]"
check malformed-accepts-no-data counter_is 0 authoks -eq 0
# The attempt after the data timeout gets no answer (auth=once): on a slow
# kernel a poll may come seconds late, and a new session would already have
# replaced the record the timeout left.
srv_ctl "policy auth=once opts=3,4,5,6,8,9 keepalive=ignore" >/dev/null

# -- DATA, then silence ----------------------------------------------------------------------
check accepted-after-all wait_for 20 state_is 0 DATA
check data-timeout wait_for 25 counter_is 0 datatimeouts -ge 1
t_timeout=$(date +%s)
# The ports logged before and after the record is read: the unanswered
# attempts time out in turn and keep moving the port meanwhile.
ports_before=$(kmsg_since "$start_mark")
rec=$(sdw netif-status ifname=wan0 idx=0)
ports_log=$(kmsg_since "$start_mark")
check data-timeout-clears-session rec_has "$rec" token=0 session_id=0
check data-timeout-logged logged "sdwan net interface wan0.ulok0 data timeout"
# Nothing came after the accept: the timeout fired more than 10 s after it.
check data-timeout-after-10s test $((t_timeout - $(sed -n 's/^established_time=//p' <<<"$rec"))) -ge 11

# -- every attempt from the next port ----------------------------------------------------
check ports-step-by-one /usr/bin/python3 - "$ports_before" "$ports_log" "$rec" <<'PY'
import re, sys
def ports(log):
    return [int(p) for p in re.findall(r"wan0\.ulok0 INIT Port: 8700 \[<-- (\d+)\]", log)]
before, after = ports(sys.argv[1]), ports(sys.argv[2])
c = dict(l.split("=", 1) for l in sys.argv[3].split("\n") if "=" in l)
restarts = sum(int(c[k]) for k in ("authtimeouts", "authrejects", "tlverrs", "datatimeouts")) \
    + int(c["closes"]) // 2
print("ports", after, "before the record", len(before), "restarts", restarts,
      "my_port", c["my_port"])
ok = after[0] == 60001 and all(b == a + 1 for a, b in zip(after, after[1:]))
# Each restart moved the port and logs its INIT once its next timer run
# comes: the record's count lies between the two readings of the log.
ok = ok and int(c["my_port"]) == 60001 + restarts
ok = ok and len(before) - 1 <= restarts <= len(after)
sys.exit(not ok)
PY
check skbholds-zero rec_has "$(sdw net-status wandev=wan0)" skbholds=0
