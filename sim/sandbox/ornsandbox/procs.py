"""Finding and ending every process that lives in a sandbox's namespaces.

Without a PID namespace the only reliable membership test is the namespace
identity of each process, so clean-up scans /proc instead of trusting a
process tree that daemons leave by forking.
"""
import os
import signal
import time

from . import common, kernel


MARKER = "ORN_SANDBOX_ID"


def _marked(pid, marker):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return f"{MARKER}={marker}".encode() in f.read().split(b"\0")
    except OSError:
        return False


def members(ns_ids, exclude=(), marker=None):
    """Pids of processes in any of the namespaces named in ns_ids.

    A namespace's identity is reused once nothing holds it; whoever cannot
    hold the namespaces open while it looks passes the sandbox's marker, which
    every process it started carries in its environment."""
    found = []
    me = os.getpid()
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        pid = int(name)
        if pid == me or pid in exclude:
            continue
        for kind in ("net", "mnt", "ipc"):
            if kernel.ns_id(pid, kind) in ns_ids:
                if marker is None or _marked(pid, marker):
                    found.append(pid)
                break
    return found


def reap():
    """Collects every exited child (the sandbox is a subreaper)."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def _signal_all(pids, signo):
    for pid in pids:
        try:
            os.kill(pid, signo)
        except ProcessLookupError:
            pass


def end_all(ns_ids, exclude=(), grace=2.0, limit=20.0, marker=None):
    """SIGTERM, then after grace SIGKILL, until no process is left.

    Returns the pids that could not be ended (normally none)."""
    ns_ids = {n for n in ns_ids if n}
    if not ns_ids:
        return []
    pids = members(ns_ids, exclude, marker)
    if not pids:
        return []
    _signal_all(pids, signal.SIGTERM)
    deadline = time.monotonic() + common.scaled(grace)
    while pids and time.monotonic() < deadline:
        time.sleep(0.02)
        reap()
        pids = members(ns_ids, exclude, marker)
    deadline = time.monotonic() + common.scaled(limit)
    while pids and time.monotonic() < deadline:
        _signal_all(pids, signal.SIGKILL)
        time.sleep(0.02)
        reap()
        pids = members(ns_ids, exclude, marker)
    return pids
