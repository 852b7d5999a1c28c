"""Fixtures of the integration tests: simulated devices in the sandbox.

    def test_x(device):
        device.spawn("ornmng")
        wait_for(lambda: "bss" in device.run("kivorn module help").stdout)

Every device runs in namespaces of its own (build/bin/orn-sandbox); every
process, namespace and mount is gone after the test, also when it fails.
Logs of each test (spawned processes' output, syslog, simulator, sandbox)
stay in <ORN_BUILD>/test-logs/<test>/.
"""
import itertools
import json
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import uuid

import pytest

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SRC, "scripts"))
import orn_machine  # noqa: E402
BUILD = os.path.abspath(os.environ.get("ORN_BUILD", os.path.join(SRC, "build")))
SANDBOX = os.path.join(BUILD, "bin", "orn-sandbox")
if not os.path.exists(SANDBOX):
    SANDBOX = os.path.join(SRC, "sim", "sandbox", "orn-sandbox")
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
DEFAULT_FIXTURE = os.path.join(FIXTURES, "default")
ASAN = os.environ.get("ORN_ASAN") == "1"
# Waits stretch with the machine (measured once per run, and passed on to
# the sandbox and everything the tests start) and with the sanitizer build,
# which runs several times slower; assertions do not.
MACHINE_FACTOR = orn_machine.factor()
TIME_SCALE = float(os.environ.get("ORN_TIME_SCALE") or MACHINE_FACTOR * (3 if ASAN else 1))
HAVE_DEVSIM = os.access(os.path.join(BUILD, "bin", "orn-devsim"), os.X_OK)
needs_devsim = pytest.mark.skipif(not HAVE_DEVSIM, reason="orn-devsim is not built")

SYNC_TAG = "orn-sandbox-sync"

# Requests a daemon's own timer makes, for no command: ornmng's station sync
# (every 3 s) reads the station table of each BSS that is up, the flow
# driver's record of each station on it and the list of wired clients.
PERIODIC_REQUESTS = re.compile(r"mtk\d+ stainfo |/dev/kestflow clients? ")


def wait_for(predicate, timeout=10, interval=0.05):
    """Polls predicate until it returns something truthy and returns that."""
    deadline = time.monotonic() + timeout * TIME_SCALE
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            name = getattr(predicate, "__name__", repr(predicate))
            raise AssertionError(f"timed out after {timeout}s waiting for {name}")
        time.sleep(interval)


def json_lines(path):
    """The records of a JSON-lines file that a peer may be writing while we
    read: whole lines only, the last one may still lack its end."""
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        return []
    return [json.loads(line) for line in text.split("\n")[:-1] if line.strip()]


class HostPath(str):
    """A host path that is a str and also answers like pathlib.Path."""

    def __truediv__(self, other):
        return HostPath(os.path.join(self, str(other)))

    def __getattr__(self, name):
        return getattr(pathlib.Path(self), name)


def _slug(text, limit=60):
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", text).strip("_")[:limit] or "cmd"


# -- syslog -------------------------------------------------------------------

_RFC3164 = re.compile(r"<(\d{1,3})>(?:[A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d )?"
                      r"(?:([^\s:\[]+)(?:\[(\d+)\])?: ?)?(.*)", re.S)
_RFC5424 = re.compile(r"<(\d{1,3})>1 \S+ \S+ (\S+) (\S+) \S+ (?:-|\[.*?\]) ?(.*)", re.S)


class SyslogMsg(str):
    """The message text; .raw, .pri, .facility, .severity, .ident, .pid."""

    @classmethod
    def parse(cls, line):
        raw = re.sub(r"\\(.)", lambda m: "\n" if m.group(1) == "n" else m.group(1), line)
        m = _RFC5424.fullmatch(raw)
        if m:
            pri, ident, pid, text = m.groups()
            ident = None if ident == "-" else ident
            pid = None if pid == "-" else pid
        else:
            m = _RFC3164.fullmatch(raw)
            if m:
                pri, ident, pid, text = m.groups()
            else:
                pri, ident, pid, text = None, None, None, raw
        msg = cls(text.rstrip("\n"))
        msg.raw = raw
        msg.pri = int(pri) if pri is not None else None
        msg.facility = msg.pri >> 3 if pri is not None else None
        msg.severity = msg.pri & 7 if pri is not None else None
        msg.ident = ident
        msg.pid = int(pid) if pid and pid.isdigit() else None
        return msg


# -- processes ----------------------------------------------------------------

class Proc:
    """A background process inside a device or its peer namespace."""

    def __init__(self, popen, log_path, cmd):
        self.popen = popen
        self.pid = popen.pid
        self.log_path = log_path
        self.cmd = cmd

    def wait(self, timeout=None):
        """Exit status (negative: the signal that ended it)."""
        return self.popen.wait(None if timeout is None else timeout * TIME_SCALE)

    def signal(self, signo):
        self.popen.send_signal(signo)

    def kill(self):
        if self.popen.poll() is None:
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def alive(self):
        return self.popen.poll() is None

    @property
    def returncode(self):
        return self.popen.poll()

    def output(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def __repr__(self):
        return f"<Proc {self.pid} {self.cmd!r}>"


class _Node:
    """What a device and a LAN share: a running orn-sandbox and attach."""

    def __init__(self, name, log_dir, state_file):
        self.name = name
        self.log_dir = HostPath(log_dir)
        self.state_file = state_file
        self.procs = []
        self.sandbox = None
        self._seq = itertools.count(1)

    def _start(self, argv, timeout=30):
        log = open(os.path.join(self.log_dir, "sandbox.log"), "ab")
        self.sandbox = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        log.close()
        deadline = time.monotonic() + timeout * TIME_SCALE
        while not os.path.exists(self.state_file):
            if self.sandbox.poll() is not None or time.monotonic() > deadline:
                self.close()
                with open(os.path.join(self.log_dir, "sandbox.log"), errors="replace") as f:
                    raise RuntimeError(f"{self.name}: sandbox did not start:\n{f.read()}")
            time.sleep(0.01)

    def _argv(self, cmd, peer, faketime, line_buffered=False, interposer=True):
        argv = [SANDBOX, "attach", self.state_file]
        if peer:
            argv.append("--peer")
        if faketime:
            argv += ["--faketime", faketime]
        if line_buffered:
            argv.append("--line-buffered")
        if not interposer:
            argv.append("--no-interposer")
        argv.append("--")
        argv += list(cmd) if isinstance(cmd, (list, tuple)) else [cmd]
        return argv

    def _run(self, cmd, timeout, check, env, faketime, peer, input=None):
        full_env = dict(os.environ, **(env or {}))
        p = subprocess.Popen(self._argv(cmd, peer, faketime), env=full_env, text=True,
                             stdin=subprocess.PIPE if input is not None else subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             start_new_session=True, errors="replace")
        try:
            out, err = p.communicate(input, timeout=timeout * TIME_SCALE)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            out, err = p.communicate()
            self._log_run(cmd, peer, out, err, "timeout")
            raise subprocess.TimeoutExpired(cmd, timeout, out, err)
        self._log_run(cmd, peer, out, err, p.returncode)
        res = subprocess.CompletedProcess(cmd, p.returncode, out, err)
        if check:
            res.check_returncode()
        return res

    def _log_run(self, cmd, peer, out, err, rc):
        with open(os.path.join(self.log_dir, "run.log"), "a", errors="replace") as f:
            f.write(f"{'peer' if peer else self.name}$ {cmd}\n{out}")
            if err:
                f.write(f"[stderr]\n{err}")
            f.write(f"[exit {rc}]\n")

    def _spawn(self, cmd, env, faketime, peer):
        text = cmd if isinstance(cmd, str) else " ".join(cmd)
        path = os.path.join(self.log_dir, f"{next(self._seq):02d}-{'peer-' if peer else ''}"
                                          f"{_slug(text)}.log")
        log = open(path, "ab")
        p = subprocess.Popen(self._argv(cmd, peer, faketime, line_buffered=True),
                             env=dict(os.environ, **(env or {})), stdin=subprocess.DEVNULL,
                             stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        log.close()
        proc = Proc(p, path, cmd)
        self.procs.append(proc)
        return proc

    def close(self):
        """Ends the sandbox and everything in it; safe to call twice."""
        sb = self.sandbox
        if sb is not None and sb.poll() is None:
            sb.terminate()
            try:
                sb.wait(timeout=30 * TIME_SCALE)
            except subprocess.TimeoutExpired:
                sb.kill()
                sb.wait()
        if os.path.exists(self.state_file):
            # the sandbox died without cleaning up
            subprocess.run([SANDBOX, "cleanup", self.state_file])
        for proc in self.procs:
            try:
                proc.popen.wait(timeout=5 * TIME_SCALE)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.popen.wait()


class Lan(_Node):
    """A LAN namespace with bridge br0 (192.168.1.2/24) that devices join."""

    def __init__(self, log_dir, work_dir):
        super().__init__("lan", log_dir, os.path.join(work_dir, "state.json"))
        self.addr = "192.168.1.2"
        self._index = itertools.count(0)
        self._start([SANDBOX, "lan", "--die-with-parent", "--state", self.state_file,
                     "--state-dir", work_dir, "--log-dir", log_dir])

    def next_index(self):
        return next(self._index)

    def run(self, cmd, timeout=30, check=False, env=None):
        return self._run(cmd, timeout, check, env, None, True)

    def spawn(self, cmd, env=None):
        return self._spawn(cmd, env, None, True)


class Device(_Node):
    def __init__(self, name, root, tmp, log_dir, work_dir, index, lan=None, lan_if=None,
                 addr=None, args=()):
        super().__init__(name, log_dir, os.path.join(work_dir, "state.json"))
        self.root = HostPath(root)
        self.tmp = HostPath(tmp)
        self.index = index
        self.lan = lan
        self.syslog_path = os.path.join(log_dir, "syslog")
        tmpfs = "--tmp-size" in args
        argv = [SANDBOX, "--die-with-parent", "--root", root,
                "--state", self.state_file, "--state-dir", work_dir, "--log-dir", log_dir,
                "--syslog", self.syslog_path, "--index", str(index)]
        if not tmpfs:
            argv += ["--tmp", tmp]
        if lan is not None:
            argv += ["--lan", lan.state_file]
        if lan_if:
            argv += ["--lan-if", lan_if]
        if addr:
            argv += ["--addr", addr if "/" in addr else addr + "/24"]
        self._start(argv + list(args))
        with open(self.state_file) as f:
            self.state = json.load(f)
        if tmpfs:
            # a tmpfs /tmp has no host directory: reach it through the device
            self.tmp = HostPath(f"/proc/{self.state['device_pid']}/root/tmp")
        self.addr = self.state["addr"].split("/")[0]
        self.peer_addr = self.state["peer_addr"].split("/")[0]

    # commands
    def run(self, cmd, timeout=30, check=False, env=None, faketime=None, input=None):
        """cmd: a shell command line, or a list run as an argument vector."""
        return self._run(cmd, timeout, check, env, faketime, False, input)

    def spawn(self, cmd, env=None, faketime=None):
        return self._spawn(cmd, env, faketime, False)

    def peer_run(self, cmd, timeout=30, check=False, env=None):
        return self._run(cmd, timeout, check, env, None, True)

    def peer_spawn(self, cmd, env=None):
        return self._spawn(cmd, env, None, True)

    # the platform simulator
    def devsim(self, *args):
        if not self.state.get("devsim"):
            raise RuntimeError("orn-devsim is not running in this device (not built?)")
        res = self._run(["orn-devsim", *map(str, args)], 30, False, None, None, False)
        if res.returncode != 0:
            raise subprocess.CalledProcessError(res.returncode, ["orn-devsim", *args],
                                                res.stdout, res.stderr)
        return res.stdout

    def sim_log(self):
        return [line for line in self.devsim("log").splitlines() if line]

    def sim_log_clear(self):
        self.devsim("clear-log")

    def sim_requests(self):
        """The requests the commands made since the last sim_log_clear: the
        simulator's log without the lines of the daemons' periodic jobs
        (PERIODIC_REQUESTS), which may fall anywhere in it. ornmng serves one
        command at a time, so its timers never split a command's requests."""
        return [line for line in self.sim_log() if not PERIODIC_REQUESTS.match(line)]

    # syslog
    def _sync_syslog(self):
        """Sends a marker to /dev/log and waits until the collector wrote it,
        so everything sent before this call is in the file."""
        token = f"{SYNC_TAG}: {uuid.uuid4().hex}"
        s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        try:
            s.sendto(f"<191>{token}".encode(),
                     f"/proc/{self.state['device_pid']}/root/dev/log")
        except OSError:
            return
        finally:
            s.close()
        deadline = time.monotonic() + 5 * TIME_SCALE
        while time.monotonic() < deadline:
            with open(self.syslog_path, errors="replace") as f:
                if token in f.read():
                    return
            time.sleep(0.01)

    def syslog(self):
        self._sync_syslog()
        try:
            with open(self.syslog_path, errors="replace") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        return [SyslogMsg.parse(line) for line in lines if SYNC_TAG not in line]

    # helpers
    def mac(self, ifname):
        return self.run(f"cat /sys/class/net/{ifname}/address", check=True).stdout.strip()

    def stop(self):
        self.close()


# -- fixtures -----------------------------------------------------------------

@pytest.fixture
def test_log_dir(request):
    name = _slug(request.node.nodeid.split("/")[-1], 150)
    path = os.path.join(BUILD, "test-logs", name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    request.node._orn_log_dir = path
    return path


def _write_files(root, files):
    for dev_path, content in (files or {}).items():
        rel = dev_path.lstrip("/")
        if not rel or ".." in rel.split("/"):
            raise ValueError(f"files: bad device path {dev_path!r}")
        dest = os.path.join(root, rel)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(dest, mode) as f:
            f.write(content)


@pytest.fixture
def lan(tmp_path, test_log_dir):
    log_dir = os.path.join(test_log_dir, "lan")
    os.makedirs(log_dir)
    work = tmp_path / "lan"
    work.mkdir()
    net = Lan(log_dir, str(work))
    yield net
    net.close()


@pytest.fixture
def device_factory(tmp_path, test_log_dir):
    devices = []
    counter = itertools.count(0)

    def make(fixture=None, files=None, lan_if=None, lan=None, index=None, addr=None,
             args=()):
        n = next(counter)
        name = f"dev{n}"
        base = tmp_path / f"{name}-{uuid.uuid4().hex[:6]}"
        root, tmp, work = base / "root", base / "tmp", base / "work"
        src = fixture or DEFAULT_FIXTURE
        if not os.path.isabs(src) and not os.path.isdir(src):
            src = os.path.join(FIXTURES, src)
        shutil.copytree(src, root, symlinks=True)
        (root / "usr" / "ramdisk" / "coredump").mkdir(parents=True, exist_ok=True)
        _write_files(str(root), files)
        tmp.mkdir()
        work.mkdir()
        log_dir = os.path.join(test_log_dir, name)
        os.makedirs(log_dir)
        if index is None:
            index = lan.next_index() if lan is not None else n
        dev = Device(name, str(root), str(tmp), log_dir, str(work), index, lan=lan,
                     lan_if=lan_if, addr=addr, args=args)
        devices.append(dev)
        return dev

    yield make
    for dev in reversed(devices):
        dev.close()


@pytest.fixture
def device(device_factory):
    return device_factory()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    rep = outcome.get_result()
    path = getattr(item, "_orn_log_dir", None)
    if path and rep.failed:
        rep.sections.append(("orn logs", path))
