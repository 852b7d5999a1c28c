"""ornmng under misbehaving clients and crashes: a client that trickles its
record, clients that close early, users it does not serve, and daemons that
die without cleaning up."""
import json
import os
import signal
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "mng"))
import mnghelp  # noqa: E402
from mnghelp import Mng, wait_until  # noqa: E402
from test_mng_core_server import mng, mng_device  # noqa: E402,F401  (fixtures)

NOBODY = 65534
AS_NOBODY = "setpriv --reuid=%d --regid=%d --clear-groups " % (NOBODY, NOBODY)

# Connects, then sends one byte every 150 ms until the record is complete
# or the daemon closes the connection; one JSON line at each step.
TRICKLE = r"""
import json, socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect("/tmp/.ornmng.sock")
print(json.dumps({"connected": True}), flush=True)
sent = 0
try:
    while sent < 1080:
        s.send(b"\0")
        sent += 1
        time.sleep(0.15)
    reply = s.recv(1080)
    print(json.dumps({"sent": sent, "dropped": not reply}), flush=True)
except OSError:
    print(json.dumps({"sent": sent, "dropped": True}), flush=True)
"""


def timer_counts(mng):
    """{timer name: runs so far} from proc show."""
    out = mng.kivorn("proc", "show", check=0).stdout
    timers = out.split("\ntimers:\n", 1)[1]
    counts = {}
    for line in timers.splitlines():
        cols = line.strip().split("\t\t")
        if len(cols) == 6 and cols[0]:
            counts[cols[0]] = int(cols[3])
    return counts


def events(proc):
    return [json.loads(l) for l in proc.output().splitlines() if l.startswith("{")]


def test_trickling_client_is_dropped_and_the_next_is_served(mng):
    """A client sending one byte every 150 ms is dropped once its time from
    the accept is up, however steadily it sends; the request queued behind
    it is served and the timers go on."""
    before = timer_counts(mng)
    trickler = mng.device.spawn(["/usr/bin/python3", "-c", TRICKLE])
    wait_until(lambda: events(trickler))
    nxt = mng.kivorn("proc", "show")
    assert nxt.returncode == 0, nxt.stderr
    assert "\ntimers:\n" in nxt.stdout
    done = wait_until(lambda: [e for e in events(trickler) if "sent" in e], timeout=20)[0]
    assert done["dropped"] and done["sent"] < 1080, done
    assert trickler.wait(10) == 0
    wait_until(lambda: timer_counts(mng)["radio"] > before["radio"])
    assert mng.proc.alive()


def test_orderly_close_logs_no_stale_error(mng):
    """Peers that close, with or without part of a record, leave no
    "recv:" line with an errno of something else."""
    mng.raw({"module": "sys", "send_bytes": 0, "close_early": True},
            {"module": "sys", "send_bytes": 100, "close_early": True})
    assert mng.raw({"module": "sys", "code": 0x803})[0]["result"] == 0
    assert mng.stop() == 0
    out = mng.proc.output()
    assert "recv:" not in out, out
    assert "No child processes" not in out


@pytest.mark.parametrize("socket_owner", ["root", "client"])
def test_kivorn_of_another_user_is_told_root_only(mng, socket_owner):
    """Refused before connecting (the socket's owner is not the caller) or
    by the daemon itself (the socket file was handed to the caller)."""
    if socket_owner == "client":
        assert mng.device.run("chown %d %s" % (NOBODY, mnghelp.SOCK)).returncode == 0
    r = mng.device.run(AS_NOBODY + "kivorn sys show")
    assert r.returncode == 77, (r.returncode, r.stderr)
    assert "ornmng serves root only" in r.stderr
    assert "did not answer" not in r.stderr and r.stdout == ""
    with open(os.path.join(mng.device.tmp, "replay.conf"), "w") as f:
        f.write("sys set autofind=1\nsys set speedup=1\n")
    r = mng.device.run(AS_NOBODY + "kivorn reload /tmp/replay.conf")
    assert r.returncode == 77 and "ornmng serves root only" in r.stderr
    assert mng.kivorn("sys", "show").returncode == 0
    assert "77" in mng.kivorn("--help").stdout


def shm_segments(device):
    """[{shmid, cpid, nattch, size}] of the device's IPC namespace."""
    lines = device.run("cat /proc/sysvipc/shm").stdout.splitlines()
    head = lines[0].split()
    rows = [dict(zip(head, l.split())) for l in lines[1:]]
    return [{k: int(r[k]) for k in ("shmid", "cpid", "nattch", "size")} for r in rows]


def database_id(mng):
    status = mng.kivorn("database", "status", check=0).stdout
    return int(dict(l.split("=", 1) for l in status.splitlines())["shmid"])


def test_segments_of_killed_daemons_do_not_pile_up(mng_device):
    """Each start removes the segment that a killed ornmng of the device left,
    and never one that another program made."""
    d = mng_device()
    # another program's segment, as idle and as large as a dead daemon's
    r = d.run("ipcmk -M 16384 -p 0600")
    assert r.returncode == 0, r.stderr
    foreign = int(r.stdout.split()[-1])
    for _ in range(4):
        m = Mng(d)
        assert m.stop(signal.SIGKILL) == -signal.SIGKILL
    m = Mng(d)
    db = database_id(m)
    segs = {s["shmid"]: s for s in shm_segments(d)}
    assert set(segs) == {foreign, db}, segs
    assert segs[db]["nattch"] == 1
    # a clean stop leaves only the other program's segment
    assert m.stop() == 0
    assert [s["shmid"] for s in shm_segments(d)] == [foreign]
