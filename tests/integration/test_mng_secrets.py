"""No secret leaves ornmng in a show output or a debug line: keys and
passwords, whatever they hold, are printed as exactly eight '*', so neither
their characters nor their length show. The saved lines are the one place
that carries them (the replay needs them)."""
import os
import re
import shlex
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures",
                                "mng_wireless"))
from wlhelp import Mng  # noqa: E402

MASK = "*" * 8
# lengths other than 8, spaces and characters of the request grammar
WPA_KEY = "zq7 alpha phrase = x"
WPA_KEY2 = "k9x-bravo-key"
SDWAN_PASS = "mq4 charlie"
SECRETS = [WPA_KEY, WPA_KEY2, SDWAN_PASS]


def leaks(text):
    """What in text gives a secret away: one of its words, or a run of '*'
    that is not the fixed mask."""
    found = [w for s in SECRETS for w in s.split() if len(w) > 2 and w in text]
    found += [m for m in re.findall(r"\*+", text) if m != MASK]
    return found


@pytest.fixture
def mng(device):
    m = Mng(device, mask="1f")
    kiv = lambda line: device.run("kivorn " + line)  # noqa: E731
    for line in [
        "bss set ridx=0 widx=1 amode=wpa2-psk key=%s ssid=guest up=1" % shlex.quote(WPA_KEY),
        "modwlan ridx=1 widx=2 amode=wpa2-psk key=%s ssid=lab" % shlex.quote(WPA_KEY2),
        "sdwan set op=addnet ifname=eth1 wanip=10.0.0.2 dns=10.0.0.53",
        "sdwan set op=addif ifname=eth1 ifidx=1 peerip=10.0.0.1 peerport=9000 user=ap1 "
        "pass=%s mtu=1400" % shlex.quote(SDWAN_PASS),
    ]:
        r = kiv(line)
        assert r.returncode == 0, (line, r.stderr)
    return m


def test_show_outputs_and_debug_lines_mask_every_secret(device, mng):
    names = [l.split("\t\t")[0] for l in mng.kivorn("module", "help", check=0).stdout.splitlines()]
    assert {"bss", "sdwan", "sys", "sta", "radio"} <= set(names)
    outputs = {}
    for name in names:
        for word in ("show", "status", "help"):
            outputs["%s %s" % (name, word)] = mng.kivorn(name, word).stdout
    for extra in ["bss show ridx=0 widx=1", "sta show type=stainfo",
                  "sdwan show op=netif ifname=eth1 ifidx=1", "sdwan show op=net ifname=eth1"]:
        outputs[extra] = device.run("kivorn " + extra).stdout
    assert "key=%s " % MASK in outputs["bss show"]
    assert "password=%s\n" % MASK in outputs["sdwan show op=netif ifname=eth1 ifidx=1"]
    for what, text in outputs.items():
        assert not leaks(text), (what, leaks(text), text)

    assert mng.stop() == 0
    log = mng.proc.output()
    assert "mtk01 set WPAPSK=%s: 0" % MASK in log
    assert "mtk12 set WPAPSK=%s: 0" % MASK in log
    assert "key=%s " % MASK in log and "pass=%s " % MASK in log
    assert not leaks(log), [l for l in log.splitlines() if leaks(l)]


def test_save_still_carries_the_keys(device, mng):
    saved = mng.kivorn("bss", "save", check=0).stdout
    assert 'key="%s"' % WPA_KEY in saved and 'key="%s"' % WPA_KEY2 in saved

