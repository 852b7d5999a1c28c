"""One sandbox run: the namespaces' holders, the device's set-up, the
simulator, the commands, and a clean-up that leaves nothing behind."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import uuid

from . import common, fs, kernel, net, procs, syslogd


class SetupError(Exception):
    pass


class Teardown(Exception):
    pass


def _holder(setup, stop_r, close_fds):
    """Forks a process that runs setup() in new namespaces, reports on a pipe
    and then stays until stop_r reaches end of file (or its parent dies)."""
    ready_r, ready_w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            kernel.set_pdeathsig(signal.SIGKILL)
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            signal.signal(signal.SIGTERM, signal.SIG_DFL)
            os.close(ready_r)
            for fd in close_fds:
                os.close(fd)
            serve = setup()
            os.write(ready_w, b"ok\n")
            os.close(ready_w)
            if serve:
                serve(stop_r)
            else:
                while os.read(stop_r, 64):
                    pass
            os._exit(0)
        except BaseException as e:  # report anything, never return to the caller's code
            try:
                os.write(ready_w, f"{type(e).__name__}: {e}\n".encode())
            finally:
                os._exit(1)
    os.close(ready_w)
    with os.fdopen(ready_r, "rb") as f:
        msg = f.read().decode(errors="replace").strip()
    if msg != "ok":
        os.waitpid(pid, 0)
        raise SetupError(msg or "namespace holder died during set-up")
    return pid


class Sandbox:
    def __init__(self, opts, build, mode):
        self.opts = opts
        self.build = build
        self.mode = mode                # "device" or "lan"
        self.own_state_dir = opts.state_dir is None
        self.state_dir = opts.state_dir or tempfile.mkdtemp(prefix="orn-sandbox-")
        os.makedirs(self.state_dir, exist_ok=True)
        self.log_dir = opts.log_dir or self.state_dir
        os.makedirs(self.log_dir, exist_ok=True)
        self.state_file = opts.state or os.path.join(self.state_dir, "state.json")
        self.dev_pid = None
        self.peer_pid = None            # our own peer or LAN namespace holder
        self.lan = None                 # state of a shared LAN we joined
        self.ns_ids = []
        self.stop_r, self.stop_w = os.pipe()
        os.set_inheritable(self.stop_w, False)
        self.children = []              # Popen objects started here
        self.peers = []
        self.tmp_dir = None
        self.own_tmp = False
        # held open until the end so that no other sandbox can be given the
        # same namespace identities while clean-up compares them
        self.ns_fds = []
        self.sandbox_id = uuid.uuid4().hex
        os.environ[procs.MARKER] = self.sandbox_id

    def _pin(self, pid, kinds):
        for k in kinds:
            self.ns_fds.append(os.open(f"/proc/{pid}/ns/{k}", os.O_RDONLY | os.O_CLOEXEC))
            self.ns_ids.append(kernel.ns_id(pid, k))

    # -- namespaces ---------------------------------------------------------

    def _start_peer_ns(self):
        def setup():
            kernel.unshare(kernel.CLONE_NEWNET)
            return None
        self.peer_pid = _holder(setup, self.stop_r, [self.stop_w])
        self._pin(self.peer_pid, ["net"])

    def _start_device_ns(self):
        opts = self.opts
        if opts.tmp_size:
            self.tmp_dir = None
        elif opts.tmp:
            self.tmp_dir = os.path.abspath(opts.tmp)
            os.makedirs(self.tmp_dir, exist_ok=True)
        else:
            self.tmp_dir = os.path.join(self.state_dir, "tmp")
            os.makedirs(self.tmp_dir, exist_ok=True)
            self.own_tmp = True
        if self.tmp_dir:
            os.chmod(self.tmp_dir, 0o1777)
        scratch = os.path.join(self.state_dir, "scratch")
        os.makedirs(scratch, exist_ok=True)
        paths = fs.HostPaths(opts.root, self.tmp_dir, scratch)
        if opts.syslog == "-":
            log_fd = os.dup(2)
        else:
            self.syslog_path = os.path.abspath(opts.syslog or os.path.join(self.log_dir, "syslog"))
            log_fd = os.open(self.syslog_path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)

        def setup():
            kernel.unshare(kernel.CLONE_NEWNS | kernel.CLONE_NEWNET | kernel.CLONE_NEWIPC)
            fs.setup(paths, opts.tmp_size, keep=common.kept_dirs(self.build))
            sock = syslogd.open_socket("/dev/log")
            return lambda stop_fd: syslogd.serve(sock, log_fd, stop_fd)

        try:
            self.dev_pid = _holder(setup, self.stop_r, [self.stop_w])
        finally:
            os.close(log_fd)
            if paths.root_fd is not None:
                os.close(paths.root_fd)
        self._pin(self.dev_pid, ["net", "mnt", "ipc"])

    def _join_lan(self):
        self.lan = common.read_state(self.opts.lan)
        pid = self.lan["peer_pid"]
        if kernel.ns_id(pid, "net") != self.lan["peer_net"]:
            raise SetupError(f"LAN of {self.opts.lan} is gone")
        return pid

    def _setup_network(self):
        o = self.opts
        macs = net.Macs(o.index)
        if self.lan:
            peer_pid = self.lan["peer_pid"]
            peer_name = f"lan{o.index}"
        else:
            peer_pid = self.peer_pid
            peer_name = "lan0"
        cmds = net.device_commands(o.ifaces, macs, o.lan_if, o.addr, peer_pid,
                                   peer_name, macs.peer())
        net.run_batch(self.dev_pid, cmds)
        if self.lan:
            net.run_batch(peer_pid, net.lan_port_commands(peer_name))
        else:
            net.run_batch(peer_pid, net.peer_commands(peer_name, o.peer_addr))
        self.peer_name = peer_name

    # -- processes ----------------------------------------------------------

    def peer_ns_pid(self):
        return self.lan["peer_pid"] if self.lan else self.peer_pid

    def popen_device(self, argv, env, **kw):
        pid = self.dev_pid
        return subprocess.Popen(argv, env=env, cwd="/",
                                preexec_fn=lambda: kernel.enter(pid, ["ipc", "net", "mnt"]), **kw)

    def popen_peer(self, argv, env, **kw):
        pid = self.peer_ns_pid()
        return subprocess.Popen(argv, env=env, preexec_fn=lambda: kernel.enter(pid, ["net"]), **kw)

    def _devsim_connectable(self):
        path = f"/proc/{self.dev_pid}/root{common.DEVSIM_SOCK}"
        for kind in (socket.SOCK_SEQPACKET, socket.SOCK_STREAM):
            s = socket.socket(socket.AF_UNIX, kind)
            try:
                s.connect(path)
                return True
            except OSError:
                pass
            finally:
                s.close()
        return False

    def _start_devsim(self):
        exe = os.path.join(self.build, "bin", "orn-devsim")
        if self.opts.no_devsim or not os.access(exe, os.X_OK):
            return False
        env = common.device_env(os.environ, self.build, interposer=False)
        log = open(os.path.join(self.log_dir, "orn-devsim.log"), "ab")
        p = self.popen_device([exe, "start"], env, stdin=subprocess.DEVNULL,
                              stdout=log, stderr=subprocess.STDOUT)
        log.close()
        self.children.append(p)
        deadline = time.monotonic() + common.scaled(self.opts.devsim_timeout)
        while time.monotonic() < deadline:
            rc = p.poll()
            if rc == 0 or self._devsim_connectable():
                # 'start' returns once the daemon answers
                return True
            if rc not in (None, 0):
                raise SetupError(f"orn-devsim start failed with status {rc} "
                                 f"(see {self.log_dir}/orn-devsim.log)")
            time.sleep(0.02)
        raise SetupError(f"orn-devsim did not serve {common.DEVSIM_SOCK} in time")

    def _write_state(self, devsim):
        state = {
            "kind": self.mode, "sandbox_pid": os.getpid(), "build": self.build,
            "sandbox_id": self.sandbox_id,
            "ns_ids": self.ns_ids, "state_dir": self.state_dir,
            "own_state_dir": self.own_state_dir, "log_dir": self.log_dir,
        }
        if self.mode == "device":
            o = self.opts
            state.update({
                "device_pid": self.dev_pid, "device_net": kernel.ns_id(self.dev_pid, "net"),
                "peer_pid": self.peer_ns_pid(),
                "peer_net": kernel.ns_id(self.peer_ns_pid(), "net"),
                "shared_lan": bool(self.lan), "root": o.root and os.path.abspath(o.root),
                "tmp": self.tmp_dir, "syslog": getattr(self, "syslog_path", None),
                "devsim": devsim, "index": o.index, "addr": o.addr,
                "lan_if": o.lan_if, "peer_if": self.peer_name,
                "peer_addr": self.lan["addr"] if self.lan else o.peer_addr,
                "interfaces": [n for n, _ in o.ifaces],
            })
        else:
            state.update({"peer_pid": self.peer_pid,
                          "peer_net": kernel.ns_id(self.peer_pid, "net"),
                          "addr": self.opts.addr, "bridge": net.LAN_NS_BRIDGE})
        common.write_state(self.state_file, state)

    # -- the run ------------------------------------------------------------

    def _on_signal(self, signo, frame):
        raise Teardown(signo)

    def _wait(self, main):
        """Waits for main (or for a stop signal when there is none), reaping
        orphans that the subreaper inherits on the way."""
        while True:
            try:
                pid, status = os.waitpid(-1, 0)
            except ChildProcessError:
                if main is None:
                    signal.pause()
                    continue
                return main.returncode if main.returncode is not None else 1
            if main is not None and pid == main.pid:
                main.returncode = os.waitstatus_to_exitcode(status)
                return main.returncode
            for c in self.children + self.peers:
                if c.pid == pid:
                    c.returncode = os.waitstatus_to_exitcode(status)

    def run(self, command):
        kernel.set_subreaper()
        for s in (signal.SIGTERM, signal.SIGHUP):
            signal.signal(s, self._on_signal)
        # with a command, Ctrl-C is the command's own business (a handler,
        # unlike SIG_IGN, is not inherited by it)
        signal.signal(signal.SIGINT, self._on_signal if not command else lambda *a: None)
        rc = 125
        try:
            if self.mode == "lan":
                self._start_peer_ns()
                net.run_batch(self.peer_pid, net.lan_ns_commands(
                    self.opts.addr, "02:6f:72:fe:00:00"))
                devsim = False
            else:
                if self.opts.lan:
                    self._join_lan()
                else:
                    self._start_peer_ns()
                self._start_device_ns()
                self._setup_network()
                devsim = self._start_devsim()
            peer_env = common.device_env(os.environ, self.build, interposer=False)
            for cmd in self.opts.peer:
                self.peers.append(self.popen_peer(common.shell_argv(cmd), peer_env,
                                                  start_new_session=True))
            self._write_state(devsim)
            main = None
            if command:
                argv = common.command_argv(command)
                if self.mode == "lan":
                    main = self.popen_peer(argv, peer_env)
                else:
                    env = common.device_env(os.environ, self.build, faketime=self.opts.faketime)
                    main = self.popen_device(argv, env)
            rc = self._wait(main)
            if rc < 0:
                rc = 128 - rc
        except Teardown as t:
            rc = 128 + t.args[0]
        except (SetupError, OSError, RuntimeError, ValueError) as e:
            print(f"orn-sandbox: {e}", file=sys.stderr)
            rc = 125
        finally:
            for s in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
                signal.signal(s, signal.SIG_IGN)
            self.cleanup()
        return rc

    def cleanup(self):
        for p in self.peers:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        holders = [p for p in (self.dev_pid, self.peer_pid) if p]
        procs.end_all(self.ns_ids, exclude=holders)
        if self.lan:
            # a shared LAN keeps running: end only what we started there
            for p in self.peers:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        os.close(self.stop_w)
        for pid in holders:
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass
        procs.end_all(self.ns_ids)
        procs.reap()
        for fd in self.ns_fds:
            os.close(fd)
        for p in self.children + self.peers:
            if p.returncode is None:
                try:
                    p.wait(timeout=common.scaled(5))
                except (subprocess.TimeoutExpired, ChildProcessError):
                    pass
        try:
            os.unlink(self.state_file)
        except FileNotFoundError:
            pass
        if self.own_state_dir:
            shutil.rmtree(self.state_dir, ignore_errors=True)
        else:
            shutil.rmtree(os.path.join(self.state_dir, "scratch"), ignore_errors=True)
