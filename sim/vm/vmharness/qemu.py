"""Boots qemu and follows its console line by line under three deadlines:
the boot (until the guest says BOOTED), each test (the guest's own limit plus
a margin, for a kernel too stuck to enforce it) and the whole run. A boot can
also end early when the guest goes idle before it is up: an emulated CPU
that boots keeps a host core busy, one whose kernel waits for nothing that
will come uses a fraction of it."""
import os
import selectors
import signal
import subprocess
import time

TEST_MARGIN = 20  # seconds past the guest's own per-test limit


class Clock:
    def __init__(self):
        self.t0 = time.monotonic()

    def now(self):
        return time.monotonic() - self.t0


def command(arch, kernel, initramfs, cmdline, smp, memory, cpu=None, share="/"):
    return [arch.qemu, *arch.machine_args(smp, memory, cpu),
            "-nographic", "-nic", "none", "-no-reboot",
            "-kernel", kernel, "-initrd", initramfs, "-append", cmdline,
            "-virtfs", f"local,path={share},mount_tag=hostroot,security_model=none,"
                       "readonly=on,multidevs=remap"]


def _cpu_seconds(pid):
    """User plus system time of the process and all its threads, or None."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class IdleWatch:
    """Says when a process used less than share of one core over each of
    the last `windows` windows of window seconds."""

    def __init__(self, pid, window, share, windows=2):
        self.pid, self.window, self.share, self.windows = pid, window, share, windows
        self.mark = None  # (wall, cpu) at the current window's start
        self.idle_run = 0

    def idle(self, now):
        if self.mark and now - self.mark[0] < self.window:
            return False
        cpu = _cpu_seconds(self.pid)
        if cpu is None:
            return False
        if self.mark:
            t0, c0 = self.mark
            used = (cpu - c0) / (now - t0)
            self.idle_run = self.idle_run + 1 if used < self.share else 0
        self.mark = (now, cpu)
        return self.idle_run >= self.windows


def _stop(proc):
    if proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def follow(cmd, console, log, emit, boot_timeout, test_timeout, run_timeout, echo=None,
           idle_boot=None, test_margin=TEST_MARGIN):
    """Runs cmd, feeds each console line to console (a console.Console),
    writes it to log, passes result lines to emit. idle_boot, (window
    seconds, share of a core), ends a boot that stays under that share for
    two windows in a row; a test's lines may stop for test_margin seconds
    past its limit. Returns (boot seconds or None, total seconds, why the
    run ended early or None)."""
    clock = Clock()
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    sel = selectors.DefaultSelector()
    sel.register(proc.stdout, selectors.EVENT_READ)
    buf = b""
    booted_at = None
    test_started = None
    current = None
    reason = None
    watch = IdleWatch(proc.pid, *idle_boot) if idle_boot else None

    def handle(raw):
        nonlocal booted_at, test_started, current
        text = raw.decode("utf-8", "replace")
        log.write(text + "\n")
        if echo:
            echo(text)
        for r in console.feed(text):
            emit(r)
        if console.booted and booted_at is None:
            booted_at = clock.now()
        if console.test is not current:
            current = console.test
            test_started = clock.now() if current else None

    try:
        while True:
            now = clock.now()
            if console.done_rc is not None:
                break
            if booted_at is None and now > boot_timeout:
                reason = f"the VM did not boot within {boot_timeout}s"
                break
            if booted_at is None and watch and watch.idle(now):
                reason = (f"the VM went idle in its boot ({watch.window * watch.windows}s "
                          f"under {watch.share:.0%} of a core, {now:.0f}s in)")
                break
            if test_started is not None and now - test_started > test_timeout + test_margin:
                reason = f"the VM stopped answering during the test ({test_timeout}s limit)"
                break
            if now > run_timeout:
                reason = f"the run did not finish within {run_timeout}s"
                break
            if not sel.select(timeout=0.5):
                continue
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                rc = proc.wait()
                reason = _why_exited(console, rc)
                break
            buf += chunk
            *lines, buf = buf.split(b"\n")
            for raw in lines:
                handle(raw)
        if buf:
            handle(buf)
    finally:
        _stop(proc)
        sel.close()
        log.flush()
    for r in console.finish(reason):
        emit(r)
    return booted_at, clock.now(), reason


def _why_exited(console, rc):
    for _, lines in console.reports:
        if any("Kernel panic" in l for l in lines):
            return "the kernel panicked"
    return f"qemu exited (status {rc}) before the run finished"
