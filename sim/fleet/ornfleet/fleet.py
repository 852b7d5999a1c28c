"""The fleet run: N access points with a virtual controller, the same N
against sacsim, then many access points against sacsim at once.

Every access point is a complete device (ornmng with two radios, ornapd,
the platform simulator with its own stations and wired clients, its own
MACs and serial numbers) in a sandbox of its own on one LAN bridge. What a
case checks is read from the real daemons (their dumps and the virtual
controller's tables) and from a capture of the LAN port, decoded with the
test peers' codecs."""
import collections
import concurrent.futures
import functools
import os
import shutil
import signal
import time

from . import agent, capture, device, fixture, stats, traffic, world
from .report import median

VAC_INDEX = 0
VAC_ADDR = "192.168.1.1"
VAC_PORT = 8065
STATION_LIMIT = 1024        # the virtual controller's station records
AGE_S = 30                  # silence after which the controller ages a record out
VAC_TIMER_S = 5


def ap_addr(index):
    return f"192.168.1.{10 + index}"


class Options:
    aps = 16
    many = 100
    stations = 64
    wired = 4
    hb = 10
    to = 6
    kill = 4
    window = 6
    phases = ("vac", "sac", "many")
    scale = 1.0
    work = None
    build = None
    keep = False


class Fleet:
    def __init__(self, opts, results):
        self.o = opts
        self.R = results
        self.build = opts.build
        self.work = opts.work
        self.lan = None
        self.aps = []
        self.vac = None
        self.pool = concurrent.futures.ThreadPoolExecutor(max_workers=8)

    # -- helpers ---------------------------------------------------------------

    def hbs(self, n):
        """Seconds of n heartbeats, stretched by the machine's factor."""
        return n * self.o.hb * self.o.scale

    def wait(self, cond, seconds, interval=0.5):
        deadline = time.monotonic() + seconds
        while True:
            v = cond()
            if v or time.monotonic() > deadline:
                return v
            time.sleep(interval)

    def parallel(self, fn, items):
        return list(self.pool.map(fn, items))

    def start_lan(self):
        self.lan = device.Lan(self.build, os.path.join(self.work, "lan"))

    def make_devices(self, indexes, crb_extra="", light=False):
        """Device sandboxes for the indexes, started together."""
        devs = []
        for i in indexes:
            addr = VAC_ADDR if i == VAC_INDEX else ap_addr(i)
            tree = functools.partial(fixture.make_tree, index=i, addr=addr, crb_extra=crb_extra)
            devs.append(device.Ap(self.build, os.path.join(self.work, f"ap{i}"), i, self.lan,
                                  addr, tree))
        for d in devs:
            d.wait_ready()
            d.light = light
        return devs

    def populate(self, devs, n_sta, n_wired):
        def one(d):
            d.pop = world.Population(d.index, n_sta, n_wired)
            d.devsim(world.vap_cmds() + d.pop.add_cmds())
        self.parallel(one, devs)

    def start_ornmng(self, devs):
        for d in devs:
            d.spawn("ornmng", ["ornmng"])
        for d in devs:
            if not self.wait(lambda: d.has_socket(".ornmng.sock") or not d.alive("ornmng"),
                             20 * self.o.scale, 0.05) or not d.alive("ornmng"):
                raise device.SetupError(f"{d.name}: ornmng did not start: "
                                        + open(d.daemons['ornmng'].log_path).read()[-2000:])

    def agent_argv(self, port=VAC_PORT):
        return ["ornapd", "-d", "0", "-p", str(port), "-h", str(self.o.hb), "-t", str(self.o.to)]

    def start_agents(self, devs, port=VAC_PORT):
        for d in devs:
            d.spawn("ornapd", self.agent_argv(port))
        for d in devs:
            self.wait(lambda: d.has_socket(".ornapd.sock") or not d.alive("ornapd"),
                      20 * self.o.scale, 0.05)
            d.epochs = getattr(d, "epochs", [])
            d.epochs.append(traffic.Epoch(d.addr, d.daemons["ornapd"].t_start))

    def close_devices(self, devs):
        self.parallel(lambda d: d.close(), [d for d in devs if d])
        # a closed device's LAN port goes with its namespace, which the
        # kernel tears down a little later; its number is free after that
        names = {f"lan{d.index}" for d in devs if d}

        def ports_gone():
            res = self.lan.run(["ip", "-o", "link", "show"])
            return not any(line.split(":")[1].strip().split("@")[0] in names
                           for line in res.stdout.splitlines() if ":" in line)
        self.wait(ports_gone, 30 * self.o.scale, 0.1)

    def wait_joined(self, devs, seconds):
        """Polls every agent until it runs with its controller; returns
        {dev: heartbeats at the first dump in RUN}."""
        joined = {}
        deadline = time.monotonic() + seconds
        while len(joined) < len(devs) and time.monotonic() < deadline:
            for d in devs:
                if d in joined:
                    continue
                dp = agent.dump(d)
                if dp and dp.state == "RUN":
                    joined[d] = dp.hb
            time.sleep(0.3)
        return joined

    def final_dumps(self, devs):
        """Each agent's dump, whose counters the capture is compared with (an
        agent that sent a frame while its dump was taken is left out)."""
        for d in devs:
            d.epochs[-1].dump = agent.dump(d)

    # -- the virtual controller ----------------------------------------------------

    def start_vac(self):
        p = self.vac.spawn("ornapd", ["ornapd", "-v", "1", "-d", "0", "-p", "5247",
                                      "-h", str(self.o.hb), "-t", str(self.o.to)])
        ok = self.wait(lambda: self.vac.has_socket(".ornapd.sock") or p.poll() is not None,
                       20 * self.o.scale, 0.05)
        if not ok or p.poll() is not None:
            raise device.SetupError("the virtual controller did not start: "
                                    + open(p.log_path, errors="replace").read()[-2000:])
        return p

    def expected_stations(self, devs):
        return {s.mac: s for d in devs for s in d.pop.all()}

    def check_stations(self, devs, case):
        """The controller's station table against the union of the simulated
        stations: every record right, as many as the table holds."""
        R = self.R
        union = self.expected_stations(devs)
        want = min(len(union), STATION_LIMIT)
        online = agent.vac_online(self.vac) or {}
        by_apid = {r["apid"]: r["devip"] for r in online.values()}
        ip_of = {d.addr: d for d in devs}

        def table():
            # the records come in station reports, the controller's counts
            # with an access point's own report: both settle within a few
            # heartbeats
            rows = agent.vac_table(self.vac, "sta", "all") or []
            if len(rows) < want or self.count_mismatches(rows, agent.vac_online(self.vac) or {}):
                return None
            return rows
        rows = self.wait(table, self.hbs(6)) or agent.vac_table(self.vac, "sta", "all") or []
        wrong = []
        seen = set()
        for r in rows:
            s = union.get(r["mac"])
            dev = ip_of.get(by_apid.get(r["apid"]))
            if s is None or dev is None or dev.index != s.ap:
                wrong.append(f"{r['mac']} at apid {r['apid']}: no such station there")
                continue
            if r["mac"] in seen:
                wrong.append(f"{r['mac']} twice")
            seen.add(r["mac"])
            if r["ip"] != s.ip:
                wrong.append(f"{r['mac']} ip {r['ip']}, simulated {s.ip}")
            if s.wired:
                if r["ssid"] != "eth":
                    wrong.append(f"{r['mac']} wired client shown as {r['ssid']}")
            elif (int(r["ridx"]), int(r["widx"]), int(r["rssi"]), int(r["txrate"]),
                  int(r["rxrate"])) != (s.ridx, s.widx, s.rssi, s.txrate, s.rxrate):
                wrong.append(f"{r['mac']} ridx/widx/rssi/rates {r['ridx']}/{r['widx']}/"
                             f"{r['rssi']}/{r['txrate']}/{r['rxrate']}, simulated "
                             f"{s.ridx}/{s.widx}/{s.rssi}/{s.txrate}/{s.rxrate}")
        counts = self.count_mismatches(rows, agent.vac_online(self.vac) or {})
        R.check(f"{case}/stations-match-simulation", not wrong and len(rows) == want,
                f"{len(rows)} records, {want} expected; " + "; ".join(wrong[:5]))
        if len(union) > STATION_LIMIT:
            R.check(f"{case}/station-table-full-then-refused", len(rows) == STATION_LIMIT,
                    f"{len(rows)} records for {len(union)} stations")
        else:
            R.skip(f"{case}/station-table-full-then-refused",
                   f"{len(union)} stations fit the {STATION_LIMIT} records")
        R.check(f"{case}/station-counts", not counts, "; ".join(counts[:5]))
        return rows

    def count_mismatches(self, rows, online):
        """The controller's own counts (stations per access point, radio and
        VAP) against the records it holds."""
        per_ap, per_radio, per_vap = collections.Counter(), collections.Counter(), \
            collections.Counter()
        for r in rows:
            per_ap[r["apid"]] += 1
            if r["ssid"] != "eth":
                per_radio[(r["apid"], r["ridx"])] += 1
                per_vap[(r["apid"], r["ridx"], r["widx"])] += 1
        bad = [f"apid {r['apid']}: stanum {r['stanum']}, {per_ap[r['apid']]} records"
               for r in online.values() if int(r["stanum"]) != per_ap[r["apid"]]]
        for r in agent.vac_table(self.vac, "radio") or []:
            if int(r["stacnt"]) != per_radio[(r["apid"], r["ridx"])]:
                bad.append(f"apid {r['apid']} radio {r['ridx']}: stacnt {r['stacnt']}, "
                           f"{per_radio[(r['apid'], r['ridx'])]} records")
        for v in agent.vac_table(self.vac, "vap") or []:
            key = (v["apid"], v["ridx"], v["widx"])
            if int(v["stanum"]) != per_vap[key]:
                bad.append(f"apid {key[0]} vap {key[1]}.{key[2]}: stanum {v['stanum']}, "
                           f"{per_vap[key]} records")
        return bad

    def check_radios_vaps(self, devs, case):
        online = agent.vac_online(self.vac) or {}
        apids = {online[d.addr]["apid"]: d for d in devs if d.addr in online}
        radios = collections.defaultdict(list)
        for r in agent.vac_table(self.vac, "radio") or []:
            radios[r["apid"]].append((int(r["ridx"]), int(r["chan"])))
        vaps = collections.defaultdict(set)
        for v in agent.vac_table(self.vac, "vap") or []:
            vaps[v["apid"]].add((int(v["ridx"]), int(v["widx"]), v["ssid"]))
        want_vaps = {(radio, wlanid, ssid) for _, radio, wlanid, _, ssid, *_ in fixture.VAPS}
        bad = [f"apid {a}: radios {sorted(radios[a])}, vaps {sorted(vaps[a])}"
               for a in apids if sorted(radios[a]) != [(0, 6), (1, 36)]
               or vaps[a] != want_vaps]
        self.R.check(f"{case}/radios-and-vaps", len(apids) == len(devs) and not bad,
                     f"{len(apids)} of {len(devs)} known; " + "; ".join(bad[:3]))

    def phase_vac(self):
        R, o = self.R, self.o
        case = "vac"
        R.say(f"virtual controller and {o.aps} access points, {o.stations} stations and "
              f"{o.wired} wired clients each, heartbeat {o.hb} s")
        t = time.monotonic()
        devs = self.make_devices([VAC_INDEX] + list(range(1, o.aps + 1)), "[sac]\nauto=1\n")
        self.vac, self.aps = devs[0], devs[1:]
        self.populate(devs, o.stations, o.wired)
        self.start_ornmng(devs)
        R.say(f"{len(devs)} devices up with ornmng in {time.monotonic() - t:.1f} s")
        cap = capture.Capture(self.lan, f"lan{VAC_INDEX}",
                              os.path.join(self.work, "vac.pcap"), f"udp port {VAC_PORT}")
        ledger = traffic.Ledger(VAC_ADDR, VAC_PORT)
        udp0 = stats.udp_counters(self.vac)
        vac_proc = self.start_vac()
        self.start_agents(self.aps)

        joined = self.wait_joined(self.aps, self.hbs(4) + 20 * o.scale)
        online = self.wait(lambda: (lambda on: on if on is not None and all(
            d.addr in on for d in self.aps) else None)(agent.vac_online(self.vac)),
            self.hbs(2)) or agent.vac_online(self.vac) or {}
        missing = [d.addr for d in self.aps if d not in joined or d.addr not in online]
        R.check(f"{case}/all-joined", not missing, f"not joined: {missing}")
        if joined:
            hbs = list(joined.values())
            R.figure(f"{case}.join_heartbeats_max", max(hbs), "heartbeats")
            R.say(f"joined after {min(hbs)} to {max(hbs)} heartbeats (median {median(hbs)})")
        wrong_id = []
        for d in self.aps:
            r = online.get(d.addr)
            if r is None:
                continue
            sn, rn = fixture.serials(d.index)
            mac = open(d.host_path("/sys/class/net/eth0/address")).read().strip()
            if (r["devtype"], r["version"], r["devsn"], r["devrn"]) != \
                    (fixture.PRODUCT, fixture.VERSION, sn, rn):
                wrong_id.append(f"{d.addr}: {r['devtype']} {r['version']} {r['devsn']}")
            d.mac = mac
        macs = [r["devmac"] for r in online.values()]
        R.check(f"{case}/identities", not wrong_id and len(set(macs)) == len(macs),
                "; ".join(wrong_id[:4]) or f"MACs not distinct: {macs}")

        self.check_radios_vaps(self.aps, case)
        self.check_stations(self.aps, case)

        # steady state: what the controller costs
        window = self.hbs(o.window) / o.scale
        pid = vac_proc.pid
        c0, w0 = stats.cpu_seconds(pid), time.time()
        time.sleep(window)
        c1, w1 = stats.cpu_seconds(pid), time.time()
        R.figure(f"{case}.controller_cpu_seconds_per_minute", (c1 - c0) * 60 / (w1 - w0),
                 "s/min")
        R.figure(f"{case}.controller_private_dirty", stats.private_dirty_kib(pid), "KiB")
        R.figure(f"{case}.controller_cpu_seconds_since_start", c1, "s")
        mem = [stats.private_dirty_kib(d.daemons["ornapd"].pid)
               + stats.private_dirty_kib(d.daemons["ornmng"].pid) for d in self.aps]
        R.figure(f"{case}.memory_per_ap", sum(mem) / len(mem), "KiB")
        R.figure(f"{case}.ornapd_private_dirty", median(
            [stats.private_dirty_kib(d.daemons["ornapd"].pid) for d in self.aps]), "KiB")
        R.figure(f"{case}.ornmng_private_dirty", median(
            [stats.private_dirty_kib(d.daemons["ornmng"].pid) for d in self.aps]), "KiB")
        steady = (w0, w1)

        self.vac_task(case)
        self.vac_kill_restart(case, ledger)
        vac_proc = self.vac_restart(case, ledger)

        self.final_dumps(self.aps)
        time.sleep(1)
        grams = cap.stop()
        in_w = [g for g in grams if steady[0] <= g.ts <= steady[1]]
        R.figure(f"{case}.datagrams_in_per_s",
                 sum(1 for g in in_w if g.dport == VAC_PORT) / (steady[1] - steady[0]), "1/s")
        R.figure(f"{case}.datagrams_out_per_s",
                 sum(1 for g in in_w if g.sport == VAC_PORT) / (steady[1] - steady[0]), "1/s")
        self.account(case, grams, ledger, refused=lambda d: d.decoded()["type"] == 10,
                     udp=(self.vac, udp0))
        for d in self.aps:
            d.stop_daemon("ornapd")
        self.vac.stop_daemon("ornapd")

    def vac_task(self, case):
        R = self.R
        online = agent.vac_online(self.vac) or {}
        apids = {online[d.addr]["apid"]: d for d in self.aps if d.addr in online}
        res = self.vac.ctl("vac", "cmd", ",-1", "kivorn sys show | grep ^SN=")
        if res.returncode != 0:
            R.fail(f"{case}/task-to-all-answered", f"ornapctl vac cmd: {res.stderr}")
            return

        def answered():
            rows = agent.vac_table(self.vac, "task") or []
            done = {r["apid"]: r for r in rows if r["state"] in ("3", "4", "5")}
            return done if len(done) >= len(apids) else None
        done = self.wait(answered, self.hbs(3)) or {
            r["apid"]: r for r in agent.vac_table(self.vac, "task") or []}
        bad = []
        for apid, d in apids.items():
            r = done.get(apid)
            sn, _ = fixture.serials(d.index)
            if r is None or f"SN={sn}" not in r.get("reply", ""):
                bad.append(f"apid {apid} ({d.addr}): {r}")
        R.check(f"{case}/task-to-all-answered", not bad and len(apids) == len(self.aps),
                f"{len(apids) - len(bad)} of {len(self.aps)} answered; " + "; ".join(bad[:3]))

    def vac_kill_restart(self, case, ledger):
        """Some agents killed: aged out on time, their stations with them,
        the others untouched; started again: back with the same number."""
        R, o = self.R, self.o
        k = o.kill if len(self.aps) >= 2 * o.kill else max(1, len(self.aps) // 2)
        victims, others = self.aps[:k], self.aps[k:]
        before = agent.vac_online(self.vac) or {}
        for d in victims:
            d.epochs[-1].dump = agent.dump(d)
            d.stop_daemon("ornapd", signal.SIGKILL)
        ltime = {d.addr: int(before[d.addr]["ltime"]) for d in victims if d.addr in before}
        apid = {d.addr: before[d.addr]["apid"] for d in victims if d.addr in before}
        # gone_at: when a poll that found the record offline ended (it went
        # before); still_at: when the last poll that found it online began
        # (it went after). On a busy host a poll itself takes seconds, so
        # lateness is judged by still_at and earliness by gone_at.
        gone_at, still_at, dropped = {}, {}, []
        deadline = time.monotonic() + (AGE_S + 3 * VAC_TIMER_S) * o.scale + o.hb
        while len(gone_at) < len(victims) and time.monotonic() < deadline:
            asked = time.time()
            off = agent.vac_offline(self.vac) or {}
            on = agent.vac_online(self.vac) or {}
            now = time.time()
            for d in victims:
                if d.addr in off and d.addr not in gone_at:
                    gone_at[d.addr] = now
                elif d.addr not in gone_at:
                    still_at[d.addr] = asked
            dropped += [d.addr for d in others if d.addr not in on and d.addr not in dropped]
            time.sleep(0.5)
        # the controller's timer runs every VAC_TIMER_S and keeps the last
        # message's time in whole seconds (up to one more); the rest is the
        # timer's own lateness on a busy host
        slack = VAC_TIMER_S + 1 + 2 * o.scale
        late = {ip: round(gone_at[ip] - ltime[ip], 1) for ip in gone_at
                if gone_at[ip] - ltime[ip] <= AGE_S
                or still_at.get(ip, ltime[ip]) - ltime[ip] > AGE_S + slack}
        R.check(f"{case}/killed-aged-out-on-time", len(gone_at) == len(victims) and not late,
                f"offline {len(gone_at)} of {len(victims)}; seconds after the last "
                f"message: {late}")
        if gone_at:
            R.figure(f"{case}.ageout_seconds_max",
                     max(gone_at[ip] - ltime[ip] for ip in gone_at), "s")
        R.check(f"{case}/others-stay-online", not dropped, f"went offline: {dropped}")
        stas = agent.vac_table(self.vac, "sta", "all") or []
        left = [s["mac"] for s in stas if s["apid"] in apid.values()]
        R.check(f"{case}/killed-stations-aged-out", not left,
                f"{len(left)} stations of the killed access points remain")

        t = time.time()
        self.start_agents(victims)
        back = self.wait(lambda: (lambda on: on if all(d.addr in on for d in victims)
                                  else None)(agent.vac_online(self.vac) or {}), self.hbs(3))
        wrong = [ip for ip in apid if back and back[ip]["apid"] != apid[ip]]
        R.check(f"{case}/restarted-back", bool(back) and not wrong,
                f"back: {sorted(back or [])}; another apid: {wrong}")
        if back:
            R.figure(f"{case}.restart_back_seconds", time.time() - t, "s")
        self.check_stations(self.aps, f"{case}/after-restart")

    def vac_restart(self, case, ledger):
        """The controller restarted: every access point is back in its new
        tables, none of them lost its controller on the way."""
        R = self.R
        before = {d: agent.dump(d) for d in self.aps}
        t0 = time.time()
        self.vac.stop_daemon("ornapd")
        p = self.start_vac()
        ledger.controller_down(t0, time.time())
        on = self.wait(lambda: (lambda x: x if all(d.addr in x for d in self.aps)
                                else None)(agent.vac_online(self.vac) or {}), self.hbs(3))
        R.check(f"{case}/controller-restart-all-rejoin", bool(on),
                f"back: {len(on or {})} of {len(self.aps)}")
        if on:
            R.figure(f"{case}.controller_restart_rejoin_seconds", time.time() - t0, "s")
        lost = [d.addr for d in self.aps
                if (agent.dump(d) or before[d]).discnt != before[d].discnt]
        R.check(f"{case}/controller-restart-not-lost", not lost,
                f"declared the controller lost: {lost}")
        self.check_stations(self.aps, f"{case}/after-controller-restart")
        return p

    def account(self, case, grams, ledger, refused=None, udp=None):
        """udp: (node of the controller, its UDP counters at the start)."""
        R = self.R
        epochs = [e for d in self.aps for e in d.epochs]
        st, problems, ambiguous = ledger.account(grams, epochs, refused)
        if udp:
            now = stats.udp_counters(udp[0])
            drops = now.get("RcvbufErrors", 0) - udp[1].get("RcvbufErrors", 0)
            R.say(f"{case}: the controller's host dropped {drops} datagrams for want of "
                  "socket buffer room")
        R.table(f"{case}: controller traffic per report kind", traffic.Ledger.HEADER,
                traffic.Ledger.rows(st))
        counted = [p for p in problems if "on the wire" in p]
        malformed = [p for p in problems if "malformed" in p]
        lost = sum(st[t]["lost"] for t in st)
        R.check(f"{case}/every-frame-on-the-wire", not counted, "; ".join(counted[:4]))
        R.check(f"{case}/no-frame-malformed", not malformed, "; ".join(malformed[:4]))
        R.check(f"{case}/every-frame-answered", lost == 0,
                f"{lost} frames got no answer while the controller ran: "
                + ", ".join(f"{traffic.agent.TYPE_KINDS[t]} {st[t]['lost']}"
                            for t in st if st[t]["lost"]))
        if ambiguous:
            R.say(f"{case}: counters of {len(ambiguous)} agents read while a frame was "
                  "in flight, not compared")

    # -- sacsim ------------------------------------------------------------------

    def start_sacsim(self, name):
        jpath = os.path.join(self.work, f"{name}.json")
        ctl = os.path.join(self.work, f"{name}.ctl")
        for p in (jpath, ctl):
            if os.path.exists(p):
                os.unlink(p)
        p = self.lan.spawn(["sacsim", "-q", "--listen", device.Lan.ADDR, "--port",
                            str(VAC_PORT), "--json", jpath, "--control", ctl], f"{name}.log")
        self.wait(lambda: os.path.exists(ctl) or p.poll() is not None, 20 * self.o.scale, 0.05)
        if p.poll() is not None:
            raise device.SetupError("sacsim did not start: " + open(p.log_path).read())
        p.ctl = ctl
        return p

    def sacsim_send(self, p, *lines):
        res = self.lan.run(["sacsim", "--send", p.ctl, *lines])
        return res.stdout.splitlines()

    def sac_task(self, case, p, devs):
        R = self.R
        for d in devs:
            self.sacsim_send(p, f"task @{d.addr} kivorn sys show | grep ^SN=")

        def answers():
            got = {}
            for g in capture.read_pcap(self.cap.path):
                if g.dport == VAC_PORT and g.dst == device.Lan.ADDR:
                    r = g.decoded()
                    if r.get("kind") == "task":
                        got[g.src] = r.get("text", "")
            return got if len(got) >= len(devs) else None
        got = self.wait(answers, self.hbs(3)) or {}
        bad = [d.addr for d in devs
               if f"SN={fixture.serials(d.index)[0]}" not in got.get(d.addr, "")]
        R.check(f"{case}/task-to-all-answered", not bad,
                f"{len(devs) - len(bad)} of {len(devs)} answered; missing {bad[:5]}")

    def phase_sac(self):
        """The same access points, their controller now sacsim."""
        R, o = self.R, self.o
        case = "sac"
        if not self.aps:
            R.skip(f"{case}/all-joined", "no access points from the first run")
            return
        R.say(f"the same {len(self.aps)} access points against sacsim")
        self.cap = capture.Capture(self.lan, "br0", os.path.join(self.work, "sac.pcap"),
                                   f"udp port {VAC_PORT}")
        ledger = traffic.Ledger(device.Lan.ADDR, VAC_PORT)
        udp0 = stats.udp_counters(self.lan)
        sac = self.start_sacsim("sacsim")
        for d in self.aps:
            d.epochs = []
        self.start_agents(self.aps)
        joined = self.wait_joined(self.aps, self.hbs(4) + 20 * o.scale)
        missing = [d.addr for d in self.aps if d not in joined]
        R.check(f"{case}/all-joined", not missing, f"not joined: {missing}")
        if joined:
            R.figure(f"{case}.join_heartbeats_max", max(joined.values()), "heartbeats")
        time.sleep(self.hbs(3) / o.scale)
        self.sac_task(case, sac, self.aps)
        before = {d: agent.dump(d) for d in self.aps}
        t0 = time.time()
        sac.send_signal(signal.SIGTERM)
        sac.wait(timeout=10 * o.scale)
        sac = self.start_sacsim("sacsim2")
        ledger.controller_down(t0, time.time())
        t1 = time.time()

        def reporting():
            """The access points heard by the new controller and answered."""
            grams = [g for g in capture.read_pcap(self.cap.path) if g.ts > t1]
            heard = {g.src for g in grams if g.dport == VAC_PORT}
            answered = {g.dst for g in grams if g.sport == VAC_PORT}
            return [d.addr for d in self.aps if d.addr in heard and d.addr in answered]
        back = self.wait(lambda: (lambda b: b if len(b) == len(self.aps) else None)(
            reporting()), self.hbs(2)) or reporting()
        R.check(f"{case}/controller-restart-all-rejoin", len(back) == len(self.aps),
                f"{len(back)} of {len(self.aps)} reporting to the new controller")
        lost = [d.addr for d in self.aps
                if (agent.dump(d) or before[d]).discnt != before[d].discnt]
        R.check(f"{case}/controller-restart-not-lost", not lost,
                f"declared the controller lost: {lost}")
        self.final_dumps(self.aps)
        time.sleep(1)
        grams = self.cap.stop()
        self.account(case, grams, ledger, udp=(self.lan, udp0))
        for d in self.aps:
            d.stop_daemon("ornapd")
        sac.send_signal(signal.SIGTERM)
        sac.wait(timeout=10 * o.scale)

    def phase_many(self):
        """Many access points at once against sacsim: lighter devices (the
        agent and the simulator, a few stations), all started together."""
        R, o = self.R, self.o
        case = "many"
        n = o.many
        if self.aps or self.vac:
            self.close_devices(self.aps + [self.vac])
            self.aps, self.vac = [], None
        R.say(f"{n} access points against sacsim, started at once")
        t = time.monotonic()
        devs = self.make_devices(range(1, n + 1), light=True)
        self.populate(devs, 4, 1)
        R.say(f"{n} devices up in {time.monotonic() - t:.1f} s")
        self.aps = devs
        self.cap = capture.Capture(self.lan, "br0", os.path.join(self.work, "many.pcap"),
                                   f"udp port {VAC_PORT}")
        ledger = traffic.Ledger(device.Lan.ADDR, VAC_PORT)
        udp0 = stats.udp_counters(self.lan)
        sac = self.start_sacsim("sacsim-many")
        t0 = time.time()
        self.start_agents(devs)
        joined = self.wait_joined(devs, self.hbs(6) + 30 * o.scale)
        t_join = time.time()
        missing = [d.addr for d in devs if d not in joined]
        R.check(f"{case}/all-joined", not missing, f"{len(missing)} not joined: {missing[:8]}")
        grams = capture.read_pcap(self.cap.path)
        disreq = [g for g in grams if g.decoded().get("kind") == "disreq"]
        last_join = [g.ts for g in capture.read_pcap(self.cap.path)
                     if g.decoded().get("kind") == "joinresp"]
        if joined:
            R.figure(f"{case}.join_heartbeats_max", max(joined.values()), "heartbeats")
            settle = (max(last_join) if last_join else t_join) - t0
            R.figure(f"{case}.discovery_settle_seconds", settle, "s")
        R.figure(f"{case}.discovery_broadcasts", len(disreq), "datagrams")
        R.check(f"{case}/one-broadcast-each", len(disreq) == n,
                f"{len(disreq)} discovery broadcasts for {n} access points")
        time.sleep(self.hbs(3) / o.scale)
        mem = [stats.private_dirty_kib(d.daemons["ornapd"].pid) for d in devs
               if d.alive("ornapd")]
        if mem:
            R.figure(f"{case}.ornapd_private_dirty", median(mem), "KiB")
        R.figure(f"{case}.controller_cpu_seconds", stats.cpu_seconds(sac.pid), "s")
        self.final_dumps(devs)
        time.sleep(1)
        grams = self.cap.stop()
        self.account(case, grams, ledger, udp=(self.lan, udp0))
        sac.send_signal(signal.SIGTERM)
        sac.wait(timeout=10 * o.scale)

    # -- the run -------------------------------------------------------------------

    def run(self):
        R = self.R
        os.makedirs(self.work, exist_ok=True)
        try:
            self.start_lan()
            phases = {"vac": self.phase_vac, "sac": self.phase_sac, "many": self.phase_many}
            for name in self.o.phases:
                try:
                    phases[name]()
                except device.SetupError as e:
                    R.fail(f"{name}/setup", str(e))
        finally:
            R.say("tearing down")
            self.close_devices(self.aps + ([self.vac] if self.vac else []))
            if self.lan:
                self.lan.close()
            self.pool.shutdown()
            if not self.o.keep:
                shutil.rmtree(self.work, ignore_errors=True)
