"""ornapd's settings store /etc/config/orncrb.ini: what loads, what is
discarded, and the flush, with the real daemon in a device."""
import os
import signal
import stat
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "agent"))
from agentlib import dump_lines, folder_built, start  # noqa: E402
from conftest import wait_for  # noqa: E402

CRB = "/etc/config/orncrb.ini"


def store_lines(lines):
    """The crb part of a dump: from the first section header to the ioctl line."""
    first = next((i for i, l in enumerate(lines) if l.startswith("[") and "]@" in l), None)
    return [] if first is None else lines[first:-1]


def stop(proc):
    proc.signal(signal.SIGTERM)
    assert proc.wait(timeout=5) == 0


def test_missing_file_gives_an_empty_store(device):
    proc = start(device)
    assert store_lines(dump_lines(device)) == []
    stop(proc)
    # nothing was set, so nothing is written
    assert not os.path.exists(device.root / CRB.lstrip("/"))


@pytest.mark.parametrize("content,logged", [
    ("[sac]\nsip=10.0.0.1\n[abcd]\n", False),
    ("sip=10.0.0.1\n[sac]\n", False),
    ("[sac]\nsip=10.0.0.1\njunk\n", False),
    ("[sac]\nsdm=" + "d" * 38 + "\n", True),
])
def test_broken_file_is_discarded_and_truncated(device_factory, content, logged):
    device = device_factory(files={CRB: content})
    proc = start(device)
    assert store_lines(dump_lines(device)) == []
    assert os.path.getsize(device.root / CRB.lstrip("/")) == 0
    broken = [m for m in device.syslog() if m == "crb file broken"]
    assert bool(broken) == logged
    if broken:
        assert broken[0].ident == "ornapd" and broken[0].severity == 4  # LOG_WARNING
        assert broken[0].facility == 3  # LOG_DAEMON
    stop(proc)


def test_crlf_file_loads_as_the_same_lines(device_factory):
    device = device_factory(files={CRB: "[sac]\r\nsip=10.0.0.1\r\n\r\n[lan]\r\nvlan=5\r\n"})
    proc = start(device)
    assert store_lines(dump_lines(device)) == ["[sac]@1", "sip=10.0.0.1", "[lan]@1", "vlan=5"]
    stop(proc)


def test_verification_string_is_masked_in_the_dump(device_factory):
    device = device_factory(files={CRB: "[sac]\nsvd=s3cret\n"})
    proc = start(device)
    assert store_lines(dump_lines(device)) == ["[sac]@1", "svd=********"]
    stop(proc)


needs_setter = pytest.mark.skipif(not folder_built("inventory"),
                                  reason="no inspection command sets crb without the inventory")


@needs_setter
def test_change_is_flushed_within_a_period_with_mode_0600(device_factory):
    device = device_factory(files={CRB: "[sac]\nsip=10.0.0.1\n"})
    proc = start(device, faketime="+0 x10")
    device.run("ornapctl ipv6 on", check=True)
    path = device.root / CRB.lstrip("/")
    wait_for(lambda: "ipv6_sw" in open(path).read(), timeout=5)
    text = open(path).read()
    # other modules may have set keys of their own meanwhile
    assert text.startswith("[sac]\nsip=10.0.0.1\n") and "[lan]\nipv6_sw=1\n" in text
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    stop(proc)


@needs_setter
def test_full_disk_keeps_the_old_file_and_writes_once_space_returns(device):
    old = "[sac]\nsip=10.0.0.1\n"
    script = (f"mount -t tmpfs -o size=8k crbfull /etc/config && printf '{old}' > {CRB} && "
              "(dd if=/dev/zero of=/etc/config/filler bs=512 2>/dev/null; true)")
    device.run(script, check=True)
    proc = start(device, faketime="+0 x10")
    device.run("ornapctl ipv6 on", check=True)
    # several flush periods on a full file system
    device.run("sleep 3")
    assert device.run(f"cat {CRB}", check=True).stdout == old
    assert device.run(f"ls {CRB}.new").returncode != 0
    device.run("rm /etc/config/filler", check=True)
    wait_for(lambda: "ipv6_sw=1" in device.run(f"cat {CRB}").stdout, timeout=5)
    stop(proc)
