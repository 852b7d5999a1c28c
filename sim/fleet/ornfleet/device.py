"""Access points and their LAN as running device sandboxes.

Each access point is an `orn-sandbox` of its own joined to one LAN bridge.
Commands enter its namespaces with nsenter (a fork and an exec, no Python
start per command), so a harness can drive a hundred devices; the agent's
inspection socket is reached from the host through /proc/PID/root.
"""
import json
import os
import shutil
import signal
import subprocess
import time

from . import paths
from ornsandbox import common, procs  # noqa: E402  (paths puts it on sys.path)


class SetupError(RuntimeError):
    pass


def _wait_state(proc, state_file, log_path, what, timeout):
    deadline = time.monotonic() + timeout
    while not os.path.exists(state_file):
        if proc.poll() is not None or time.monotonic() > deadline:
            try:
                with open(log_path, errors="replace") as f:
                    text = f.read().strip()
            except FileNotFoundError:
                text = ""
            raise SetupError(f"{what}: the sandbox did not start" + (f":\n{text}" if text else ""))
        time.sleep(0.02)
    with open(state_file) as f:
        return json.load(f)


class _Sandbox:
    """A running orn-sandbox process and its state file."""

    def __init__(self, build, work, name):
        self.build = build
        self.name = name
        self.work = work
        self.logs = os.path.join(work, "logs")
        self.state_dir = os.path.join(work, "state")
        self.state_file = os.path.join(self.state_dir, "state.json")
        os.makedirs(self.logs, exist_ok=True)
        os.makedirs(self.state_dir, exist_ok=True)
        self.proc = None
        self.state = None
        self.children = []

    def _launch(self, argv):
        log = open(os.path.join(self.logs, "sandbox.log"), "ab")
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log,
                                     stderr=subprocess.STDOUT, start_new_session=True,
                                     env=dict(os.environ, ORN_BUILD=self.build))
        log.close()

    def wait_ready(self, timeout=60):
        self.state = _wait_state(self.proc, self.state_file,
                                 os.path.join(self.logs, "sandbox.log"), self.name,
                                 common.scaled(timeout))
        return self

    def _nsenter(self, pid, kinds):
        flags = {"mnt": "-m", "net": "-n", "ipc": "-i"}
        argv = ["nsenter", "-t", str(pid)] + [flags[k] for k in kinds]
        if "mnt" in kinds:
            argv.append("-w")
        return argv + ["--"]

    def close(self):
        for p in self.children:
            if p.poll() is None:
                try:
                    p.send_signal(signal.SIGTERM)
                except ProcessLookupError:
                    pass
        sb, self.proc = self.proc, None
        if sb is not None and sb.poll() is None:
            sb.send_signal(signal.SIGTERM)
            try:
                sb.wait(timeout=common.scaled(30))
            except subprocess.TimeoutExpired:
                sb.kill()
                sb.wait()
        if os.path.exists(self.state_file):
            subprocess.run([paths.binary(self.build, "orn-sandbox"), "cleanup",
                            self.state_file], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        for p in self.children:
            try:
                p.wait(timeout=common.scaled(5))
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        self.children = []


class Lan(_Sandbox):
    """The LAN namespace with bridge br0 (192.168.1.2/24) the devices join."""

    ADDR = "192.168.1.2"

    def __init__(self, build, work):
        super().__init__(build, work, "lan")
        self._launch([paths.binary(build, "orn-sandbox"), "lan", "--die-with-parent",
                      "--state", self.state_file, "--state-dir", self.state_dir,
                      "--log-dir", self.logs])
        self.wait_ready()

    def argv(self, argv):
        return self._nsenter(self.state["peer_pid"], ["net"]) + list(argv)

    def env(self):
        return common.device_env(os.environ, self.build, interposer=False)

    def run(self, argv, timeout=30, input=None):
        return subprocess.run(self.argv(argv), env=self.env(), capture_output=True,
                              text=True, timeout=common.scaled(timeout), input=input,
                              errors="replace")

    def spawn(self, argv, log_name, env=None):
        log = open(os.path.join(self.logs, log_name), "ab")
        p = subprocess.Popen(self.argv(argv), env=env or self.env(), stdin=subprocess.DEVNULL,
                             stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        log.close()
        p.log_path = os.path.join(self.logs, log_name)
        self.children.append(p)
        return p


class Ap(_Sandbox):
    """One access point: a device sandbox on the LAN with its fixture tree."""

    def __init__(self, build, work, index, lan, addr, make_tree):
        super().__init__(build, work, f"ap{index}")
        self.index = index
        self.addr = addr
        self.root = os.path.join(work, "root")
        self.tmp_host = os.path.join(work, "tmp")
        if os.path.exists(self.root):
            shutil.rmtree(self.root)
        make_tree(self.root)
        os.makedirs(self.tmp_host, exist_ok=True)
        self.syslog = os.path.join(self.logs, "syslog")
        self.daemons = {}
        self._launch([paths.binary(build, "orn-sandbox"), "--die-with-parent",
                      "--root", self.root, "--tmp", self.tmp_host,
                      "--state", self.state_file, "--state-dir", self.state_dir,
                      "--log-dir", self.logs, "--syslog", self.syslog,
                      "--index", str(index), "--lan", lan.state_file,
                      "--addr", addr + "/24"])

    @property
    def pid(self):
        return self.state["device_pid"]

    def host_path(self, dev_path):
        """A device path as the host reaches it."""
        return f"/proc/{self.pid}/root{dev_path}"

    def env(self, faketime=None, extra=None, interposer=True):
        base = dict(os.environ, **{procs.MARKER: self.state["sandbox_id"]})
        env = common.device_env(base, self.build, interposer=interposer, faketime=faketime)
        env.update(extra or {})
        return env

    def argv(self, argv):
        if isinstance(argv, str):
            argv = ["/bin/sh", "-c", argv]
        return self._nsenter(self.pid, ["ipc", "net", "mnt"]) + list(argv)

    def run(self, argv, timeout=60, env=None, input=None):
        try:
            return subprocess.run(self.argv(argv), env=env or self.env(interposer=False),
                                  capture_output=True, text=True,
                                  timeout=common.scaled(timeout), input=input,
                                  errors="replace")
        except subprocess.TimeoutExpired as e:
            return subprocess.CompletedProcess(argv, 124, e.stdout or "",
                                               (e.stderr or "") + "timed out")

    def spawn(self, name, argv, faketime=None, env_extra=None, line_buffered=True,
              alloc=None):
        """A daemon in the device; its output goes to logs/<name>.log.
        alloc: (counter file as the device sees it, program name) to count
        that program's heap calls with libornalloc."""
        env = self.env(faketime=faketime, extra=env_extra)
        if alloc:
            lib = os.path.join(self.build, "lib", "libornalloc.so")
            env["LD_PRELOAD"] = " ".join([lib, env.get("LD_PRELOAD", "")]).strip()
            env["ORN_ALLOC_COUNTERS"], env["ORN_ALLOC_ONLY"] = alloc
        if line_buffered and os.path.exists(common.STDBUF):
            env["LD_PRELOAD"] = " ".join([env.get("LD_PRELOAD", ""), common.STDBUF]).strip()
            env["_STDBUF_O"] = "L"
        path = os.path.join(self.logs, f"{name}.log")
        log = open(path, "ab")
        p = subprocess.Popen(self.argv(argv), env=env, stdin=subprocess.DEVNULL, stdout=log,
                             stderr=subprocess.STDOUT, start_new_session=True)
        log.close()
        p.log_path = path
        p.name = name
        p.t_start = time.time()
        self.children.append(p)
        self.daemons[name] = p
        return p

    def stop_daemon(self, name, sig=signal.SIGTERM, timeout=10):
        p = self.daemons.get(name)
        if p is None or p.poll() is not None:
            return p.returncode if p else None
        p.send_signal(sig)
        try:
            return p.wait(timeout=common.scaled(timeout))
        except subprocess.TimeoutExpired:
            p.kill()
            return p.wait()

    def alive(self, name):
        p = self.daemons.get(name)
        return p is not None and p.poll() is None

    # -- the agent's inspection socket, from the host -------------------------

    def ctl(self, *args, timeout=10):
        sock = self.host_path("/tmp/.ornapd.sock")
        try:
            return subprocess.run([paths.binary(self.build, "ornapctl"), "-s", sock,
                                   *map(str, args)], capture_output=True, text=True,
                                  timeout=common.scaled(timeout), errors="replace")
        except subprocess.TimeoutExpired as e:
            return subprocess.CompletedProcess(args, 124, e.stdout or "", "timed out")

    def has_socket(self, name):
        try:
            import stat
            return stat.S_ISSOCK(os.stat(self.host_path(f"/tmp/{name}")).st_mode)
        except OSError:
            return False

    # -- the platform simulator ------------------------------------------------

    def devsim(self, commands, timeout=120):
        """orn-devsim command lines (lists of words), one process for all."""
        text = "".join(" ".join(str(w) for w in c) + "\n" for c in commands)
        res = self.run(["orn-devsim", "batch"], timeout=timeout, input=text)
        if res.returncode != 0:
            raise SetupError(f"{self.name}: orn-devsim failed: {res.stdout[-500:]}"
                             f"{res.stderr[-500:]}")
        return res

    def syslog_lines(self):
        try:
            with open(self.syslog, errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []
