"""ornmng's start, stop, debug mask and the sys and usrcfg modules, with the
real daemon and kivorn in a device."""
import os
import signal
import stat
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "mng"))
import mnghelp  # noqa: E402
from mnghelp import Mng, wait_until  # noqa: E402

FIX = mnghelp.HERE


@pytest.fixture
def mng_device(request):
    try:
        factory = request.getfixturevalue("device_factory")
        yield lambda fixture=mnghelp.FIXTURE, **kw: factory(fixture=fixture, **kw)
    except pytest.FixtureLookupError:
        make, devices = mnghelp.local_device_factory()
        yield make
        for d in devices:
            d.close()


def kiv_conf(device):
    return os.path.join(device.root, "etc", "config", "kiv.conf")


def read(path):
    with open(path) as f:
        return f.read()


def segments(device):
    return device.run("cat /proc/sysvipc/shm").stdout.splitlines()[1:]


def test_missing_release_file_ends_start_with_255(mng_device):
    d = mng_device(os.path.join(FIX, "no-release"))
    d.run("rm -f /etc/kiv_release")	# nothing from the host either
    r = d.run("ornmng -l 1f")
    assert r.returncode == 255
    out = r.stdout
    assert "can not load software version" in out
    assert "init module sys failed <-6>" in out
    assert "<panic> modules init failed <-5>" in out
    # rollback: clisrv, which never started, is deinitialised before the
    # database, whose segment is gone
    assert "goodbye clisrv" in out
    assert out.index("init module sys failed") < out.index("goodbye clisrv")
    assert "database block" not in out
    assert segments(d) == []
    assert not os.path.exists(os.path.join(d.tmp, ".ornmng.sock"))


@pytest.mark.parametrize("signo", [signal.SIGTERM, signal.SIGINT, signal.SIGUSR1, signal.SIGUSR2])
def test_stop_signals_end_in_order(mng_device, signo):
    d = mng_device()
    m = Mng(d, mask="1f")
    assert m.stop(signo) == 0
    out = m.proc.output()
    tail = ["received signo %d, start to exit" % signo, "main proc start exiting",
            "goodbye clisrv", "goodbye"]
    pos = [out.index(t) for t in tail]
    assert pos == sorted(pos), out
    # every module cleaned up: no leftovers reported, no segment left
    assert "not deinited" not in out and "not freed" not in out
    assert segments(d) == []


def test_two_stop_signals_at_once_give_one_exit_line(mng_device):
    """The handler only sets the stop flag; the loop prints the line once.
    The daemon is stopped while both signals arrive, so both are handled
    before it runs on."""
    d = mng_device()
    script = ("ornmng -l 1f & p=$!; "
              "while [ ! -S /tmp/.ornmng.sock ]; do kill -0 $p || exit 99; sleep 0.05; done; "
              "kill -STOP $p; kill -USR1 $p; kill -TERM $p; kill -CONT $p; wait $p")
    r = d.run(["/bin/sh", "-c", script], timeout=20)
    assert r.returncode == 0, r.stdout + r.stderr
    lines = [l for l in r.stdout.splitlines() if "start to exit" in l]
    assert len(lines) == 1, lines
    assert "goodbye" in r.stdout


def test_segv_exits_139_without_cleanup(mng_device):
    d = mng_device()
    m = Mng(d, mask="1f")
    assert m.stop(signal.SIGSEGV) == 139
    assert "main proc start exiting" not in m.proc.output()
    assert len(segments(d)) == 1	# the database stays behind


@pytest.mark.parametrize("mask,present,absent", [
    ("10", ["init module <sys> done", "radio count = 2 bss count = 8"], ["no board information found"]),
    ("2", ["no board information found"], ["init module"]),
    ("0", [], ["<"]),
])
def test_debug_mask_gates_the_lines(mng_device, mask, present, absent):
    d = mng_device(os.path.join(FIX, "no-board"))
    m = Mng(d, mask=mask)
    m.kivorn("sys", "show", check=0)
    assert m.stop() == 0
    out = "\n".join(l for l in m.proc.output().splitlines() if l.startswith("<"))
    for p in present:
        assert p in out
    for a in absent:
        assert a not in out
    if mask == "10":
        assert "module <sys> cmd <803> arg </1>" in out


def test_sys_show_reports_identity(mng_device):
    d = mng_device()
    m = Mng(d)
    show = m.kivorn("sys", "show", check=0).stdout
    lines = show.splitlines()
    keys = [l.split("=")[0].split(":")[0] for l in lines]
    assert keys == ["sysinfo", "dbsize", "sacd state", "sacd miss", "sacd miss cnt", "rdnum",
                    "lanvlan", "cloudsw", "cfgmagic", "mac", "wanvlan", "wanip", "gateway",
                    "netmask", "sacip", "dns", "sacdm", "autofind", "product", "SN", "RN",
                    "version", "cfgcloud", "memtotal", "memfree", "speedup"]
    v = dict(l.split("=", 1) for l in lines if "=" in l)
    assert v["version"] == "V2.1_R3P4_20230509"
    assert v["SN"] == "ABC123" and v["RN"] == "R0001"
    assert v["product"] == "ORN-AP2000-LONG"	# cut to 15 characters
    assert v["rdnum"] == "2" and v["dbsize"] == "140"
    assert "sacd state:UNKOWN" in lines
    link = d.run("ip -o link show eth0").stdout.split()
    mac = link[link.index("link/ether") + 1].replace(":", "-")
    assert v["mac"] == mac
    assert int(v["memtotal"]) > 0


def test_sys_set_save_and_sync_write_the_file(mng_device):
    d = mng_device()
    m = Mng(d)
    m.kivorn("sys", "set", "ip=192.168.10.5", "gateway=192.168.10.1", "netmask=255.255.255.0",
             "dns=8.8.4.4", "sacdm=ctrl", "autofind=1", "cloudsw=1", "speedup=2", "lanvlan=10",
             "wanvlan=20", "apmode=3", check=0)
    assert m.kivorn("sys", "status").returncode == 7	# unsaved changes
    v = m.show("sys")
    assert (v["wanip"], v["gateway"], v["netmask"], v["dns"]) == \
        ("192.168.10.5", "192.168.10.1", "255.255.255.0", "8.8.4.4")
    assert v["sacdm"] == "ctrl" and v["sacip"] == "0.0.0.0"
    # a 32-character domain is refused and the old one stays
    m.kivorn("sys", "set", "sacdm=" + "d" * 32, check=0)
    assert m.show("sys")["sacdm"] == "ctrl"
    saved = ("sys set autofind=1 cfgcloud=0 cloudsw=1 speedup=2 lanvlan=10 wanvlan=20\n"
             "sys set cfgmagic=0 ip=192.168.10.5 gateway=192.168.10.1 netmask=255.255.255.0"
             " dns=8.8.4.4 sacdm=\"ctrl\"\n")
    assert m.kivorn("sys", "save", check=0).stdout == saved
    assert m.kivorn("sys", "status").returncode == 0	# save cleared the flag
    m.kivorn("sys", "set", "sacip=10.0.0.9", check=0)
    assert m.show("sys")["sacdm"] == ""
    assert m.kivorn("save").returncode == 0
    # the other persisted modules write their own lines beside these
    text = "".join(l for l in read(kiv_conf(d)).splitlines(True) if l.startswith("sys "))
    assert text == saved.replace(' sacdm="ctrl"', " sacip=10.0.0.9")
    mode = stat.S_IMODE(os.stat(kiv_conf(d)).st_mode)
    assert mode == 0o600
    assert not os.path.exists(os.path.join(d.root, "etc", "config", "kiv.tmp"))
    assert m.stop() == 0


def test_sync_rewrites_only_when_something_changed(mng_device):
    d = mng_device()
    m = Mng(d)
    m.kivorn("save", check=0)
    assert not os.path.exists(kiv_conf(d))	# nothing changed yet
    m.kivorn("sys", "set", "autofind=1", check=0)
    m.kivorn("save", check=0)
    first = os.stat(kiv_conf(d))
    m.kivorn("save", check=0)
    assert os.stat(kiv_conf(d)).st_ino == first.st_ino	# left alone
    # with cfgmagic set, every sync rewrites
    m.kivorn("sys", "set", "cfgmagic=77", check=0)
    m.kivorn("save", check=0)
    second = os.stat(kiv_conf(d)).st_ino
    m.kivorn("save", check=0)
    assert os.stat(kiv_conf(d)).st_ino != second
    assert "cfgmagic=77" in read(kiv_conf(d))
    assert m.stop() == 0


def test_failed_write_keeps_the_old_file_and_the_change_pending(mng_device):
    d = mng_device()
    m = Mng(d)
    old = "sys set autofind=0 cfgcloud=0 cloudsw=0 speedup=0 lanvlan=5 wanvlan=0\n"
    # a small file system of its own as /etc/config, filled up
    setup = ("mount -t tmpfs -o size=64k cfg /etc/config && printf '%s' > /etc/config/kiv.conf"
             " && (dd if=/dev/zero of=/etc/config/fill bs=4k 2>/dev/null; true)" % old)
    assert d.run(setup).returncode == 0, "cannot mount a tmpfs in the device"
    m.kivorn("sys", "set", "lanvlan=99", check=0)
    r = m.kivorn("save")
    assert r.returncode == 7, (r.stdout, r.stderr)
    assert d.run("cat /etc/config/kiv.conf").stdout == old
    assert d.run("ls /etc/config").stdout.split() == ["fill", "kiv.conf"]
    # the flag of sys was cleared by its save, yet the change is still pending
    d.run("rm /etc/config/fill")
    assert m.kivorn("save").returncode == 0
    assert "lanvlan=99" in d.run("cat /etc/config/kiv.conf").stdout
    assert m.stop() == 0


def test_reload_restores_after_a_restart(mng_device):
    """Values with spaces survive the file (saved in quotes); a restarted
    daemon replays it by itself, and a reload changes nothing more."""
    d = mng_device()
    m = Mng(d)
    m.kivorn("sys", "set", "sacdm=ctrl lab", "wanvlan=7", "ip=10.1.2.3", "cfgcloud=5", check=0)
    m.kivorn("save", check=0)
    assert 'sacdm="ctrl lab"' in read(kiv_conf(d))
    assert m.stop() == 0
    m2 = Mng(d)
    want = ("ctrl lab", "7", "10.1.2.3", "5")
    v = m2.show("sys")
    assert (v["sacdm"], v["wanvlan"], v["wanip"], v["cfgcloud"]) == want
    r = m2.kivorn("reload")
    assert r.returncode == 0, r.stderr
    v = m2.show("sys")
    assert (v["sacdm"], v["wanvlan"], v["wanip"], v["cfgcloud"]) == want
    assert m2.stop() == 0


def test_reload_reports_failing_lines(mng_device):
    d = mng_device(files={"/etc/config/kiv.conf":
                          "sys set wanvlan=3\nnosuch set a=1\ngarbage\n\nsys set sacdm=x\"y\n"
                          "sys set lanvlan=4\r\n"})
    m = Mng(d)
    r = m.kivorn("reload")
    assert r.returncode != 0
    assert "line 2" in r.stderr and "line 3" in r.stderr and "line 5" in r.stderr
    assert "line 1 " not in r.stderr and "line 6" not in r.stderr
    assert "3 line(s) failed" in r.stderr
    v = m.show("sys")
    assert v["wanvlan"] == "3" and v["lanvlan"] == "4" and v["sacdm"] == ""
    assert m.stop() == 0
