"""ornmng's command socket driven with hand-built request records and
kivorn: result codes, segment rules, cut output, stalling and vanishing
clients, who may talk to it."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "mng"))
import mnghelp  # noqa: E402
from mnghelp import Mng  # noqa: E402

CMD_STATUS, CMD_SHOW, CMD_SET, CMD_SAVE, CMD_HELP = 0x802, 0x803, 0x804, 0x806, 0x808


@pytest.fixture
def mng_device(request):
    try:
        factory = request.getfixturevalue("device_factory")
        yield lambda **kw: factory(fixture=mnghelp.FIXTURE, **kw)
    except pytest.FixtureLookupError:
        make, devices = mnghelp.local_device_factory()
        yield make
        for d in devices:
            d.close()


@pytest.fixture
def mng(mng_device):
    m = Mng(mng_device())
    yield m
    if m.proc.alive():
        assert m.stop() == 0


def test_result_codes_of_the_dispatcher(mng):
    """Unknown modules, codes outside the range and no-op codes."""
    cases = [
        ({"module": "nosuch", "code": CMD_SHOW}, 2),
        ({"module": "sys", "code": 0x809}, 0),
        ({"module": "sys", "code": 0x7ff}, 0),
        ({"module": "sys", "code": 0x805}, 0),
        ({"module": "database", "code": 0x801}, 0),
        ({"module": "sys", "code": CMD_SHOW, "shm_id": 0}, 1),
        ({"module": "sys", "code": CMD_SHOW, "shm_id": -5}, 1),
        ({"module": "sys", "code": CMD_SHOW, "shm_id": 0x7ffffff0}, 9),
    ]
    replies = mng.raw(*[c for c, _ in cases])
    for (req, want), got in zip(cases, replies):
        assert got["result"] == want, (req, got)
        assert got["output"] == "", (req, got)
        assert got["code"] == req["code"]


def test_arg_len_1024_is_refused_without_attaching(mng):
    ok, bad = mng.raw({"module": "sys", "code": CMD_SHOW, "arg_len": 1023},
                      {"module": "sys", "code": CMD_SHOW, "arg_len": 1024})
    assert ok["result"] == 0 and ok["attached_by_other"]
    assert bad["result"] == 1
    assert not bad["attached_by_other"]


def test_output_longer_than_the_segment_is_cut(mng):
    full = mng.raw({"module": "sys", "code": CMD_SHOW})[0]
    assert len(full["output"]) > 200
    small, limited = mng.raw({"module": "sys", "code": CMD_SHOW, "shm_size": 100},
                             {"module": "sys", "code": CMD_SHOW, "out_size": 50})
    assert small["output"] == full["output"][:99]
    assert small["out_used"] == 99 and small["out_size"] == 100
    assert limited["output"] == full["output"][:49]
    assert limited["out_used"] == 49 and limited["out_size"] == 50


def test_reply_carries_no_leftover_bytes(mng):
    """Reserved bytes come back zero, and a name without terminator is read
    within its field."""
    r, unterminated = mng.raw(
        {"module": "sys", "code": CMD_SHOW, "reserved": "aa" * 32},
        {"name_bytes": "73" * 1024, "code": CMD_SHOW})
    assert r["reserved"] == "00" * 32
    assert r["name"] == "sys" and r["name_tail_zero"]
    assert unterminated["result"] == 2
    assert unterminated["name"] == "s" * 1023
    assert mng.proc.alive()


def test_stalling_client_is_dropped_and_the_next_is_served(mng):
    stalled = mng.raw({"module": "sys", "code": CMD_SHOW, "send_bytes": 500, "stall": 4},
                      {"module": "sys", "code": CMD_SHOW})
    assert stalled[0]["reply_len"] == 0
    assert stalled[1]["result"] == 0 and "version=" in stalled[1]["output"]
    # a connection that never sends anything is closed as well
    silent = mng.raw({"module": "sys", "send_bytes": 0, "stall": 2},
                     {"module": "sys", "code": CMD_SHOW})
    assert silent[0]["reply_len"] == 0 and silent[1]["result"] == 0


def test_client_gone_before_the_reply_does_not_stop_the_daemon(mng_device):
    """With SIGPIPE at its default, as on the device, a reply sent to a
    closed connection without MSG_NOSIGNAL would end the daemon."""
    mng = Mng(mng_device(), wrap=mnghelp.DEFAULT_SIGPIPE)
    mng.raw(*[{"module": "sys", "code": CMD_SHOW, "close_early": True}] * 20)
    assert mng.proc.alive()
    assert mng.raw({"module": "database", "code": CMD_STATUS})[0]["result"] == 0
    assert mng.stop() == 0


def test_segment_must_be_the_clients_own(mng_device):
    """A segment made by another process, or the daemon's own database, is
    never attached."""
    d = mng_device()
    # a segment of someone else first, so the database's id is above 0
    assert d.run("ipcmk -M 4096").returncode == 0
    mng = Mng(d)
    status = mng.raw({"module": "database", "code": CMD_STATUS})[0]["output"]
    db_id = int(dict(l.split("=", 1) for l in status.splitlines())["shmid"])
    assert db_id > 0
    before = mng.show("sys")
    other, own_db = mng.raw({"module": "sys", "code": CMD_SHOW, "segment_from_child": True},
                            {"module": "sys", "code": CMD_SHOW, "shm_id": db_id})
    assert other["result"] == 9 and other["output"] == ""
    assert own_db["result"] == 9
    after = mng.show("sys")
    for key in ("mac", "product", "SN", "version"):
        assert after[key] == before[key]
    assert mng.stop() == 0


def test_only_root_or_own_user_is_served(mng):
    r = mng.raw({"module": "sys", "code": CMD_SHOW, "uid": 65534})[0]
    assert r["reply_len"] == 0
    assert mng.raw({"module": "sys", "code": CMD_SHOW})[0]["result"] == 0


def test_module_and_proc_tables(mng):
    help_ = mng.kivorn("module", "help", check=0).stdout.splitlines()
    names = [l.split("\t\t")[0] for l in help_]
    ids = [int(l.split("\t\t")[1], 16) for l in help_]
    assert ids == sorted(ids)
    for n in ("module", "proc", "database", "sys", "usrcfg", "clisrv"):
        assert n in names
    assert all(l.split("\t\t")[2] == "0" for l in help_)
    procs = mng.kivorn("proc", "show", check=0).stdout
    assert procs.startswith("socks:\n") and "\ntimers:\n" in procs
    assert "sock:" in mng.kivorn("clisrv", "help", check=0).stdout


def test_database_status_shows_the_blocks(mng):
    status = dict(l.split("=", 1) for l in
                  mng.kivorn("database", "status", check=0).stdout.splitlines())
    blocks = [dict(kv.split("=", 1) for kv in l.split())
              for l in mng.kivorn("database", "show", check=0).stdout.splitlines()]
    assert {"name": "sysinfo", "size": "140"}.items() <= next(
        b for b in blocks if b["name"] == "sysinfo").items()
    assert int(status["size"]) == 16384
    assert int(status["alloced"]) == sum(int(b["size"]) for b in blocks)
    assert int(status["free"]) == 16384 - int(status["alloced"])
    offsets = [int(b["offset"]) for b in blocks]
    assert offsets == sorted(offsets) and all(o % 4 == 0 for o in offsets)


def test_dbsize_sets_the_segment_size(mng_device):
    # rounded up to a multiple of 1024 (large enough for every module's blocks)
    m = Mng(mng_device(files={"/etc/ORN.conf": "RDTYPE=4\nDBSIZE=30000\n"}))
    status = m.kivorn("database", "status", check=0).stdout
    assert "size=30720\n" in status
    assert m.stop() == 0


def test_kivorn_exit_codes_and_errors(mng):
    r = mng.kivorn("nosuch", "show")
    assert r.returncode == 2 and "no such module" in r.stderr and r.stdout == ""
    r = mng.kivorn("sys", "frobnicate")
    assert r.returncode == 64 and "unknown command" in r.stderr
    r = mng.kivorn("--help")
    assert r.returncode == 0 and "reload" in r.stdout and "save" in r.stdout
    # sent quoted and escaped; a domain name with a quote is a bad value
    r = mng.kivorn("sys", "set", 'sacdm=a"b c')
    assert r.returncode == 1 and "bad value" in r.stderr


def test_kivorn_without_daemon_fails_clearly(mng_device):
    d = mng_device()
    r = d.run("kivorn sys show", timeout=5)
    assert r.returncode == 255
    assert "ornmng is not running" in r.stderr
