"""ornapd's cloud report: one 76-byte datagram every 120 s (time sped up with
libfaketime) to CLOUD_REPORT_IP port 9050, received by cloudrecv in the LAN
peer namespace; its body deciphered on its own with the openssl tool."""
import hashlib
import os
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "fixtures", "agent"))
from conftest import json_lines, needs_devsim, wait_for  # noqa: E402
import agentlib  # noqa: E402

pytestmark = [
    needs_devsim,
    pytest.mark.skipif(not agentlib.folder_built("cloud"), reason="no cloud reporter built"),
]

UDPCAP = os.path.join(HERE, "fixtures", "agent_sdwan", "udpcap.py")
CONF = "/etc/ornapd.conf"
CONF_TEXT = "CLOUD_REPORT_IP=192.168.1.2\n"
RELEASE = ("PRD_TYPE=KIV-ABCDEFGHIJK\nSOFT_MAJOR=2\nSOFT_MINOR=1\nSOFT_RELEASE=5\n"
           "SOFT_PATCH=3\nSOFT_YEAR=2023\nSOFT_MONTH=7\nSOFT_DAY=9\n")
FAST = "+0 x20"  # 120 s in 6 s
ARGS = "-d 1 -p 5247 -h 5 -t 3"


def reports(path):
    return [r for r in json_lines(path) if r.get("kind") == "cloudreport"]


def captured(path):
    try:
        with open(path) as f:
            return [bytes.fromhex(line.strip()) for line in f if line.strip()]
    except FileNotFoundError:
        return []


def start_device(device_factory, conf=CONF_TEXT):
    device = device_factory(files={CONF: conf, "/etc/kiv_release": RELEASE})
    device.devsim("count", 70000)
    return device


def test_reports_every_period_with_growing_sequence(device_factory, tmp_path):
    device = start_device(device_factory)
    js = str(tmp_path / "cloud.json")
    device.peer_spawn(f"cloudrecv --listen 192.168.1.2 --json {js}")
    wait_for(lambda: os.path.exists(js))
    agentlib.start(device, args=ARGS, faketime=FAST)
    got = wait_for(lambda: len(reports(js)) >= 3 and reports(js), timeout=60)
    assert [r["seq"] for r in got[:3]] == [1, 2, 3]
    r = got[0]
    assert r["errors"] == []
    assert (r["len"], r["magic"], r["code"], r["body_len"]) == (76, "APC\0", 1000, 64)
    assert r["mac"].lower() == device.mac("eth0").lower()
    assert (r["ver"], r["sp"], r["date"], r["version"]) == (513, 1283, 20230709,
                                                            "V2.1_R5P3_20230709")
    assert r["prd"] == "KIV-ABCDEFG"     # cut to 11 characters
    assert r["count"] == 70000 & 0xFFFF  # 4464
    assert (r["sn"], r["rn"]) == ("Q2C230709001", "KQ200A2307090001XZ")
    # a report per period: the flow count is asked once for each
    assert sum("/dev/kestflow count" in line for line in device.sim_log()) >= 3


def openssl_decipher(key, data):
    res = subprocess.run(["openssl", "enc", "-d", "-aes-128-ecb", "-nopad", "-K", key.hex()],
                         input=data, capture_output=True, check=True)
    return res.stdout


def test_body_deciphers_with_openssl(device_factory, tmp_path):
    device = start_device(device_factory)
    cap = str(tmp_path / "cap.hex")
    device.peer_spawn(f"/usr/bin/python3 {UDPCAP} 192.168.1.2 9050 {cap}")
    agentlib.start(device, args=ARGS, faketime=FAST)
    first, second = wait_for(lambda: len(captured(cap)) >= 2 and captured(cap), timeout=40)[:2]
    assert len(first) == 76
    assert first[:12] == b"APC\0" + (1).to_bytes(4, "big") + (1000).to_bytes(2, "big") + \
        (64).to_bytes(2, "big")
    body = openssl_decipher(hashlib.md5(first[:8]).digest(), first[12:])
    assert len(body) == 64
    mac = bytes.fromhex(device.mac("eth0").replace(":", ""))
    assert body[0:2] == (4464).to_bytes(2, "big")
    assert body[2:8] == mac
    assert body[8:16] == (513).to_bytes(2, "big") + (1283).to_bytes(2, "big") + \
        (20230709).to_bytes(4, "big")
    assert body[20:32] == b"KIV-ABCDEFG\0"
    assert body[32:45] == b"Q2C230709001\0"
    assert body[45:64] == b"KQ200A2307090001XZ\0"
    # the next report: new key, so the same fields encipher differently
    assert second[4:8] == (2).to_bytes(4, "big")
    assert second[12:28] != first[12:28]
    body2 = openssl_decipher(hashlib.md5(second[:8]).digest(), second[12:])
    assert body2[:16] == body[:16] and body2[20:] == body[20:]


def soft_nofile_now(pid):
    with open(f"/proc/{pid}/limits") as f:
        line = next(l for l in f if l.startswith("Max open files"))
    return line.split()[3]


def soft_nofile(pid, value):
    subprocess.run(["prlimit", f"--pid={pid}", f"--nofile={value}:"], check=True)


def test_report_without_a_socket_uses_no_number(device_factory, tmp_path):
    device = start_device(device_factory)
    js = str(tmp_path / "cloud.json")
    device.peer_spawn(f"cloudrecv --listen 192.168.1.2 --json {js}")
    wait_for(lambda: os.path.exists(js))
    proc = agentlib.start(device, args=ARGS, faketime=FAST)
    wait_for(lambda: reports(js), timeout=30)
    # no descriptor left for a socket: the next reports are skipped
    fds = sorted(int(n) for n in os.listdir(f"/proc/{proc.pid}/fd"))
    free = next(i for i in range(len(fds) + 1) if i not in fds)
    before = proc.output().count("socket created failed")
    old = soft_nofile_now(proc.pid)
    soft_nofile(proc.pid, free)
    try:
        wait_for(lambda: proc.output().count("socket created failed") >= before + 2, timeout=30)
    finally:
        soft_nofile(proc.pid, old)
    got = wait_for(lambda: len(reports(js)) >= 2 and reports(js), timeout=30)
    assert [r["seq"] for r in got[:2]] == [1, 2]


@pytest.mark.parametrize("conf,warned", [
    ("#CLOUD_REPORT_IP=192.168.1.2\n", False),
    ("CLOUD_REPORT_IP=cloud.orn.test\n", True),
])
def test_unset_or_bad_server_sends_nothing(device_factory, tmp_path, conf, warned):
    device = start_device(device_factory, conf=conf)
    cap = str(tmp_path / "cap.hex")
    device.peer_spawn(f"/usr/bin/python3 {UDPCAP} 0.0.0.0 9050 {cap}")
    proc = agentlib.start(device, args=ARGS, faketime=FAST)
    wait_for(lambda: proc.output().count("cloud timer handler") >= 2, timeout=40)
    assert captured(cap) == []
    assert "cloud report server not set" in proc.output()
    assert any("cloud report ip cloud.orn.test is not an address" in m
               for m in device.syslog()) == warned
