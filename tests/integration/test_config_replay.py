"""The saved configuration: every kind of saved line comes back after a
restart with the same state and the same driver requests; values with
quotes and spaces, a radio's mode, a line with a NUL byte, a failed save,
and a save right after a start."""
import os
import re
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures",
                                "mng_wireless"))
from conftest import DEFAULT_FIXTURE, needs_devsim  # noqa: E402
from wlhelp import Mng, orn_conf  # noqa: E402

pytestmark = needs_devsim

PERSISTED = ("sys", "radio", "bss", "flowlimit")
IFACES = ("mtk00", "mtk01", "mtk10", "mtk12", "mtk13")
# one change of every kind a saved line holds
CHANGES = [
    ("sys", "lanvlan=12", "wanvlan=7", "autofind=1", "cloudsw=1", "speedup=2", "cfgcloud=5",
     "cfgmagic=42", "ip=10.1.2.3", "gateway=10.1.2.1", "netmask=255.255.255.0",
     "dns=10.1.2.53", "sacdm=ctrl lab"),
    ("radio", "ridx=0", "channel=11", "txpwr=12", "phymode=11axg_he40", "up=1"),
    ("radio", "ridx=1", "channel=149", "txpwr=23", "phymode=11axa_he80", "up=1"),
    ("bss", "ridx=0", "widx=0", "ssid=main", "amode=wpa2-psk", "key=main-key-1", "up=1"),
    ("bss", "ridx=0", "widx=1", 'ssid=Cafe "Bar" net', "amode=wpa2-psk",
     'key=pass word \\ "9"', "maxsta=33", "hide=1", "vlan=20", "isolate=1", "kick=-70",
     "reject=-80", "up=1"),
    ("bss", "ridx=0", "widx=1", "aclmode=1"),
    ("bss", "ridx=0", "widx=1", "maclist=00:11:22:33:44:55"),
    ("bss", "ridx=0", "widx=1", "maclist=0A:0B:0C:0D:0E:0F"),	# saved in upper case
    ("bss", "ridx=1", "widx=2", "ssid=open iot", "amode=open", "up=1"),
    ("bss", "ridx=1", "widx=3", "ssid=sae", "amode=wpa3-sae", "key=sae-key-123", "up=1"),
    ("bss", "ridx=1", "widx=0", "up=0"),	# a factory BSS taken down is not saved
    ("flowlimit", "op=ifrate", "ridx=0", "widx=1", "uc_tx=100", "mc_rx=7"),
    ("flowlimit", "op=clntrate", "uprate=300", "dwrate=400"),
    ("flowlimit", "op=ipv6", "state=1"),
]


def saved(m):
    return {mod: m.kivorn(mod, "save", check=0).stdout for mod in PERSISTED}


def driver(dev):
    """What the driver holds: per interface its settings as a set, and the
    flow driver's state."""
    out = {}
    for ifname in IFACES:
        head, *keys = dev.devsim("iface", ifname).splitlines()
        fields = dict(w.split("=", 1) for w in head.split() if "=" in w)
        out[ifname] = {f"{k}={fields[k]}" for k in ("ssid", "channel", "authmode", "phymask",
                                                     "bw", "radioon")} | set(keys)
    out["flow"] = set(dev.devsim("flow").splitlines())
    return out


def requests(dev):
    """The settings requests of the log, in order (not the periodic reads)."""
    return [l for l in dev.sim_log()
            if " set " in l or re.match(r"/dev/kestflow (ifrate|clntrate|ipv6) ", l)]


def restart(dev, m):
    """ornmng again, with a driver that forgot everything."""
    assert m.stop() == 0
    dev.devsim("reset")
    dev.sim_log_clear()
    m = Mng(dev)
    assert "replay: line" not in m.proc.output()
    return m


def test_every_saved_line_comes_back_with_the_same_state_and_requests(device):
    m = Mng(device)
    for mod, *pairs in CHANGES:
        assert m.set(mod, *pairs) == 0, (mod, pairs)
    assert m.kivorn("save").returncode == 0
    before, sent = saved(m), driver(device)
    conf = (device.root / "etc/config/kiv.conf").read_text()
    assert 'ssid="Cafe \\"Bar\\" net"' in conf and 'key="pass word \\\\ \\"9\\""' in conf

    m = restart(device, m)
    first = requests(device)
    assert saved(m) == before
    got = driver(device)
    for name, want in sent.items():
        assert want <= got[name], (name, want - got[name])
    # the replayed radio lines set their modes, on every BSS of the radio
    for b in range(8):
        assert f"mtk1{b} set WirelessMode=17" in first and f"mtk1{b} set VhtBw=1" in first
        assert f"mtk0{b} set WirelessMode=16" in first and f"mtk0{b} set HtBw=1" in first
    assert 'mtk01 set SSID=Cafe "Bar" net' in first
    assert 'mtk01 set WPAPSK=pass word \\\\ "9"' in first	# the log shows \\ for \

    m = restart(device, m)
    assert requests(device) == first
    assert saved(m) == before and driver(device) == got
    assert any("replayed /etc/config/kiv.conf" in msg for msg in device.syslog())
    assert m.stop() == 0


@pytest.mark.parametrize("ridx,phymode,sent", [
    ("1", "11axa_he80", ["WirelessMode=17", "HtBw=1", "VhtBw=1"]),
    ("0", "11ng_ht40", ["WirelessMode=7", "HtBw=1"]),
])
def test_a_replayed_radio_line_sends_its_mode(device, ridx, phymode, sent):
    """The saved line comes to a daemon whose radio record is still zero."""
    m = Mng(device)
    assert m.set("radio", f"ridx={ridx}", f"phymode={phymode}") == 0
    assert m.kivorn("save").returncode == 0
    m = restart(device, m)
    assert m.kivorn("reload").returncode == 0
    log = requests(device)
    for b in range(8):
        for key in sent:
            assert log.count(f"mtk{ridx}{b} set {key}") == 2, (b, key)	# start, reload
    assert f"phymode={phymode}" in m.show("radio")
    assert m.stop() == 0


QUOTED_WIRELESS = open(os.path.join(DEFAULT_FIXTURE, "etc/config/wireless")).read().replace(
    "option ssid 'orn-2g'", "option ssid 'Cafe \"Bar\" net'").replace(
    "option encryption 'psk2'\n\toption key 'orn-test-key-2g'",
    "option encryption 'psk2-ccmp'\n\toption key 'a key with spaces'")


def test_imported_ssid_with_quotes_and_key_with_spaces_replay(device_factory):
    dev = device_factory(files={"/etc/ORN.conf": orn_conf(RDTYPE=5),
                                "/etc/config/wireless": QUOTED_WIRELESS})
    m = Mng(dev)
    assert m.set("sys", "lanvlan=3") == 0
    assert m.kivorn("save").returncode == 0
    conf = (dev.root / "etc/config/kiv.conf").read_text()
    assert ('bss set ridx=0 ssid="Cafe \\"Bar\\" net" widx=0 amode=wpa2-psk '
            'key="a key with spaces"') in conf
    r = m.kivorn("reload")
    assert r.returncode == 0, r.stderr
    m = restart(dev, m)
    log = requests(dev)
    assert 'mtk00 set SSID=Cafe "Bar" net' in log and "mtk00 set WPAPSK=a key with spaces" in log
    assert "ssid=Cafe \"Bar\" net widx=0" in m.show("bss")
    assert m.stop() == 0


NUL_LINES = b"sys set wanvlan=3\nsys set lan\0vlan=9 dns=1.2.3.4\nsys set lanvlan=4\n"


@pytest.mark.parametrize("how", ["reload", "start"])
def test_a_line_with_a_nul_byte_fails_alone(device_factory, how):
    path = "/tmp/nul.conf" if how == "reload" else "/etc/config/kiv.conf"
    dev = device_factory(files={path: NUL_LINES} if how == "start" else {})
    if how == "reload":
        (dev.tmp / "nul.conf").write_bytes(NUL_LINES)
    m = Mng(dev)
    if how == "reload":
        r = m.kivorn("reload", path)
        assert r.returncode == 1
        assert "line 2: holds a NUL byte" in r.stderr and "1 line(s) failed" in r.stderr
        assert "line 3" not in r.stderr
    else:
        assert "replay: line 2: holds a NUL byte" in m.proc.output()
    v = dict(l.split("=", 1) for l in m.show("sys").splitlines() if "=" in l)
    assert (v["wanvlan"], v["lanvlan"], v["dns"]) == ("3", "4", "0.0.0.0")
    assert m.stop() == 0


def test_a_failed_save_shows_in_status_until_a_save_succeeds(device):
    m = Mng(device)
    wireless = (device.root / "etc/config/wireless").read_text()
    # a small file system of its own as /etc/config, filled up
    setup = ("mount -t tmpfs -o size=64k cfg /etc/config && cat > /etc/config/wireless && "
             "(dd if=/dev/zero of=/etc/config/fill bs=4k 2>/dev/null; true)")
    assert device.run(setup, input=wireless).returncode == 0, "cannot mount a tmpfs"
    assert m.set("sys", "lanvlan=99") == 0
    r = m.kivorn("bss", "set", "ridx=0", "widx=1", "ssid=full disk", "up=1")
    assert r.returncode == 0 and "wireless configuration not written" in r.stdout
    assert device.run("cat /etc/config/wireless").stdout == wireless	# the old file
    assert m.kivorn("save").returncode == 7
    for mod in ("sys", "bss"):
        assert m.kivorn(mod, "status").returncode == 7, mod
    assert m.kivorn("radio", "status").returncode == 0	# it had nothing to save
    device.run("rm /etc/config/fill")
    assert m.kivorn("save").returncode == 0
    for mod in PERSISTED:
        assert m.kivorn(mod, "status").returncode == 0, mod
    assert "option ssid 'full disk'" in device.run("cat /etc/config/wireless").stdout
    assert "lanvlan=99" in device.run("cat /etc/config/kiv.conf").stdout
    assert m.stop() == 0


def test_a_save_right_after_a_start_keeps_every_saved_line(device):
    """A restarted ornmng has replayed its file before anyone can ask it to
    save: the new file is the old one with the one change."""
    m = Mng(device)
    lines = [f"bss set ridx={r} widx={w} ssid=net-{r}{w} amode=open maxsta={10 + w} up=1"
             for r in (0, 1) for w in range(8)]
    lines += [f"bss set ridx={r} widx={w} maclist=02:00:00:00:{r}{w}:{i:02x}"
              for r in (0, 1) for w in range(8) for i in range(7)]
    (device.tmp / "many.conf").write_text("".join(l + "\n" for l in lines))
    assert m.kivorn("reload", "/tmp/many.conf").returncode == 0
    assert m.kivorn("save").returncode == 0
    old = (device.root / "etc/config/kiv.conf").read_text().splitlines()
    assert len(old) >= 141
    assert m.stop() == 0
    m = Mng(device)
    assert m.set("sys", "lanvlan=5") == 0
    assert m.kivorn("save").returncode == 0
    new = (device.root / "etc/config/kiv.conf").read_text().splitlines()
    assert [l for l in new if "lanvlan=" not in l] == [l for l in old if "lanvlan=" not in l]
    assert "lanvlan=5" in new[0]
    assert m.stop() == 0
