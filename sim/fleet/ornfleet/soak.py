"""A long life of one access point, in device time under libfaketime.

The device runs its daemons as it would (ornmng, which replays its saved
configuration, and ornapd through its start wrapper), with the controller
(sacsim) and the cloud receiver on its LAN, and lives through churn at the
rates a site sees: stations joining and leaving every few seconds, wired
clients coming and going, a controller task every minute that changes and
saves configuration, the controller restarting every hour, the cloud
service down an hour a day, the LAN address changing once a day and a full
disk for ten minutes a day. Its resources are sampled every device hour.
"""
import collections
import functools
import os
import random
import re
import signal
import time

from . import agent, clock, device, fixture, paths, stats, world
from .report import slope
from ornsandbox import kernel  # noqa: E402
from ornsandbox.common import scaled  # noqa: E402
from orn_peers import control  # noqa: E402
from orn_peers.jsontail import JsonTail  # noqa: E402

HOUR, DAY = 3600, 86400
SAC_PORT = 5247
VERIFY = "orn-soak"
INDEX = 1
REPORT_KINDS = ("ap", "sta", "task", "ethclnt", "sdwnetif", "sdwacl")
CONFIG_TMPFS = "256k"

# Configuration changes the controller's tasks make, in turn: (name, command
# with {v}, values it picks from, how the value reads back: (kivorn show
# command, line pattern)).
CHANGES = [
    ("bss0.1-maxsta", "kivorn bss set ridx=0 widx=1 maxsta={v}", range(10, 121),
     ("kivorn bss show", r"^bidx=1 .*\bmaxsta=(\d+)\b")),
    ("radio1-txpwr", "kivorn radio set ridx=1 txpwr={v}", range(10, 24),
     ("kivorn radio show", r"^radio set ridx=1 .*\btxpwr=(\d+)\b")),
    ("sys-lanvlan", "kivorn sys set lanvlan={v}", range(1, 4000),
     ("kivorn sys show", r"^lanvlan=(\d+)$")),
    ("bss1.1-vlan", "kivorn bss set ridx=1 widx=1 vlan={v}", range(31, 100),
     ("kivorn bss show", r"^bidx=9 .*\bvlan=(\d+)\b")),
]


class Options:
    days = 7.0
    speed = 400
    # ornmng's own clock: its timers run on a fast clock too, but a slower
    # one, since it gives a client 500 ms to send its request: at 400 times
    # the host's pace that is a millisecond and a quarter, and even at 10
    # times a kivorn that a busy host puts aside for a moment misses it
    mng_speed = 2
    # a task's answer may wait this long in host seconds (a busy host may
    # hold the agent back for a moment, which the fast clock makes minutes)
    task_patience = 30
    hb = 10
    to = 6
    discovery = "stored"      # stored (sip in the settings), broadcast, auto
    save = True
    build = None
    work = None
    keep = False
    seed = 26


class Peer:
    """A peer process in the LAN with its JSON records."""

    def __init__(self, lan, argv, name, json_path):
        if os.path.exists(json_path):
            os.unlink(json_path)
        self.json = json_path
        self.proc = lan.spawn(argv + ["--json", json_path], f"{name}.log")
        self.tail = JsonTail(json_path)

    def started(self, timeout=20):
        deadline = time.monotonic() + scaled(timeout)
        recs = []
        while time.monotonic() < deadline:
            recs += self.tail.read()
            if any(r.get("kind") == "start" for r in recs):
                return recs
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        raise device.SetupError(f"{self.proc.args[-3]} did not start: "
                                + open(self.proc.log_path, errors="replace").read()[-800:])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=scaled(20))
            except Exception:
                self.proc.kill()
                self.proc.wait()
        recs = self.tail.read()
        try:
            os.unlink(self.json)
        except FileNotFoundError:
            pass
        return recs


class Soak:
    def __init__(self, opts, results):
        self.o = opts
        self.R = results
        self.build = opts.build
        self.work = opts.work
        self.rng = random.Random(opts.seed)
        self.lan = self.dev = None
        self.sac = self.cloud = None
        self.events = []             # (device time, text) of the run's faults
        self.problems = collections.defaultdict(list)
        self.samples = []
        self.hourly = collections.defaultdict(collections.Counter)
        self.tasks = []              # dicts: n, change, value, magic, sent, answer
        self.pending = None
        self.model = {}
        self.sac_n = 0
        self.cloud_n = 0
        self.rejoin = []             # device seconds from a controller's start to a report
        self.lan_moves = []          # device seconds from a LAN change to a report from it
        self.lan_changed_at = None
        self.sac_gave_up = 0
        self.last_sta = collections.deque(maxlen=64)

    # -- set-up ------------------------------------------------------------------

    def tree(self, dest, addr):
        # Every key the agent saves of its controller settings is there, as
        # on a device that has saved them once: its first save (a rejoin that
        # takes more than a heartbeat, any hour of a busy run) then rewrites
        # values, and the blocks it would keep for new keys are not taken for
        # a leak.
        sip = "0.0.0.0" if self.o.discovery == "broadcast" else "192.168.1.2"
        auto = "1" if self.o.discovery == "auto" else "0"
        crb = (f"vlan=0\n[sac]\nsip={sip}\nlip={addr}\nsvd={VERIFY}\ncloud=1\nmode=0\n"
               f"auto={auto}\n")
        # The controller restarts every hour, so a change shortly before a
        # restart would be rolled back, as it should on a device; the week
        # checks that every change lasts, so the rollback is off here (its
        # own tests are tests/integration/test_agent_rollback.py).
        fixture.make_tree(dest, INDEX, addr, crb_extra=crb,
                          ornapd_conf="CLOUD_REPORT_IP=192.168.1.2\n", rollback=0)
        # /etc/config on a small file system of its own, so that it can be
        # filled without touching the host's disk
        cfg = os.path.join(dest, "etc", "config")
        keep = {n: open(os.path.join(cfg, n), "rb").read() for n in os.listdir(cfg)}
        kernel.mount("soakcfg", cfg, "tmpfs", kernel.MS_NOSUID | kernel.MS_NODEV,
                     f"size={CONFIG_TMPFS},mode=0755")
        self.cfg_dir = cfg
        for n, data in keep.items():
            with open(os.path.join(cfg, n), "wb") as f:
                f.write(data)

    def env_extra(self):
        sbin = os.path.join(paths.FILES, "usr", "sbin")
        libexec = os.path.join(paths.FILES, "usr", "libexec", "orn")
        # The daemons live on the fast clock; the commands their tasks and
        # start wrappers run keep the host's, so that their own waits (the
        # seconds kivorn gives ornmng) stay what they are on a device and do
        # not shrink to the milliseconds a fast clock would make of them.
        return {"PATH": f"{os.path.join(self.build, 'bin')}:{sbin}:{libexec}:"
                        + os.environ.get("PATH", "/usr/sbin:/usr/bin:/sbin:/bin"),
                "FAKETIME_SKIP_CMDS": "kivorn"}

    def start_mng(self):
        # ornmng replays kiv.conf by itself on every start
        p = self.dev.spawn("ornmng", ["ornmng"], faketime=self.clock.faketime(self.o.mng_speed),
                           env_extra=self.env_extra(), alloc=("/tmp/alloc-ornmng", "ornmng"))
        deadline = time.monotonic() + scaled(20)
        while not self.dev.has_socket(".ornmng.sock"):
            if p.poll() is not None or time.monotonic() > deadline:
                raise device.SetupError("ornmng did not start: "
                                        + open(p.log_path, errors="replace").read()[-800:])
            time.sleep(0.02)
        return p

    def start_apd(self):
        argv = ["ornapd-run", "-d", "0", "-p", str(SAC_PORT), "-h", str(self.o.hb),
                "-t", str(self.o.to)]
        p = self.dev.spawn("ornapd", argv, faketime=self.clock.faketime(),
                           env_extra=self.env_extra(), alloc=("/tmp/alloc-ornapd", "ornapd"))
        deadline = time.monotonic() + scaled(20)
        while not self.dev.has_socket(".ornapd.sock"):
            if p.poll() is not None or time.monotonic() > deadline:
                raise device.SetupError("ornapd did not start: "
                                        + open(p.log_path, errors="replace").read()[-800:])
            time.sleep(0.02)
        return p

    def start_sac(self):
        self.sac_n += 1
        path = os.path.join(self.work, f"sacsim-{self.sac_n}.json")
        ctl = os.path.join(self.work, "sacsim.ctl")
        if os.path.exists(ctl):
            os.unlink(ctl)
        self.sac = Peer(self.lan, ["sacsim", "-q", "--listen", device.Lan.ADDR, "--port",
                                   str(SAC_PORT), "--verify", VERIFY, "--control", ctl],
                        "sacsim", path)
        self.sac.ctl = ctl
        self.sac.up_at = self.clock.now()
        self.sac.joined_at = None
        self.sac.heard = set()
        self.on_sac(self.sac.started())

    def start_cloud(self):
        self.cloud_n += 1
        self.cloud = Peer(self.lan, ["cloudrecv", "-q", "--listen", device.Lan.ADDR],
                          "cloudrecv", os.path.join(self.work, f"cloud-{self.cloud_n}.json"))
        self.on_cloud(self.cloud.started())

    def sac_send(self, *lines):
        try:
            return control.send(self.sac.ctl, *lines)
        except OSError as e:
            return [f"error {e}"]

    def setup(self):
        o = self.o
        kernel.unshare(kernel.CLONE_NEWNS)
        kernel.make_private_root()
        self.lan = device.Lan(self.build, os.path.join(self.work, "lan"))
        self.addr = "192.168.1.11"
        self.dev = device.Ap(self.build, os.path.join(self.work, "ap"), INDEX, self.lan,
                             self.addr, functools.partial(self.tree, addr=self.addr))
        self.dev.wait_ready()
        self.pool = [world.station(INDEX, k) for k in range(96)]
        self.wired_pool = [world.wired(INDEX, k) for k in range(8)]
        self.present = set(self.rng.sample(range(len(self.pool)), 40))
        self.wired_present = set(range(4))
        cmds = world.vap_cmds()
        for k in sorted(self.present):
            cmds += self.pool[k].add_cmds()
        for k in sorted(self.wired_present):
            cmds += self.wired_pool[k].add_cmds()
        self.dev.devsim(cmds)
        self.clock = clock.DeviceClock(o.speed)
        self.start_cloud()
        self.start_sac()
        self.mng = self.start_mng()
        self.apd = self.start_apd()

    # -- what the peers saw ----------------------------------------------------------

    def hour(self):
        return int(self.clock.now() // HOUR)

    def on_sac(self, recs):
        h = self.hour()
        for r in recs:
            kind = r.get("kind")
            if r.get("dir") == "rx":
                if r.get("errors"):
                    self.problems["malformed"].append(f"{kind}: {r['errors']}")
                self.hourly[h][f"rx.{kind}"] += 1
                if kind in REPORT_KINDS:
                    ip = r["src"].split(":")[0]
                    self.sac.heard.add(ip)
                    if self.sac.joined_at is None:
                        self.sac.joined_at = self.clock.now()
                    if self.lan_changed_at is not None and ip == self.addr:
                        self.lan_moves.append(self.clock.now() - self.lan_changed_at)
                        self.lan_changed_at = None
                if kind == "task" and self.pending and r.get("taskid") == self.pending["taskid"]:
                    self.answered(r.get("text", ""))
                if kind == "sta":
                    self.last_sta.append(r)
            elif r.get("kind") == "task_timeout":
                # sacsim waits three reports; a task's commands take the
                # host's milliseconds, which the fast clock makes seconds
                self.sac_gave_up += 1

    def on_cloud(self, recs):
        h = self.hour()
        for r in recs:
            if r.get("kind") == "cloudreport":
                self.hourly[h]["cloud"] += 1
                if r.get("errors"):
                    self.problems["cloud-malformed"].append(str(r["errors"]))

    # -- churn -------------------------------------------------------------------------

    def churn_stations(self, n):
        cmds = []
        for _ in range(n):
            absent = [k for k in range(len(self.pool)) if k not in self.present]
            if len(self.present) > 56 or (len(self.present) > 24 and self.rng.random() < 0.5):
                k = self.rng.choice(sorted(self.present))
                self.present.discard(k)
                cmds += self.pool[k].del_cmds()
            else:
                k = self.rng.choice(absent)
                self.present.add(k)
                cmds += self.pool[k].add_cmds()
        return cmds

    def churn_wired(self):
        k = self.rng.randrange(len(self.wired_pool))
        if k in self.wired_present:
            self.wired_present.discard(k)
            return self.wired_pool[k].del_cmds()
        self.wired_present.add(k)
        return self.wired_pool[k].add_cmds()

    # -- tasks ---------------------------------------------------------------------------

    def send_task(self):
        n = len(self.tasks)
        name, template, values, _ = CHANGES[n % len(CHANGES)]
        v = self.rng.choice(values)
        change = template.format(v=v)
        if self.o.save:
            cmd = f"{change}; a=$?; kivorn save; echo set=$a save=$?"
        else:
            cmd = f"{change}; echo set=$? save=-"
        magic = 100000 + n
        self.sac_send(f"magic {magic}")
        out = self.sac_send(f"task @{self.addr} {cmd}")
        m = re.search(r"taskid=(\d+)", " ".join(out))
        t = {"n": n, "change": name, "value": v, "magic": magic, "sent": self.clock.now(),
             "sent_real": time.time(),
             "taskid": int(m.group(1)) if m else None, "answer": None, "sac": self.sac_n}
        self.tasks.append(t)
        if t["taskid"] is None:
            self.problems["task-not-sent"].append(f"task {n}: {out}")
            return
        self.pending = t

    def answered(self, text):
        t, self.pending = self.pending, None
        t["answer"] = text.strip()
        t["answered"] = self.clock.now()
        m = re.search(r"set=(\d+) save=(\S+)", text)
        if not m:
            self.problems["task-answer"].append(f"task {t['n']}: {text!r}")
            return
        if m.group(1) == "0":
            self.model[t["change"]] = t["value"]
        else:
            self.problems["task-set-failed"].append(f"task {t['n']} {t['change']}: {text!r}")
        t["save"] = m.group(2)
        self.last_magic = t["magic"]

    # -- faults ------------------------------------------------------------------------

    def restart_sac(self):
        old = self.sac
        self.on_sac(old.stop())
        if old.joined_at is None:
            self.problems["no-rejoin"].append(
                f"controller #{self.sac_n} (up at {clock.DeviceClock.hms(old.up_at)}) never "
                "heard the access point")
        else:
            self.rejoin.append(old.joined_at - old.up_at)
        if self.pending:
            self.problems["task-unanswered"].append(
                f"task {self.pending['n']} pending when the controller restarted")
            self.pending = None
        self.start_sac()
        self.events.append((self.clock.now(), "controller restarted"))

    def fill_disk(self):
        fd = os.open(os.path.join(self.cfg_dir, ".fill"), os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while os.write(fd, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass  # full
        finally:
            os.close(fd)
        self.events.append((self.clock.now(), "disk full"))

    def free_disk(self):
        try:
            os.unlink(os.path.join(self.cfg_dir, ".fill"))
        except FileNotFoundError:
            pass
        self.events.append((self.clock.now(), "disk free"))

    def change_lan(self, day):
        old, new = self.addr, f"192.168.1.{21 + day % 200}"
        # as a new lease does it: the old address goes, the new one comes,
        # and the interface's hotplug event tells the agent
        res = self.dev.run(f"ip addr flush dev eth0 && ip addr add {new}/24 dev eth0 "
                           "&& orn-lan up eth0", env=self.dev.env(extra=self.env_extra(),
                                                                   interposer=False))
        if res.returncode != 0:
            self.problems["lan-change"].append(f"day {day + 1}: {res.stdout}{res.stderr}")
            return
        self.addr = new
        self.lan_changed_at = self.clock.now()
        self.events.append((self.clock.now(), f"LAN address {old} -> {new}"))

    # -- files and resources -------------------------------------------------------------

    CRB_LINE = re.compile(r"^(\[\w{0,3}\]|\w{1,7}=.{0,31})$")

    def check_files(self):
        crb = os.path.join(self.cfg_dir, "orncrb.ini")
        kiv = os.path.join(self.cfg_dir, "kiv.conf")
        self.file_checks += 1
        try:
            text = open(crb).read()
        except FileNotFoundError:
            text = ""
        lines = text.splitlines()
        if not text.endswith("\n") or "[lan]" not in lines or \
                not all(self.CRB_LINE.match(x) for x in lines):
            self.problems["orncrb.ini"].append(f"{clock.DeviceClock.hms(self.clock.now())}: "
                                               f"{text[:200]!r}")
        try:
            text = open(kiv).read()
        except FileNotFoundError:
            if self.kiv_seen:
                self.problems["kiv.conf"].append("missing")
            return
        self.kiv_seen = True
        lines = text.splitlines()
        if not text.endswith("\n") or len(lines) != self.kiv_lines and self.kiv_lines or \
                not all(x.split()[:2] in (["sys", "set"], ["radio", "set"], ["bss", "set"],
                                          ["flowlimit", "set"]) for x in lines):
            self.problems["kiv.conf"].append(f"{clock.DeviceClock.hms(self.clock.now())}: "
                                             f"{len(lines)} lines {text[-120:]!r}")
        self.kiv_lines = self.kiv_lines or len(lines)

    file_checks = 0
    kiv_seen = False
    kiv_lines = 0

    def sample(self, h):
        s = {"hour": h}
        for name, p in (("ornapd", self.apd), ("ornmng", self.mng)):
            s[f"{name}.dirty"] = stats.private_dirty_kib(p.pid)
            # a task's pipe or a socket being replaced comes and goes
            s[f"{name}.fds"] = min(stats.open_fds(p.pid) for _ in range(5)
                                   if time.sleep(0.005) is None)
            s[f"{name}.cpu"] = stats.cpu_seconds(p.pid)
            c = stats.alloc_counters(os.path.join(self.dev.tmp_host, f"alloc-{name}"))
            s[f"{name}.allocs"], s[f"{name}.frees"] = c
        s["sysv"], s["sysv.left"] = stats.sysv_segments(self.dev)
        s["syslog"] = len(self.dev.syslog_lines())
        s["stdout"] = sum(_lines(self.dev.daemons[n].log_path) for n in ("ornapd", "ornmng"))
        self.samples.append(s)

    # -- the run -------------------------------------------------------------------------

    def loop(self):
        o, R = self.o, self.R
        end = o.days * DAY
        next_sta = next_wired = 0.0
        next_task = 60.0
        next_sample = 0.0
        done = set()          # daily and hourly events already run: (kind, n)
        cloud_down = disk_full = False
        last_report = time.monotonic()
        R.say(f"{o.days:g} device days at {o.speed}x: about "
              f"{o.days * DAY / o.speed / 60:.1f} minutes")
        while True:
            now = self.clock.now()
            if now >= end:
                break
            h, day = int(now // HOUR), int(now // DAY)
            tod = now % DAY
            if not (self.apd.poll() is None and self.mng.poll() is None):
                who = "ornapd" if self.apd.poll() is not None else "ornmng"
                self.problems["daemon-died"].append(
                    f"{who} ended with {self.dev.daemons[who].returncode} at "
                    f"{clock.DeviceClock.hms(now)}")
                break
            cmds = []
            if now >= next_sta:
                n = int((now - next_sta) // 5) + 1
                cmds += self.churn_stations(n)
                next_sta += 5 * n
            if now >= next_wired:
                cmds += self.churn_wired()
                next_wired += 60
            if cmds:
                self.dev.devsim(cmds)
            # daily faults
            if tod >= 3 * HOUR and ("lan", day) not in done:
                done.add(("lan", day))
                self.change_lan(day)
            if 4 * HOUR <= tod < 4 * HOUR + 600 and not disk_full and ("disk", day) not in done:
                done.add(("disk", day))
                self.fill_disk()
                disk_full = True
            if disk_full and tod >= 4 * HOUR + 600:
                self.free_disk()
                disk_full = False
            if 12 * HOUR <= tod < 13 * HOUR and not cloud_down and ("cloud", day) not in done:
                done.add(("cloud", day))
                self.on_cloud(self.cloud.stop())
                cloud_down = True
                self.events.append((now, "cloud service down"))
            if cloud_down and tod >= 13 * HOUR:
                self.start_cloud()
                cloud_down = False
                self.events.append((now, "cloud service up"))
            # the controller restarts at half past every hour, a task's
            # answer in or given up
            if now % HOUR >= 1800 and ("sac", h) not in done and not self.pending:
                done.add(("sac", h))
                self.restart_sac()
            # a task a minute, while the controller hears the access point
            if self.pending and time.time() - self.pending["sent_real"] > \
                    scaled(o.task_patience):
                self.problems["task-unanswered"].append(
                    f"task {self.pending['n']} ({self.pending['change']}) sent at "
                    f"{clock.DeviceClock.hms(self.pending['sent'])}")
                self.pending = None
            if now >= next_task and not self.pending and self.addr in self.sac.heard \
                    and not (1680 <= now % HOUR < 1800 and ("sac", h) not in done):
                self.send_task()
                next_task = now + 60
            self.on_sac(self.sac.tail.read())
            if self.cloud.proc.poll() is None:
                self.on_cloud(self.cloud.tail.read())
            self.check_files()
            if now >= next_sample:
                self.sample(h)
                next_sample = (h + 1) * HOUR
            if time.monotonic() - last_report > 60:
                last_report = time.monotonic()
                R.say(f"{clock.DeviceClock.hms(now)}: {len(self.tasks)} tasks, "
                      f"{len(self.present)} stations, controller #{self.sac_n}")
            time.sleep(0.02)
        if disk_full:
            self.free_disk()
        if cloud_down:
            self.start_cloud()
        self.sample(self.hour())
        self.quiet_hour()

    def quiet_hour(self):
        """A device hour with the controller, the cloud service and the
        stations there but nothing changing and no task: the daemons' heap
        calls in it are their steady state's."""
        self.wait_task_answered(self.o.task_patience)
        t_end = self.clock.now() + HOUR
        before = {n: stats.alloc_counters(os.path.join(self.dev.tmp_host, f"alloc-{n}"))
                  for n in ("ornapd", "ornmng")}
        cloud = self.hourly_total("cloud")
        while self.clock.now() < t_end:
            self.on_sac(self.sac.tail.read())
            self.on_cloud(self.cloud.tail.read())
            self.check_files()
            time.sleep(0.05)
        self.quiet = {n: tuple(b - a for a, b in zip(before[n], stats.alloc_counters(
            os.path.join(self.dev.tmp_host, f"alloc-{n}")))) for n in before}
        self.quiet_cloud = self.hourly_total("cloud") - cloud

    def hourly_total(self, key):
        return sum(c[key] for c in self.hourly.values())

    def run(self):
        R = self.R
        os.makedirs(self.work, exist_ok=True)
        try:
            self.setup()
            self.loop()
            self.finish()
        except device.SetupError as e:
            R.fail("setup", str(e))
        finally:
            R.say("tearing down")
            for p in (self.sac, self.cloud):
                if p:
                    p.stop()
            if self.dev:
                self.dev.close()
            if self.lan:
                self.lan.close()
            if getattr(self, "cfg_dir", None):
                # the mount lives in this process's own namespace; detach it
                # so the work folder can go
                kernel._libc.umount2(os.fsencode(self.cfg_dir), 2)

    # -- the end -------------------------------------------------------------------------

    def show_value(self, cmd, pattern):
        res = self.dev.run(cmd)
        for line in res.stdout.splitlines():
            m = re.search(pattern, line)
            if m:
                return int(m.group(1))
        return None

    def config_now(self):
        return {name: self.show_value(*read) for name, _, _, read in CHANGES}

    def wait_task_answered(self, seconds):
        deadline = time.monotonic() + scaled(seconds)
        while self.pending and time.monotonic() < deadline:
            self.on_sac(self.sac.tail.read())
            time.sleep(0.02)

    def finish(self):
        R, o = self.R, self.o
        # the last change saved (the one before may have met the full disk)
        self.wait_task_answered(o.task_patience)
        if self.tasks and self.tasks[-1].get("save") not in ("0", "-"):
            self.wait_sac_heard(30)
            self.send_task()
            self.wait_task_answered(o.task_patience)
        time.sleep(3 * o.hb / o.speed + 0.2)
        self.on_sac(self.sac.tail.read())
        self.report_run()
        want = dict(self.model)
        got = self.config_now()
        R.check("config-kept-after-run", got == want, f"shown {got}, changed to {want}")
        # a restart of both daemons as the service manager does it
        self.dev.stop_daemon("ornapd")
        self.dev.stop_daemon("ornmng")
        self.mng = self.start_mng()
        deadline = time.monotonic() + scaled(20)
        got = None
        while time.monotonic() < deadline:
            got = self.config_now()
            if got == want:
                break
            time.sleep(0.2)
        R.check("config-kept-after-restart", got == want, f"shown {got}, saved {want}"
                + ("" if self.o.save else " (tasks did not save)"))
        self.apd = self.start_apd()
        heard_before = set(self.sac.heard)
        self.sac.heard = set()
        self.wait_sac_heard(60)
        d = agent.dump(self.dev)
        crb_ip = None
        if d:
            m = re.search(r"^\[lan\]@\d+\nip=([\d.]+)", d.text, re.M)
            crb_ip = m and m.group(1)
        magic = getattr(self, "last_magic", None)
        cfg = re.search(r"^cfg=(\d+)", d.text, re.M) if d else None
        R.check("agent-settings-kept-after-restart",
                d is not None and cfg and int(cfg.group(1)) == magic and crb_ip == self.addr
                and self.addr in self.sac.heard,
                f"magic {cfg and cfg.group(1)} (last task {magic}), LAN address {crb_ip} "
                f"(device {self.addr}), reporting again: {self.addr in self.sac.heard}")
        del heard_before

    def wait_sac_heard(self, seconds):
        deadline = time.monotonic() + scaled(seconds)
        while self.addr not in self.sac.heard and time.monotonic() < deadline:
            self.on_sac(self.sac.tail.read())
            time.sleep(0.05)

    def report_run(self):
        R, o = self.R, self.o
        P = self.problems
        died = P.get("daemon-died", [])
        R.check("daemons-stay-up", not died, "; ".join(died))
        sent = [t for t in self.tasks if t["taskid"] is not None]
        answered = [t for t in sent if t["answer"] is not None]
        unanswered = P.get("task-unanswered", []) + P.get("task-not-sent", [])
        R.check("every-task-answered", bool(sent) and len(answered) == len(sent)
                and not unanswered, f"{len(answered)} of {len(sent)} answered; "
                + "; ".join(unanswered[:3]))
        R.figure("tasks", len(sent), "tasks")
        if answered:
            R.figure("task_answer_heartbeats_max",
                     max(t["answered"] - t["sent"] for t in answered) / o.hb, "heartbeats")
        bad_save = [t for t in answered if o.save and t.get("save") != "0"
                    and not self._during(t, "disk full", "disk free")]
        R.check("saves-fail-only-on-full-disk", not bad_save and not P.get("task-set-failed"),
                "; ".join(f"task {t['n']} {t['answer']!r}" for t in bad_save[:3])
                + "; ".join(P.get("task-set-failed", [])[:2]))
        restarts = [e for e in self.events if e[1] == "controller restarted"]
        R.figure("controller_restarts", len(restarts), "restarts")
        R.check("rejoins-after-every-controller-restart", not P.get("no-rejoin") and
                len(self.rejoin) == len(restarts),
                f"{len(self.rejoin)} of {len(restarts)} rejoined; "
                + "; ".join(P.get("no-rejoin", [])[:2]))
        if self.rejoin:
            R.figure("rejoin_heartbeats_max", max(self.rejoin) / o.hb, "heartbeats")
        malformed = P.get("malformed", []) + P.get("cloud-malformed", [])
        R.check("reports-well-formed", not malformed, "; ".join(malformed[:3]))
        for name in ("orncrb.ini", "kiv.conf"):
            R.check(f"{name}-never-truncated", not P.get(name),
                    f"{len(P.get(name, []))} bad reads of {self.file_checks}: "
                    + "; ".join(P.get(name, [])[:2]))
        moves = [e for e in self.events if e[1].startswith("LAN address")]
        R.check("lan-address-followed", not P.get("lan-change") and self.addr in self.sac.heard
                and len(self.lan_moves) == len(moves),
                "; ".join(P.get("lan-change", [])) or f"{len(self.lan_moves)} of {len(moves)} "
                f"changes followed; reporting from {self.addr}: {self.addr in self.sac.heard}")
        if self.lan_moves:
            R.figure("lan_change_heartbeats_max", max(self.lan_moves) / o.hb, "heartbeats")
        self.report_hours()
        self.report_churn()
        self.report_resources()

    def _during(self, t, start, end):
        """True when task t (from its sending to its answer) met a period
        between an event start and its end."""
        t0, t1 = t["sent"], t.get("answered", t["sent"])
        since = None
        for when, what in self.events + [(float("inf"), end)]:
            if what == start and since is None:
                since = when
            elif what == end and since is not None:
                if since <= t1 and when >= t0:
                    return True
                since = None
        return False

    def report_hours(self):
        R = self.R
        hours = sorted(self.hourly)
        rows = []
        quiet = []
        for h in hours[1:-1]:
            c = self.hourly[h]
            rows.append([h, c["rx.ap"], c["rx.sta"], c["rx.ethclnt"], c["rx.task"], c["cloud"]])
            if not c["rx.ap"]:
                quiet.append(f"hour {h}")
        R.check("reports-every-hour", not quiet and rows, "no access point report in "
                + ", ".join(quiet[:6]))
        if rows:
            # a busy host holding the agent back for a second costs it 40
            # heartbeats of device time: a figure, not a case
            R.figure("heartbeats_per_hour_min", min(r[1] for r in rows), "heartbeats")
            R.figure("heartbeats_per_hour_median", sorted(r[1] for r in rows)[len(rows) // 2],
                     "heartbeats")
        down_hours = {int(when // HOUR) for when, what in self.events
                      if what == "cloud service down"}
        silent = [r[0] for r in rows if r[5] == 0 and r[0] not in down_hours]
        R.check("cloud-reports-resume-after-outage", not silent and rows,
                f"no cloud report in hours {silent[:6]}")

    def reported_stations(self):
        """The stations of the last full heartbeat's station frames (the
        frames of one heartbeat's pass arrive together, heartbeats apart)."""
        t_last = self.last_sta[-1]["t"]
        gap = 0.5 * self.o.hb / self.o.speed
        return {s["mac"] for r in self.last_sta if t_last - r["t"] < gap
                for v in r.get("vaps", []) for s in v.get("stations", [])}

    def report_churn(self):
        R = self.R
        # the last full heartbeat's station frames against what the driver
        # holds, once the reports have had a busy machine's time to catch up
        # with the last churn (the station sync, then the next heartbeat)
        want = {self.pool[k].mac for k in self.present}
        deadline = time.monotonic() + scaled(10)
        while time.monotonic() < deadline and not (self.last_sta
                                                   and self.reported_stations() == want):
            time.sleep(0.05)
            self.on_sac(self.sac.tail.read())
        if not self.last_sta:
            R.fail("reports-follow-churn", "no station report")
            return
        macs = self.reported_stations()
        R.check("reports-follow-churn", macs == want,
                f"{len(macs ^ want)} stations differ between the last report and the driver")

    def report_resources(self):
        R = self.R
        s = self.samples
        if len(s) < 3:
            R.skip("resources-flat", f"{len(s)} hourly samples")
            return
        if len(s) > 2 and s[-1]["hour"] == s[-2]["hour"]:
            s = s[:-1]   # the run's last moment, not a whole hour
        rows = []
        for a, b in zip(s, s[1:]):
            rows.append([b["hour"], b["ornapd.dirty"], b["ornmng.dirty"], b["ornapd.fds"],
                         b["ornmng.fds"], b["sysv"], b["sysv.left"],
                         b["ornapd.allocs"] - a["ornapd.allocs"],
                         (b["ornapd.allocs"] - b["ornapd.frees"])
                         - (a["ornapd.allocs"] - a["ornapd.frees"]),
                         b["ornmng.allocs"] - a["ornmng.allocs"],
                         (b["ornmng.allocs"] - b["ornmng.frees"])
                         - (a["ornmng.allocs"] - a["ornmng.frees"]),
                         b["syslog"] - a["syslog"], b["stdout"] - a["stdout"],
                         round(b["ornapd.cpu"] - a["ornapd.cpu"], 2),
                         round(b["ornmng.cpu"] - a["ornmng.cpu"], 2)])
        header = ["hour", "apd KiB", "mng KiB", "apd fds", "mng fds", "shm", "shm left",
                  "apd heap",
                  "apd live", "mng heap", "mng live", "syslog", "stdout", "apd cpu", "mng cpu"]
        steady = rows[1:] if len(rows) > 2 else rows
        xs = [r[0] / 24 for r in steady]
        slopes = ["per day"] + [round(slope(xs, [r[i] for r in steady]), 2)
                                for i in range(1, len(header))]
        R.table("resources per device hour (heap: calls in the hour; live: allocations "
                "not freed, change in the hour)", header, rows + [slopes])
        idx = {h: i for i, h in enumerate(header)}
        days = max(1e-9, (steady[-1][0] - steady[0][0]) / 24)

        def flat(name, col, allow):
            vals = [r[idx[col]] for r in steady]
            growth = slopes[idx[col]] * days
            ok = abs(growth) <= allow
            R.check(f"flat-{name}", ok, f"{col}: {vals[0]} -> {vals[-1]}, slope "
                    f"{slopes[idx[col]]}/day")
            R.figure(f"{name}.slope_per_day", slopes[idx[col]], "per day")
        flat("ornapd-private-dirty", "apd KiB", 8)
        flat("ornmng-private-dirty", "mng KiB", 8)
        flat("ornapd-fds", "apd fds", 0.5)
        flat("ornmng-fds", "mng fds", 0.5)
        flat("shm-segments-left", "shm left", 0.5)
        # a leak keeps blocks hour after hour; a first use of some path may
        # keep one or two for good
        for col, name in (("apd live", "ornapd"), ("mng live", "ornmng")):
            grew = [(r[0], r[idx[col]]) for r in steady if r[idx[col]] > 0]
            net = sum(r[idx[col]] for r in steady)
            late = sum(r[idx[col]] for r in steady[len(steady) // 2:])
            R.check(f"heap-steady-{name}", net <= 2 and late <= 0,
                    f"{net} blocks more taken than given back after the first hour, {late} "
                    f"in the second half; hours that kept blocks: {grew[:6]}")
        for col, name in (("apd heap", "ornapd"), ("mng heap", "ornmng")):
            R.figure(f"{name}.heap_calls_per_hour", max(r[idx[col]] for r in steady), "calls")
        logs = [r[idx["syslog"]] + r[idx["stdout"]] for r in steady]
        R.figure("log_lines_per_hour_max", max(logs), "lines")
        if getattr(self, "quiet", None):
            for name, (taken, given) in self.quiet.items():
                R.figure(f"{name}.heap_calls_quiet_hour", taken + given, "calls")
                R.check(f"no-heap-calls-in-steady-state-{name}", taken == 0 and given == 0,
                        f"{taken} blocks taken, {given} given back in a device hour without "
                        f"tasks or churn ({self.quiet_cloud} cloud reports sent in it)")
        R.check("log-lines-bounded", slopes[idx["syslog"]] * days <= max(logs) / 2 + 1 and
                slopes[idx["stdout"]] * days <= max(logs) / 2 + 1,
                f"syslog slope {slopes[idx['syslog']]}/day, stdout {slopes[idx['stdout']]}/day")
        R.figure("ornapd.private_dirty", steady[-1][idx["apd KiB"]], "KiB")
        R.figure("ornmng.private_dirty", steady[-1][idx["mng KiB"]], "KiB")


def _lines(path):
    try:
        with open(path, "rb") as f:
            return f.read().count(b"\n")
    except FileNotFoundError:
        return 0
