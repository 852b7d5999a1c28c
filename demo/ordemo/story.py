"""The demo's story: a simulated access point (ornmng, ornapd, the platform
simulator) meets sacsim on its LAN, joins, reports, runs a task that changes
an SSID, and the next report shows the change. Every step is read from what
sacsim decoded (its JSON records), never from log text."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from . import narrate, world
from .sandbox import Sandbox, SandboxError

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "sim", "peers"))
from orn_peers.jsontail import JsonTail  # noqa: E402

PORT = 5247
HEARTBEAT = 2  # seconds between the agent's reports
AP_ADDR, PEER_ADDR = "192.168.1.1", "192.168.1.2"
VERIFY = "orn-demo"  # the device's verification string (demo/fixture crb)

# step -> (what the summary calls it, hint when it does not happen)
STEPS = [
    ("discovery", "discovery request broadcast", "the agent sent no discovery request "
     "(does it know its LAN address?)"),
    ("found", "controller found", "the access point sent no join request"),
    ("join", "joined", "no join was accepted"),
    ("ap", "access point report", "no access point report arrived"),
    ("sta", "station report", "no station report arrived"),
    ("ethclnt", "wired-client report", "no wired-client report arrived"),
    ("sdwnetif", "SD-WAN interface report", "no SD-WAN interface report arrived"),
    ("task_sent", "task sent", "sacsim did not send the task"),
    ("task_answer", "task answered OK", "the task's answer did not come back"),
    ("ssid", "new SSID in the next report", "no access point report showed the new SSID"),
    ("late_sta", "a station that joins is reported", "no station report showed the new "
     "station"),
]


class StepFailed(Exception):
    pass


class Demo:
    def __init__(self, opts, src, build):
        self.o = opts
        self.src, self.build = src, build
        self.scale = float(os.environ.get("ORN_TIME_SCALE", "1"))
        self.json_dir = os.path.abspath(opts.json_dir or os.path.join(build, "demo"))
        self.json = os.path.join(self.json_dir, "sacsim.json")
        self.ctl = os.path.join(self.json_dir, "sacsim.ctl")
        self.t0 = time.monotonic()
        self.done = {}  # step -> seconds since start
        self.counts = {}
        self.faults = []
        self.taskid = None  # the demo's own task
        self.events = []  # (heartbeat, action) still to do

    # -- output ---------------------------------------------------------------

    def say(self, text, detail=False):
        if detail and not self.o.verbose:
            return
        t = time.monotonic() - self.t0
        for line in text.split("\n"):
            sys.stdout.write(f"[{t:5.1f}s] {line}\n")
        sys.stdout.flush()

    def device(self, cmd, what=None, shown=None):
        """A command on the device; its failure ends the demo."""
        for line in shown or [cmd]:
            self.say(f"device$ {line}", detail=True)
        res = self.sb.run(cmd)
        if res.returncode != 0:
            raise StepFailed(f"{what or cmd} failed on the device (exit {res.returncode}): "
                             f"{(res.stderr or res.stdout).strip()}")
        return res.stdout

    # -- set-up ---------------------------------------------------------------

    def prepare_dir(self):
        if os.path.isdir(self.json_dir):
            for name in os.listdir(self.json_dir):
                path = os.path.join(self.json_dir, name)
                if os.path.isdir(path) and not os.path.islink(path):
                    shutil.rmtree(path)
                else:
                    os.unlink(path)
        os.makedirs(self.json_dir, exist_ok=True)

    def wait(self, cond, seconds, what):
        deadline = time.monotonic() + seconds * self.scale
        while not cond():
            for p in self.sb.procs:
                if getattr(p, "watch", None) and p.poll() is not None:
                    raise StepFailed(f"{p.watch} ended (exit {p.returncode}) {what}; "
                                     f"its output: {p.log_path}")
            if time.monotonic() > deadline:
                raise StepFailed(f"timed out {what}")
            time.sleep(0.05)

    def start_device(self):
        fixture = os.path.join(self.src, "demo", "fixture")
        self.work = tempfile.mkdtemp(prefix="orn-demo-", dir="/var/tmp")
        self.sb = Sandbox(self.build, fixture, self.work, self.json_dir)
        self.say("Starting a simulated access point: two radios, four VAPs "
                 "(device sandbox with the platform simulator)")
        self.sb.start()
        cmds = world.setup_cmds()
        self.say(f"Simulated driver: {len(world.VAPS)} VAPs up, {len(world.STATIONS)} "
                 f"stations associated, {len(world.WIRED)} wired clients on the LAN")
        self.device(" && ".join(f"{c} >/dev/null" for c in cmds),
                    "setting up the simulated driver", shown=cmds)

        p = self.sb.spawn("ornmng", "ornmng.log")
        p.watch = "ornmng"
        self.wait(lambda: os.path.exists(os.path.join(self.sb.tmp, ".ornmng.sock")), 20,
                  "waiting for ornmng's command socket")
        bss = self.device("kivorn bss show", "kivorn bss show")
        ssids = [w.split("=", 1)[1] for line in bss.splitlines() if line.startswith("bidx=")
                 for w in line.split() if w.startswith("ssid=")]
        self.say(f"ornmng is up; its bss module holds {len(ssids)} BSSes: {', '.join(ssids)}")
        for line in bss.splitlines():
            self.say("  " + line, detail=True)

        sac = ["sacsim", "--listen", PEER_ADDR, "--port", str(PORT), "--verify",
               self.o.sac_verify, "--json", self.json, "--control", self.ctl]
        p = self.sb.spawn(" ".join(sac), "sacsim.log", peer=True)
        p.watch = "sacsim"
        self.tail = JsonTail(self.json)
        self.wait(lambda: os.path.exists(self.ctl), 20, "waiting for sacsim to start")
        self.say(f"Controller (sacsim) listening on {PEER_ADDR}:{PORT} on the LAN side")

        p = self.sb.spawn(f"ornapd -d 1 -p {PORT} -h {HEARTBEAT} -t 5", "ornapd.log")
        p.watch = "ornapd"
        self.wait(lambda: os.path.exists(os.path.join(self.sb.tmp, ".ornapd.sock")), 20,
                  "waiting for ornapd's inspection socket")
        self.say(f"ornapd started (heartbeat every {HEARTBEAT} s)")
        self.device(f"ornapctl lan add br-lan {AP_ADDR} 255.255.255.0 {PEER_ADDR}",
                    "ornapctl lan add")
        self.say(f"LAN address {AP_ADDR}/24 handed to the agent (ornapctl lan add br-lan ...)")
        self.t_agent = time.monotonic()

    # -- the story ------------------------------------------------------------

    def mark(self, step):
        if step not in self.done:
            self.done[step] = time.monotonic() - self.t0
            self.step_time = time.monotonic()

    def next_step(self):
        for name, _, hint in STEPS:
            if name not in self.done:
                return name, hint
        return None, None

    def handle(self, rec):
        kind, d = rec.get("kind"), rec.get("dir")
        if d in ("rx", "tx") and rec.get("errors"):
            self.faults.append(f"{kind} ({d}): {'; '.join(rec['errors'])}")
        if d == "rx":
            self.counts[kind] = self.counts.get(kind, 0) + 1
        for line in self.narrator.lines(rec):
            self.say(line)
        if kind == "disreq" and d == "rx":
            if self.counts.get("disresp_sent"):
                # an answered discovery is followed by a join, not by another discovery
                why = (f": the controller's verification string ({self.o.sac_verify!r}) is "
                       "not the device's" if self.o.sac_verify != VERIFY else "")
                raise StepFailed("the access point did not take the controller's discovery "
                                 "response and is discovering again" + why)
            self.mark("discovery")
        elif kind == "disresp" and d == "tx":
            self.counts["disresp_sent"] = self.counts.get("disresp_sent", 0) + 1
        elif kind == "joinreq" and d == "rx":
            self.mark("found")
        elif kind == "joinresp" and d == "tx":
            if rec["status"] != 1:
                raise StepFailed("the controller refused the join: its verification string "
                                 f"({self.o.sac_verify!r}) is not the device's")
            self.mark("join")
        elif d == "rx" and kind in ("ap", "sta", "ethclnt", "sdwnetif"):
            if "join" in self.done:
                self.mark(kind)
            if kind == "ap":
                self.on_ap(rec)
            if kind == "sta" and "ssid" in self.done and any(
                    s["mac"] == world.LATE_STATION[1] for b in rec["vaps"]
                    for s in b["stations"]):
                self.mark("late_sta")
            if kind == "sdwnetif":
                self.on_heartbeat_end()
        elif kind == "taskreq" and d == "tx" and rec["taskid"] == self.taskid:
            self.mark("task_sent")
        elif kind == "task" and d == "rx" and rec["taskid"] == self.taskid:
            # tasks sent by hand (--hold) are told, not judged
            if rec["text"].strip() != "OK":
                raise StepFailed(f"the task failed on the device: {rec['text'].strip()!r}")
            self.mark("task_answer")

    def task_cmd(self):
        # ornmng applies it, saves it and writes /etc/config/wireless, which
        # the agent reads again for its next report
        return f"kivorn modwlan ridx=0 widx=0 ssid={self.o.ssid} 2>&1 && echo OK"

    def on_heartbeat_end(self):
        beats = self.counts.get("sdwnetif", 0)
        if beats == 2 and "task_sent" not in self.done:
            self.say("Controller: queueing a task for the access point", detail=True)
            res = subprocess.run([os.path.join(self.build, "bin", "sacsim"), "--send", self.ctl,
                                  "task " + self.task_cmd()], capture_output=True, text=True)
            if res.returncode != 0 or "taskid=" not in res.stdout:
                raise StepFailed(f"sacsim refused the task: {res.stdout}{res.stderr}")
            self.taskid = int(res.stdout.split("taskid=")[1].split()[0])
        if "ssid" not in self.done:
            return
        self.beats_after += 1
        if self.beats_after == 1:
            st = world.LATE_STATION
            self.device(" && ".join(world.station_cmds(st)) + " >/dev/null")
            self.say(f"A laptop joins {st[0]} (station {st[1]}, rssi {st[2]} dBm)")
        elif self.beats_after == 6:
            ifname, mac = world.LEAVING_STATION
            self.device(f"orn-devsim sta del {ifname} {mac} && orn-devsim client del {mac}")
            self.say(f"A guest's phone leaves {ifname} (station {mac})")

    beats_after = 0  # heartbeats since the new SSID was reported

    def on_ap(self, rec):
        # the report of the heartbeat that carries the answer shows it already
        if "task_sent" in self.done:
            vaps = narrate.ap_vaps(rec)
            if vaps.get("mtk00", {}).get("essid") == self.o.ssid:
                self.mark("ssid")

    def run_story(self):
        self.narrator = narrate.Narrator(self.o.verbose)
        self.step_time = time.monotonic()
        step_limit = max(20, 6 * HEARTBEAT) * self.scale
        while True:
            for rec in self.tail.read():
                self.handle(rec)
            step, hint = self.next_step()
            now = time.monotonic()
            if step is None and now - self.t_agent >= self.o.duration:
                if not self.o.hold:
                    return
                if not self.holding:
                    self.holding = True
                    self.hold_help()
            if step is not None and now - self.step_time > step_limit:
                raise StepFailed(f"{hint} within {step_limit:.0f} s")
            for p in self.sb.procs:
                if getattr(p, "watch", None) and p.poll() is not None:
                    raise StepFailed(f"{p.watch} ended (exit {p.returncode}); its output: "
                                     f"{p.log_path}")
            try:
                time.sleep(0.1)
            except KeyboardInterrupt:
                if self.holding:
                    return
                raise

    holding = False

    def hold_help(self):
        tool = os.path.join(self.build, "bin", "orn-sandbox")
        sacsim = os.path.join(self.build, "bin", "sacsim")
        self.say("The access point keeps running; from another shell (as root):\n"
                 f"  {tool} attach {self.sb.state} -- kivorn bss show\n"
                 f"  {tool} attach {self.sb.state} -- ornapctl dump\n"
                 f"  {sacsim} --send {self.ctl} 'task kivorn radio show'\n"
                 "Ctrl-C ends it.")

    # -- end ------------------------------------------------------------------

    def summary(self, ok):
        self.say("Summary:")
        for name, text, _ in STEPS:
            if name in self.done:
                self.say(f"  done     {text} (at {self.done[name]:.1f} s)")
            else:
                self.say(f"  MISSING  {text}")
        reports = ", ".join(f"{self.counts.get(k, 0)} {k}" for k in
                            ("ap", "sta", "task", "ethclnt", "sdwnetif"))
        self.say(f"  datagrams decoded from the access point: {reports}")
        if self.faults:
            self.say(f"  {len(self.faults)} datagrams with faults, first: {self.faults[0]}")
        self.say(f"  sacsim's records: {self.json}; logs of ornapd, ornmng, sacsim, "
                 f"the simulator and syslog: {self.json_dir}")
        self.say("Demo finished: every step happened" if ok
                 else "Demo FAILED: a step did not happen (see above)")

    def run(self):
        self.prepare_dir()
        ok = False
        try:
            self.start_device()
            self.run_story()
            if self.faults:
                raise StepFailed(f"{len(self.faults)} datagrams from the access point broke "
                                 f"the wire format: {self.faults[0]}")
            ok = True
        except (StepFailed, SandboxError) as e:
            self.say(f"FAILED: {e}")
        except KeyboardInterrupt:
            if self.holding:
                ok = not self.faults
            else:
                self.say("Interrupted")
        finally:
            sb = getattr(self, "sb", None)
            if sb is not None:
                self.say("Stopping the access point and the controller", detail=True)
                sb.close()
                for _ in range(3):
                    shutil.rmtree(self.work, ignore_errors=True)
                    if not os.path.exists(self.work):
                        break
                    time.sleep(0.5)
        self.summary(ok)
        return 0 if ok else 1
