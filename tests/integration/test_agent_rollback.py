"""A configuration task that cuts the access point off from its controller
is undone: a real ornapd under libfaketime, a real ornmng and sacsim on the
LAN. The LAN address sits on the bridge br-lan with eth0 as its port, so a
task that takes eth0 out of br-lan really breaks the path (802.1Q is the VM
suite's, tests/vm/agent_rollback_vlan.sh)."""
import os
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures", "agent_sac"))
from conftest import TIME_SCALE, wait_for  # noqa: E402
import saclib  # noqa: E402
from saclib import log_lines, rx  # noqa: E402

pytestmark = pytest.mark.skipif(
    not (saclib.folder_built("sac") and saclib.have_binary("ornmng")
         and saclib.have_binary("kivorn")), reason="agent/sac, ornmng or kivorn not built")

T = 40 * TIME_SCALE
SIP = "[sac]\nsip=192.168.1.2\n"
# -h 2 -t 3 under a clock ten times as fast: the controller counts as lost
# after 6 s of its time (0.6 s of ours). The default grace period would be
# 60 s; the tests give 100 s (10 s of ours) times the machine's factor, room
# for what they do inside it.
AGENT = "-d 1 -p 5247 -h 2 -t 3"
GRACE = int(100 * TIME_SCALE)
CUT = "kivorn bridge set op=delif br=br-lan if=eth0"
# The same cut by a program the rollback does not watch.
IP_CUT = "ip link set eth0 nomaster"
SNAP = "/etc/orn/rollback"
ROLLED = "configuration rolled back: no controller for"


def orn_conf(rollback=None):
    text = "config ornapd 'agent'\n\toption port '5247'\n"
    if rollback is not None:
        text += f"\toption rollback '{rollback}'\n"
    return text


class Ap:
    """The device: ornmng with a saved configuration, sacsim, ornapd."""

    def __init__(self, device_factory, rollback=GRACE, agent=AGENT):
        # /etc/orn in the fixture: the snapshot lands in the test's tree
        files = {"/etc/config/orncrb.ini": saclib.LAN_CRB + SIP, "/etc/orn/.keep": ""}
        if rollback is not None:
            files["/etc/config/orn"] = orn_conf(rollback)
        self.dev = device_factory(files=files, lan_if="br-lan")
        self.agent_args = agent
        self.mng = None
        self.start_mng()
        self.kivorn("bss set ridx=0 widx=0 ssid=orig up=1")
        self.kivorn("save")
        # once replayed, UCI wireless says what kiv.conf says
        self.kivorn("reload")
        self.saved = self.read("/etc/config/kiv.conf")
        self.wireless = self.read("/etc/config/wireless")
        saclib.start_sacsim(self.dev, "--discovery", "ignore")
        self.agent = None
        self.start_agent()
        self.wait_run()

    # -- the device
    def kivorn(self, args, check=True):
        r = self.dev.run(f"kivorn {args}")
        if check:
            assert r.returncode == 0, (args, r.stdout, r.stderr)
        return r

    def start_mng(self):
        self.mng = self.dev.spawn("ornmng")
        wait_for(lambda: not self.mng.alive()
                 or self.dev.run("kivorn module help").returncode == 0, timeout=T)
        assert self.mng.alive(), self.mng.output()

    def start_agent(self, faketime=saclib.FAST):
        # A killed agent leaves its socket behind. kivorn, which the agent
        # runs, keeps the real clock as on a device: its timeouts do not
        # shrink with the agent's.
        self.dev.run("rm -f /tmp/.ornapd.sock")
        self.agent = self.dev.spawn(f"ornapd {self.agent_args}", faketime=faketime,
                                    env={"FAKETIME_SKIP_CMDS": "kivorn"})
        wait_for(lambda: (self.dev.tmp / ".ornapd.sock").exists() or not self.agent.alive())
        assert self.agent.alive(), self.agent.output()

    def read(self, path):
        r = self.dev.run(["cat", path])
        return r.stdout if r.returncode == 0 else None

    def exists(self, path):
        return self.dev.run(["test", "-e", path]).returncode == 0

    def in_lan_bridge(self):
        return self.exists("/sys/class/net/br-lan/brif/eth0")

    def wait_run(self):
        """RUN, and sacsim has a report from the agent's socket of now (a
        loss makes a new one), so its next task reaches the agent."""
        wait_for(lambda: saclib.state(self.dev) == "RUN", timeout=T)
        n = len(rx(self.dev, "ap"))
        wait_for(lambda: len(rx(self.dev, "ap")) > n, timeout=T)

    # -- the controller
    def task(self, cmd):
        reply = saclib.sacsim_send(self.dev, "task " + cmd)
        assert reply[0].startswith("ok taskid="), reply
        return int(reply[0].split("=")[1])

    def reports_since(self, mark):
        return [r for r in rx(self.dev, "ap") if r["t"] > mark]

    # -- the agent's view
    def rollback(self, *args):
        r = self.dev.run(["ornapctl", "rollback", *args])
        assert r.returncode == 0, r.stderr
        return r.stdout

    def status(self):
        """ornapctl rollback as {first word: {key: value}}."""
        out = {}
        for line in self.rollback().splitlines():
            pairs = dict(p.split("=", 1) for p in line.split() if "=" in p)
            out[line.split("=", 1)[0]] = pairs
        return out

    def rolled_lines(self):
        return [m for m in log_lines(self.dev, "configuration rolled back")]

    def ssid_sets(self):
        return [line for line in self.dev.sim_log() if line.startswith("mtk00 set SSID=")]


def wait_rolled_back(ap, n=1, done=True):
    """The rollback's line; with done, also its end (the bridges and the
    replay)."""
    wait_for(lambda: len(ap.rolled_lines()) >= n, timeout=T)
    if done:
        wait_for(lambda: ap.status()["pending"] == {"pending": "0"}, timeout=T)


def assert_back(ap):
    """The saved files, the bridge and the driver are as before the change."""
    assert ap.read("/etc/config/kiv.conf") == ap.saved
    assert ap.read("/etc/config/wireless") == ap.wireless
    assert ap.in_lan_bridge()
    wait_for(lambda: ap.ssid_sets() and ap.ssid_sets()[-1] == "mtk00 set SSID=orig", timeout=T)
    assert not ap.exists(SNAP + "/pending") and not ap.exists(SNAP + "/snap")


def cut_task(ap):
    """A task that changes the SSID, saves it and takes eth0 out of br-lan
    (and runs something else too)."""
    taskid = ap.task(f"kivorn bss set ridx=0 widx=0 ssid=cut; kivorn save; {CUT}; echo cut")
    wait_for(lambda: not ap.in_lan_bridge(), timeout=T)
    assert "ssid=\"cut\"" in ap.read("/etc/config/kiv.conf")
    return taskid


def test_a_task_that_cuts_the_link_is_rolled_back_and_the_agent_rejoins(device_factory):
    ap = Ap(device_factory)
    ap.dev.sim_log_clear()
    taskid = cut_task(ap)
    st = ap.status()
    assert st["pending"]["state"] == "watching" and st["pending"]["task"] == str(taskid)
    assert st["grace"] == {"grace": str(GRACE)}
    assert int(st["pending"]["deadline"]) - int(st["pending"]["changed"]) == GRACE
    assert st["snapshot"]["names"] == "br-lan,eth0"
    # on disk too, with its deadline, for a start after a crash
    record = ap.read(SNAP + "/pending")
    assert f"task={taskid}\n" in record and "deadline=" in record
    assert ap.read(SNAP + "/snap/kiv.conf") == ap.saved

    wait_rolled_back(ap)
    assert ap.rolled_lines() == [f"{ROLLED} {GRACE} s after task {taskid}"]
    assert_back(ap)
    assert ap.ssid_sets()[:2] == ["mtk00 set SSID=cut", "mtk00 set SSID=orig"]
    # the agent lost its controller, rediscovered it and reports again
    mark = time.time()
    ap.wait_run()
    wait_for(lambda: ap.reports_since(mark), timeout=T)
    assert saclib.log_lines(ap.dev, "sac lost")
    st = ap.status()
    assert st["pending"] == {"pending": "0"}
    assert st["last"]["task"] == str(taskid) and st["last"]["how"] == "auto"
    assert st["last"]["after"] == str(GRACE) and st["last"]["result"] == "replayed"


def test_a_task_that_keeps_the_link_is_never_undone(device_factory):
    ap = Ap(device_factory)
    taskid = ap.task("kivorn bss set ridx=0 widx=0 ssid=kept && kivorn save")
    wait_for(lambda: log_lines(ap.dev, "configuration confirmed"), timeout=T)
    assert log_lines(ap.dev, "configuration confirmed") == [
        f"configuration confirmed by the controller after task {taskid}"]
    assert not ap.exists(SNAP + "/pending")
    # longer than the grace period later nothing was undone
    t0 = saclib.hb_count(ap.dev)
    wait_for(lambda: saclib.hb_count(ap.dev) >= t0 + GRACE // 2 + 5, timeout=T)
    assert not ap.rolled_lines()
    assert 'ssid="kept"' in ap.read("/etc/config/kiv.conf")
    assert ap.ssid_sets()[-1] == "mtk00 set SSID=kept"
    assert ap.status()["last"] == {"last": "none"}


def test_ornmng_killed_inside_the_grace_period_and_restarted(device_factory):
    """ornmng's start replays the changed file; the agent's decision still
    comes and puts the saved configuration back."""
    ap = Ap(device_factory)
    taskid = cut_task(ap)
    ap.mng.kill()
    ap.mng.wait(timeout=10)
    ap.start_mng()
    assert log_lines(ap.dev, "replayed /etc/config/kiv.conf")
    wait_rolled_back(ap)
    assert ap.rolled_lines() == [f"{ROLLED} {GRACE} s after task {taskid}"]
    assert_back(ap)
    ap.wait_run()


def test_ornmng_down_at_the_deadline_gets_the_replay_when_it_answers(device_factory):
    ap = Ap(device_factory)
    taskid = cut_task(ap)
    ap.mng.kill()
    ap.mng.wait(timeout=10)
    wait_rolled_back(ap, done=False)
    # the files are back at once; the bridge and the replay wait for ornmng
    assert ap.read("/etc/config/kiv.conf") == ap.saved
    assert not ap.in_lan_bridge()
    assert ap.status()["pending"]["state"] == "replay-waits"
    assert log_lines(ap.dev, "configuration rollback: ornmng does not answer")
    ap.dev.sim_log_clear()
    ap.start_mng()
    wait_for(lambda: log_lines(ap.dev, "configuration rollback: replayed once ornmng answered"),
             timeout=T)
    assert_back(ap)
    assert ap.status()["last"]["task"] == str(taskid)
    ap.wait_run()


@pytest.mark.parametrize("faketime,when", [
    (saclib.FAST, "inside"),        # its clock starts again: the rest of the grace period
    ("+1h x10", "after"),           # started after the deadline: rolled back at once
])
def test_the_agent_restarted_finishes_the_decision(device_factory, faketime, when):
    ap = Ap(device_factory)
    taskid = cut_task(ap)
    ap.agent.kill()
    ap.agent.wait(timeout=10)
    assert f"task={taskid}\n" in ap.read(SNAP + "/pending")
    assert not ap.rolled_lines()
    # the killed agent left its socket behind: wait for the new one's word
    ap.start_agent(faketime=faketime)
    if when == "after":
        # the start itself decides, before its first heartbeat
        wait_for(lambda: ap.rolled_lines(), timeout=T)
        own = [str(m) for m in ap.dev.syslog() if m.pid == ap.agent.pid]
        first = own.index(ap.rolled_lines()[0])
        assert not [m for m in own[:first] if m.startswith(("sac lost", "broadcast"))], own
    else:
        wait_for(lambda: log_lines(ap.dev, f"configuration change after task {taskid} pending"),
                 timeout=T)
    wait_rolled_back(ap)
    assert ap.rolled_lines() == [f"{ROLLED} {GRACE} s after task {taskid}"]
    assert_back(ap)
    ap.wait_run()


@pytest.mark.parametrize("conf,cmd", [
    ("0", CUT),                                      # rollback off
    (None, IP_CUT),                                  # no kivorn call
    ("soon", IP_CUT),                                # a setting that is no number
])
def test_a_change_without_a_watch_is_never_undone(device_factory, conf, cmd):
    ap = Ap(device_factory, rollback=conf)
    ap.task(cmd)
    wait_for(lambda: not ap.in_lan_bridge(), timeout=T)
    assert not ap.exists(SNAP + "/pending") and not ap.exists(SNAP + "/snap")
    hb = saclib.hb_count(ap.dev)
    wait_for(lambda: saclib.hb_count(ap.dev) >= hb + 35, timeout=T)
    assert not ap.rolled_lines() and not ap.in_lan_bridge()
    st = ap.status()
    assert st["pending"] == {"pending": "0"}
    # unset: twice the controller timeout (12 s), at least 60 s
    assert st["grace"]["grace"] == ("0" if conf == "0" else "60")
    bad = log_lines(ap.dev, "rollback 'soon'")
    assert bad == (["rollback 'soon' in /etc/config/orn is not 0 to 86400 seconds: 60 used"]
                   if conf == "soon" else [])


def test_two_changes_before_a_heartbeat_are_one_unit(device_factory):
    """The second task joins the first: the deadline runs from the second,
    the rollback returns to the state before the first. The grace period
    (100 s) is shorter than the controller timeout (3 x 40 s; both times the
    machine's factor), so the rollback itself starts the discovery."""
    ap = Ap(device_factory, agent="-d 1 -p 5247 -h %d -t 3" % int(40 * TIME_SCALE))
    first = ap.task("kivorn bss set ridx=0 widx=0 ssid=cut && kivorn save")
    second = ap.task(CUT)
    wait_for(lambda: not ap.in_lan_bridge(), timeout=T)
    st = ap.status()["pending"]
    assert (st["first"], st["task"]) == (str(first), str(second))
    wait_rolled_back(ap)
    assert ap.rolled_lines() == [f"{ROLLED} {GRACE} s after task {second}"]
    assert_back(ap)
    lost = log_lines(ap.dev, "sac lost")
    assert lost
    ap.wait_run()


def test_by_hand_the_change_is_confirmed_or_rolled_back(device_factory):
    ap = Ap(device_factory, rollback=86400)
    assert ap.rollback("confirm") == "nothing pending\n"
    assert ap.rollback("now") == "nothing pending\n"
    taskid = cut_task(ap)
    # a busy ornmng (kivorn gives up on it) is tried again at the next heartbeat
    assert ap.rollback("now") in ("rolled back\n", "rolled back, the replay waits for ornmng\n")
    assert log_lines(ap.dev, "configuration rolled back by hand") == [
        f"configuration rolled back by hand after task {taskid}"]
    wait_for(lambda: ap.status()["last"].get("how") == "hand", timeout=T)
    assert_back(ap)
    last = ap.status()["last"]
    assert (last["how"], last["task"], last["result"]) == ("hand", str(taskid), "replayed")
    ap.wait_run()

    taskid = cut_task(ap)
    assert ap.rollback("confirm") == "confirmed\n"
    assert log_lines(ap.dev, "configuration confirmed by hand") == [
        f"configuration confirmed by hand after task {taskid}"]
    assert ap.status()["pending"] == {"pending": "0"}
    assert ap.rollback("now") == "nothing pending\n"
    assert not ap.in_lan_bridge() and len(ap.rolled_lines()) == 1


def test_bad_arguments_of_ornapctl_rollback(device):
    for args in (["rollback", "later"], ["rollback", "show", "x"]):
        r = device.run(["ornapctl", *args])
        assert r.returncode == 2 and "ornapctl:" in r.stderr, (args, r.stderr)
