"""Module "bss" in the device: the set sequence as the simulator sees it,
result codes of refusals, security, the ACL, show and save lines, and the
WLAN verbs of kivorn."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures",
                                "mng_wireless"))
from wlhelp import Mng, orn_conf, read_block, sets  # noqa: E402

FULL = ["ridx=0", "widx=1", "amode=wpa2-psk", "key=secret-key-1", "ssid=guest net",
        "maxsta=20", "isolate=1", "kick=-80", "reject=-85", "hide=1", "aclmode=1",
        "maclist=00:11:22:33:44:55", "vlan=30", "up=1"]
FULL_SETS = ["AuthMode=WPA2PSK", "EncrypType=TKIPAES", "WPAPSK=secret-key-1", "SSID=guest net",
             "MbssMaxStaNum=20", "NoForwarding=1", "NoForwardingBTNBSSID=1",
             "KickStaRssiLow=-80", "AssocReqRssiThres=-85", "HideSSID=1", "ACLClearAll=1",
             "AccessPolicy=1", "ACLAddEntry=00:11:22:33:44:55"]


@pytest.fixture
def mng(device):
    m = Mng(device)
    device.sim_log_clear()
    return m


def bss_lines(text, prefix="bidx="):
    return [l for l in text.splitlines() if l.startswith(prefix)]


def test_every_key_is_sent_in_order_and_stored(device, mng):
    assert mng.set("bss", *FULL) == 0
    assert sets(device) == [("mtk01", c) for c in FULL_SETS]
    show = mng.show("bss")
    assert show.splitlines()[0] == "bss mask:00000103"
    line = bss_lines(show)[1]
    bssid = device.devsim("iface", "mtk01").split("bssid=")[1].split()[0].replace(":", "-")
    assert line == ("bidx=1 ridx=0 ssid=guest net widx=1 keylen=13 key=******** amode=2 up=1 "
                    "vlan=30 kick=-80 reject=-85 hide=1 maxsta=20 iso=1 bssid=" + bssid)
    assert "secret-key-1" not in show
    assert "bss set ridx=0 widx=1 maclist=00:11:22:33:44:55" in show
    rec = read_block(mng, "bss")[340:680]
    assert rec[:14] == bytes([1, 10, 13, 2, 1, 20, 30, 0, 256 - 85, 256 - 80, 1, 1, 1, 1])
    assert rec[84:97] == b"secret-key-1\0"


def test_a_shorter_key_or_ssid_leaves_nothing_of_the_longer_one_in_the_block(device, mng):
    """The record lies in shared memory: the bytes behind a text are zero."""
    longer = ["ridx=0", "widx=1", "amode=wpa2-psk", "key=first-very-long-key",
              "ssid=a-rather-long-name"]
    assert mng.set("bss", *longer) == 0
    assert mng.set("bss", "ridx=0", "widx=1", "amode=wpa2-psk", "key=short-key",
                   "ssid=short") == 0
    rec = read_block(mng, "bss")[340:680]
    assert rec[20:84] == b"short" + bytes(59)
    assert rec[84:148] == b"short-key" + bytes(55)


# the key whose refusal is injected, and the result it must give
REFUSALS = [("AuthMode", 33), ("WPAPSK", 33), ("SSID", 34), ("MbssMaxStaNum", 36),
            ("NoForwardingBTNBSSID", 32), ("KickStaRssiLow", 30), ("AssocReqRssiThres", 31),
            ("HideSSID", 35), ("AccessPolicy", 28), ("ACLAddEntry", 29)]


@pytest.mark.parametrize("key,code", REFUSALS)
def test_refusal_gives_its_code_and_leaves_the_late_steps_undone(device, mng, key, code):
    device.devsim("fail", "set", key, "mtk01")
    assert mng.set("bss", *FULL) == code
    sent = [c.split("=")[0] for _, c in sets(device)]
    if key == "AuthMode":	# the security sequence stops at its first refusal
        assert "EncrypType" not in sent and "WPAPSK" not in sent
    assert "ACLAddEntry" in sent	# later commands are still sent
    show = mng.show("bss")
    assert show.splitlines()[0] == "bss mask:00000101"	# up not stored
    assert mng.kivorn("bss", "status").returncode == 0	# nothing to save
    rec = read_block(mng, "bss")[340:680]
    assert rec[20:29] == b"guest net"	# fields of the sent steps are kept
    assert rec[6:8] == b"\0\0" and rec[13] == 0	# vlan and ACL are not


def test_bssid_that_cannot_be_read_gives_27_after_storing(device, mng):
    device.devsim("fail", "bssid", "mtk01")
    assert mng.set("bss", "ridx=0", "widx=1", "ssid=x", "up=1") == 27
    assert mng.show("bss").splitlines()[0] == "bss mask:00000103"


@pytest.mark.parametrize("args,code", [
    (["widx=0", "ssid=x"], 14), (["ridx=0", "ssid=x"], 14), (["ridx=2", "widx=0"], 14),
    (["ridx=0", "widx=8"], 14), (["ridx=0", "widx=0", "amode=wep"], 33),
    # no saved line can hold a line break
    (["ridx=0", "widx=0", "ssid=a\nb"], 1), (["ridx=0", "widx=0", "key=abcdefgh\ri"], 1),
])
def test_bad_requests_send_nothing(device, mng, args, code):
    assert mng.set("bss", *args) == code
    assert sets(device) == []


def test_short_key_is_stored_but_security_is_neither_sent_nor_stored(device, mng):
    assert mng.set("bss", "ridx=0", "widx=1", "amode=wpa2-psk", "key=abc") == 0
    assert sets(device) == []
    rec = read_block(mng, "bss")[340:680]
    assert rec[2] == 4 and rec[3] == 0 and rec[84:88] == b"abc\0"


def test_wpa3_with_eight_characters_stores_and_sends_nothing(device, mng):
    assert mng.set("bss", "ridx=0", "widx=1", "amode=wpa3-sae", "key=12345678") == 0
    assert sets(device) == []
    assert read_block(mng, "bss")[340 + 3] == 7


def test_open_clears_the_key(device, mng):
    assert mng.set("bss", "ridx=0", "widx=0", "amode=open") == 0
    assert sets(device) == [("mtk00", "AuthMode=open"), ("mtk00", "EncrypType=none")]
    rec = read_block(mng, "bss")[:340]
    assert rec[2] == 0 and rec[84] == 0


def test_unchanged_values_are_not_sent_again(device, mng):
    assert mng.set("bss", "ridx=0", "widx=0", "maxsta=128", "hide=0", "isolate=0",
                   "kick=0", "reject=0") == 0
    assert sets(device) == []
    # out of range thresholds count as absent
    assert mng.set("bss", "ridx=0", "widx=0", "kick=-101", "reject=1") == 0
    assert sets(device) == []


@pytest.mark.parametrize("mac,stored", [
    ("00:11:22:33:44:55", "00:11:22:33:44:55"),
    ("aa-BB-cc-dd-ee-0F", "AA:BB:CC:DD:EE:0F"),
    ("00:11:22:33:44:5g", None),
    ("001:22:33:44:55:6", None),	# three digits in a group never spill over
    (":::::::::::::::::", None),
])
def test_maclist_is_sent_unchanged_and_stored_only_when_valid(device, mng, mac, stored):
    assert mng.set("bss", "ridx=0", "widx=0", "aclmode=1") == 0
    assert mng.set("bss", "ridx=0", "widx=0", "maclist=" + mac) == 0
    assert sets(device)[-1] == ("mtk00", "ACLAddEntry=" + mac)
    acl = [l for l in mng.show("bss").splitlines() if "maclist=" in l]
    assert acl == (["bss set ridx=0 widx=0 maclist=" + stored] if stored else [])
    rec = read_block(mng, "bss")
    assert rec[148 + 6:340] == bytes(340 - 154)	# nothing past the first entry
    assert rec[340:680] == bytes(340)	# nor in the next record


def test_acl_is_saved_and_replayed(device, mng):
    for args in (["aclmode=1"], ["maclist=00:11:22:33:44:55"], ["maclist=0a:0b:0c:0d:0e:0f"],
                 ["maclist=0123456789abcdefg"]):
        assert mng.set("bss", "ridx=1", "widx=0", *args) == 0
    r = mng.kivorn("save")
    assert r.returncode == 0, r.stderr
    with open(os.path.join(device.root, "etc/config/kiv.conf")) as f:
        save = [l for l in f.read().splitlines() if l.startswith("bss ")]
    i = save.index("bss set ridx=1 widx=0 aclmode=1")
    assert save[i + 1:i + 3] == ["bss set ridx=1 widx=0 maclist=00:11:22:33:44:55",
                                 "bss set ridx=1 widx=0 maclist=0A:0B:0C:0D:0E:0F"]
    # a restart: the saved file now exists, so no factory defaults; the
    # daemon replays it, and so does a reload
    mng.stop()
    m2 = Mng(device)
    assert m2.kivorn("bss", "save", check=0).stdout.splitlines() == save
    r = m2.kivorn("reload")
    assert r.returncode == 0, r.stderr
    assert m2.kivorn("bss", "save", check=0).stdout.splitlines() == save


def test_save_quotes_key_and_ssid_and_replays(device, mng):
    assert mng.set("bss", "ridx=0", "widx=2", "ssid=cafe wifi", "amode=wpa2-psk",
                   "key=pass word 123", "up=1") == 0
    save = mng.kivorn("bss", "save", check=0).stdout
    assert ('bss set ridx=0 ssid="cafe wifi" widx=2 amode=wpa2-psk key="pass word 123" '
            'vlan=0 isolate=0 hide=0 maxsta=0 kick=0 reject=0 up=1') in save.splitlines()
    # replaying the line sends the whole key, not its first word
    device.sim_log_clear()
    line = [l for l in save.splitlines() if "widx=2 amode" in l][0]
    r = device.run("echo '%s' > /tmp/wl-replay && kivorn reload /tmp/wl-replay" % line)
    assert r.returncode == 0, r.stderr
    assert ("mtk02", "WPAPSK=pass word 123") in sets(device)


def test_bss_set_down_leaves_show_and_save_but_keeps_the_record(device, mng):
    assert mng.set("bss", "ridx=1", "widx=0", "up=0") == 0
    show, save = mng.show("bss"), mng.kivorn("bss", "save", check=0).stdout
    assert show.splitlines()[0] == "bss mask:00000001"
    assert "Velmora-AX5G" not in show and "Velmora-AX5G" not in save
    assert b"Velmora-AX5G" in read_block(mng, "bss")[8 * 340:9 * 340]


def test_show_filter(device, mng):
    assert mng.set("bss", "ridx=0", "widx=3", "ssid=x", "up=1") == 0
    def shown(*f):
        return [l.split()[0] for l in bss_lines(mng.show("bss", *f))]
    assert shown() == ["bidx=0", "bidx=3", "bidx=8"]
    assert shown("ridx=1") == ["bidx=0", "bidx=3", "bidx=8"]	# one filter alone is none
    assert shown("ridx=1", "widx=3") == ["bidx=3", "bidx=8"]	# radio or BSS number


def test_factory_defaults_with_the_build_key(device, mng):
    show = mng.show("bss")
    assert [l.split(" up=")[0] for l in bss_lines(show)] == [
        "bidx=0 ridx=0 ssid=Velmora-AX2G widx=0 keylen=9 key=******** amode=2",
        "bidx=8 ridx=1 ssid=Velmora-AX5G widx=0 keylen=9 key=******** amode=2"]
    assert "maxsta=128" in show and "13572460" not in show
    assert sets(device) == []
    assert 'key="13572460"' in mng.kivorn("bss", "save", check=0).stdout


@pytest.mark.parametrize("files,ssids", [
    ({"/etc/ORN.conf": orn_conf(RDCNT=1)}, ["Velmora-AX2G"]),
    ({"/etc/config/kiv.conf": "sys set autofind=0\n"}, []),
])
def test_factory_defaults_only_for_present_radios_without_saved_config(device_factory, files,
                                                                       ssids):
    d = device_factory(files=files)
    show = Mng(d).show("bss")
    assert [l.split("ssid=")[1].split()[0] for l in bss_lines(show)] == ssids


def test_wlan_verbs(device, mng):
    r = mng.kivorn("addwlan", "ridx=0", "widx=4", "ssid=shop floor", "amode=open")
    assert r.returncode == 0, r.stderr
    assert ("mtk04", "SSID=shop floor") in sets(device)
    assert mng.show("bss").splitlines()[0] == "bss mask:00000111"
    assert mng.kivorn("modwlan", "ridx=0", "widx=4", "hide=1").returncode == 0
    assert sets(device)[-1] == ("mtk04", "HideSSID=1")
    assert mng.kivorn("delwlan", "ridx=0", "widx=4").returncode == 0
    assert mng.show("bss").splitlines()[0] == "bss mask:00000101"
    assert mng.kivorn("delwlan", "ridx=0").returncode == 64
    assert mng.kivorn("delwlan", "ridx=0", "widx=4", "ssid=x").returncode == 64
    assert mng.kivorn("addwlan", "ridx=0", "widx=9").returncode == 14


@pytest.mark.parametrize("verb", ["ledon", "ledoff", "ledflash", "sysreboot", "sysreset",
                                  "upgrade"])
def test_platform_hook_verbs(device, verb):
    r = device.run("kivorn %s" % verb)
    assert r.returncode == 1 and "not supported on this device" in r.stderr
    # the hook folder lives on a tmpfs of the device's own mount namespace
    r = device.run("mount -t tmpfs hooks /usr/libexec && mkdir /usr/libexec/kivorn && "
                   "printf '#!/bin/sh\\necho ran \"$@\"\\nexit 3\\n' > /usr/libexec/kivorn/%s && "
                   "chmod 755 /usr/libexec/kivorn/%s && kivorn %s a b" % (verb, verb, verb))
    assert r.returncode == 3 and r.stdout == "ran a b\n", (r.stdout, r.stderr)
