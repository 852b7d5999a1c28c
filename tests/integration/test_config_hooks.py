"""kivorn's platform hooks (files/usr/libexec/kivorn) in a device: the
firmware tools are stand-ins that only log their calls (fixtures/device),
the system LED a tree of our own over /sys/class, an image URL is served
from the LAN peer."""
import os
import shutil

import pytest

from conftest import DEFAULT_FIXTURE, SRC, wait_for

FILES = os.path.join(SRC, "files")
HOOKS = os.path.join(FILES, "usr", "libexec", "kivorn")
STANDINS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "device")
# the stand-ins come first: a real reboot must never run
PATH = "/etc/fakebin:/usr/sbin:/usr/bin:/sbin:/bin"
LED = "/sys/class/leds/green:status"


@pytest.fixture
def dev(device_factory, tmp_path):
    tree = tmp_path / "tree"
    shutil.copytree(DEFAULT_FIXTURE, tree, symlinks=True)
    shutil.copytree(os.path.join(FILES, "etc"), tree / "etc", dirs_exist_ok=True)
    shutil.copytree(os.path.join(STANDINS, "etc"), tree / "etc", dirs_exist_ok=True)
    d = device_factory(fixture=str(tree))
    for tool in ("reboot", "firstboot", "sysupgrade", "uci"):
        where = run(d, f"command -v {tool}").stdout.strip()
        assert where == f"/etc/fakebin/{tool}", f"{tool} would be the real one: {where}"
    return d


def run(d, cmd):
    return d.run(f"export PATH={PATH}; {cmd}")


def hook(d, verb, *args):
    return run(d, " ".join([os.path.join(HOOKS, verb), *args]))


def calls(d):
    r = d.run("cat /tmp/firmware.log")
    return r.stdout.splitlines() if r.returncode == 0 else []


def fake_leds(d):
    """A tree of our own over /sys/class, seen by this device alone."""
    r = d.run(f"mount -t tmpfs leds /sys/class && mkdir -p '{LED}' && echo 255 > "
              f"'{LED}/max_brightness' && echo 0 > '{LED}/brightness' && "
              f"echo '[none] timer' > '{LED}/trigger'")
    assert r.returncode == 0, r.stderr


def led(d):
    names = ("trigger", "brightness", "delay_on", "delay_off")
    return {n: d.run(f"cat '{LED}/{n}'").stdout.strip() or None for n in names}


@pytest.mark.parametrize("verbs,want", [
    (["ledon"], {"trigger": "none", "brightness": "255"}),
    (["ledon", "ledoff"], {"trigger": "none", "brightness": "0"}),
    (["ledflash"], {"trigger": "timer", "delay_on": "500", "delay_off": "500"}),
])
def test_led_hooks_drive_the_led_named_in_uci(dev, verbs, want):
    fake_leds(dev)
    for v in verbs:
        r = hook(dev, v)
        assert r.returncode == 0, (v, r.stderr)
    got = led(dev)
    assert {k: got[k] for k in want} == want


@pytest.mark.parametrize("orn,msg", [
    ("config ornmng 'mng'\n", "no LED named in /etc/config/orn"),
    ("config led 'led'\n\toption name 'amber:wan'\n", "no LED 'amber:wan'"),
    ("config led 'led'\n\toption name '../../../tmp'\n", "is not an LED name"),
])
def test_led_hooks_refuse_what_is_no_led(dev, orn, msg):
    fake_leds(dev)
    assert dev.run(f"printf '%s' \"{orn}\" > /etc/config/orn").returncode == 0
    r = hook(dev, "ledon")
    assert r.returncode == 1 and msg in r.stderr, r.stderr
    assert led(dev)["brightness"] == "0"


def test_sysreboot_restarts_and_takes_no_arguments(dev):
    r = hook(dev, "sysreboot", "now")
    assert r.returncode == 64 and calls(dev) == []
    r = hook(dev, "sysreboot")
    assert r.returncode == 0, r.stderr
    assert calls(dev) == ["reboot "]
    assert any("sysreboot: restarting the device" in m for m in dev.syslog())


def test_sysreset_resets_then_restarts_and_a_failed_reset_restarts_nothing(dev):
    assert hook(dev, "sysreset").returncode == 0
    assert calls(dev) == ["firstboot -y", "reboot "]
    dev.run("rm /tmp/firmware.log; touch /tmp/firstboot.fail")
    r = hook(dev, "sysreset")
    assert r.returncode == 1 and "factory reset failed" in r.stderr
    assert calls(dev) == ["firstboot -y"]


def write(d, path, text):
    assert d.run(f"printf '%s' '{text}' > {path}").returncode == 0


@pytest.mark.parametrize("image,flashed", [("ORN-IMAGE v2", True), ("garbage", False)])
def test_upgrade_from_a_file_flashes_only_an_image_that_passes_the_check(dev, image, flashed):
    write(dev, "/tmp/fw.bin", image)
    r = hook(dev, "upgrade", "/tmp/fw.bin")
    if flashed:
        assert r.returncode == 0, r.stderr
        assert calls(dev) == ["sysupgrade -T /tmp/fw.bin", "sysupgrade /tmp/fw.bin"]
    else:
        assert r.returncode == 1
        assert "is not an image for this device" in r.stderr
        assert "Image check failed" in r.stderr	# the tool's reason is told
        assert calls(dev) == ["sysupgrade -T /tmp/fw.bin"]


@pytest.mark.parametrize("args,code,msg", [
    ([], 64, "usage"), (["a", "b"], 64, "usage"),
    (["/tmp/none.bin"], 1, "no such file"),
    (["-n"], 1, "is not a file or URL"),	# never handed on as an option
])
def test_upgrade_refuses_what_is_no_image(dev, args, code, msg):
    r = hook(dev, "upgrade", *args)
    assert r.returncode == code and msg in r.stderr, r.stderr
    assert calls(dev) == []


@pytest.fixture
def web(dev):
    """An HTTP server in the LAN peer namespace serving /tmp/www of the device."""
    www = dev.tmp / "www"
    os.makedirs(www)
    (www / "good.bin").write_text("ORN-IMAGE v3")
    (www / "bad.bin").write_text("not an image")
    proc = dev.peer_spawn(f"cd {www} && exec /usr/bin/python3 -m http.server 8081 "
                          f"--bind {dev.peer_addr}")
    wait_for(lambda: dev.run(f"wget -q -O /dev/null http://{dev.peer_addr}:8081/good.bin")
             .returncode == 0, timeout=10)
    yield f"http://{dev.peer_addr}:8081"
    proc.kill()


def test_upgrade_fetches_a_url_to_tmp_and_flashes_it(dev, web):
    r = hook(dev, "upgrade", f"{web}/good.bin")
    assert r.returncode == 0, r.stderr
    assert calls(dev) == ["sysupgrade -T /tmp/kivorn-upgrade.img",
                          "sysupgrade /tmp/kivorn-upgrade.img"]
    assert dev.run("cat /tmp/kivorn-upgrade.img").stdout == "ORN-IMAGE v3"


@pytest.mark.parametrize("name,msg", [("bad.bin", "is not an image for this device"),
                                      ("missing.bin", "cannot fetch")])
def test_a_bad_url_changes_nothing_and_says_why(dev, web, name, msg):
    url = web.replace("http://", "http://ap:secret@") + "/" + name
    r = hook(dev, "upgrade", url)
    assert r.returncode == 1 and msg in r.stderr, r.stderr
    assert not [c for c in calls(dev) if not c.startswith("sysupgrade -T")]
    assert dev.run("test -e /tmp/kivorn-upgrade.img").returncode != 0
    # the URL's password is never shown
    assert "secret" not in r.stderr
    assert not [m for m in dev.syslog() if "secret" in m]
    assert any("upgrade: " in m and "********@" in m for m in dev.syslog())
