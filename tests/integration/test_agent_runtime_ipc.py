"""ornapd's inspection socket and ornapctl, with the real daemon in a
device."""
import os
import signal
import struct
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "agent"))
from agentlib import DEFAULT_SIGPIPE, SOCK, dump_lines, folder_built, raw, request, start  # noqa: E402
from conftest import wait_for  # noqa: E402

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "agent")


@pytest.fixture
def agent(device):
    proc = start(device)
    yield device, proc
    if proc.alive():
        proc.signal(signal.SIGTERM)
        proc.wait(timeout=5)


def test_dump_shows_every_runtime_table(device_factory):
    device = device_factory(files={"/etc/config/orncrb.ini": "[sac]\nsip=10.0.0.1\n[lan]\nvlan=5\n"})
    proc = start(device)
    lines = dump_lines(device)
    assert lines[0] == "running core info:"
    fds = [l for l in lines if ":fd=" in l]
    assert [l.split(":")[0] for l in fds] == ["0", "1", "2", "3"]
    timers = [l for l in lines if ":name=" in l]
    assert len(timers) == 4
    assert any(l.startswith(f"{i}:name=crb,tm=10,") for i, l in enumerate(timers))
    assert "ver=513 sp=1283 date=20230709 prd=KIV-Q200" in lines
    assert "sn=Q2C230709001 rn=KQ200A2307090001XZ" in lines
    store = lines[lines.index("[sac]@1"):lines.index("[sac]@1") + 4]
    assert store == ["[sac]@1", "sip=10.0.0.1", "[lan]@1", "vlan=5"]
    assert lines[-1].startswith("ioctl fd=") and " cnt=" in lines[-1]
    if folder_built("inventory"):
        assert any(l.startswith("eth: ") for l in lines)
    proc.signal(signal.SIGTERM)
    assert proc.wait(timeout=3) == 0


def test_dump_messages_are_whole_and_end_with_the_marker(agent):
    """Each line is a 256-byte type-1 message whose length counts the text
    and its NUL; nothing of an earlier request is left in the unused bytes."""
    device, _ = agent
    raw(device, request(24, 252, b"J" * 252))  # leaves its bytes in the buffer
    ans = raw(device, request(1))
    msgs = ans["messages"]
    assert ans["partial"] == 0
    assert msgs[-1] == {"type": 0, "len": 0, "text": "", "tail_zero": True}
    for m in msgs[:-1]:
        assert m["type"] == 1
        assert m["len"] == len(m["text"].encode()) + 1
        assert m["tail_zero"], m


CLOSED = [
    (request(4, 3, b"\x0a\x00\x00\x01"), "type 4 shorter than its address"),
    (request(0), "type 0"),
    (request(24), "type 24"),
    (request(0xffff, 4), "no such command"),
    (None, "nothing sent"),
    (b"\x01", "one byte"),
]


@pytest.mark.parametrize("data,why", CLOSED, ids=[why for _, why in CLOSED])
def test_requests_that_are_closed_without_a_message(agent, data, why):
    device, proc = agent
    fds = len(os.listdir(f"/proc/{proc.pid}/fd"))
    ans = raw(device, data)
    if data == b"\x01":
        # a one-byte request still reads as type 1: the dump is served
        assert ans["messages"][-1]["type"] == 0
    else:
        assert ans == {"messages": [], "closed": True, "partial": 0}, why
    assert proc.alive()

    # the agent's timers may hold a descriptor of their own for a moment
    # (a lookup, a report): only one that stays is the request's
    def no_descriptor_left_open():
        return len(os.listdir(f"/proc/{proc.pid}/fd")) <= fds
    wait_for(no_descriptor_left_open, timeout=2)


def test_client_that_goes_away_mid_dump_does_not_end_the_agent(device):
    """The agent writes to a closed connection and goes on: with SIGPIPE at
    its default, as on the device, a send without MSG_NOSIGNAL ends it."""
    proc = start(device, wrap=DEFAULT_SIGPIPE)
    for _ in range(5):
        raw(device, request(1), "--close")
    time.sleep(0.5)
    assert proc.alive()
    assert dump_lines(device)[0] == "running core info:"


def test_only_root_or_the_agents_user_is_served(agent):
    device, proc = agent
    os.chmod(device.tmp / SOCK, 0o777)
    ans = raw(device, request(1), user=65534)
    assert ans == {"messages": [], "closed": True, "partial": 0}
    assert raw(device, request(1))["messages"][-1]["type"] == 0


def test_ornapctl_errors(device):
    res = device.run("ornapctl dump")
    assert res.returncode == 1
    assert "ornapd is not running" in res.stderr
    for args in ("", "bogus", "vlan 4095", "vlan x", "sac domain " + "d" * 32,
                 "sac verify " + "v" * 16, "lan add eth0 1.2.3 255.255.255.0 1.2.3.1",
                 "cloud maybe", "vac sta 16", "vac cmd ,1", "reload all", "-q dump"):
        res = device.run(f"ornapctl {args}")
        assert res.returncode == 2, args
        assert res.stderr.startswith(("ornapctl: ", "Usage: ornapctl")), args
    res = device.run("ornapctl --help")
    assert res.returncode == 0 and "vac cmd APLIST COMMAND" in res.stdout


def ip(text):
    return bytes(int(x) for x in text.split("."))


ENCODINGS = [
    ("dump", 1, 0, b""),
    ("lan add br-lan 192.168.1.1 255.255.255.0 192.168.1.254", 2, 28,
     b"br-lan".ljust(16, b"\0") + ip("192.168.1.1") + ip("255.255.255.0") + ip("192.168.1.254")),
    ("lan del br-lan", 3, 16, b"br-lan".ljust(16, b"\0")),
    ("sac ip 10.0.0.9", 4, 4, ip("10.0.0.9")),
    ("sac domain ctl.example", 5, 12, b"ctl.example\0"),
    ("sac verify s3cret", 6, 7, b"s3cret\0"),
    ("inject hello world", 7, 12, b"hello world\0"),
    ("reload wl", 8, 0, b""),
    ("reload sdwan", 9, 0, b""),
    ("cloud on", 10, 1, b"\x01"),
    ("ipv6 off", 11, 1, b"\x00"),
    ("vac state on", 12, 1, b"\x01"),
    ("vac count", 13, 0, b""),
    ("vac cmd ,0,3 kivorn addwlan ssid=x", 14, 248,
     b",0,3".ljust(48, b"\0") + b"kivorn addwlan ssid=x".ljust(200, b"\0")),
    ("vac ap offline", 15, 1, b"\x00"),
    ("vac radio", 16, 0, b""),
    ("vac vap", 17, 0, b""),
    ("vac sta", 18, 1, b"\x10"),
    ("vac sta 2", 18, 1, b"\x02"),
    ("vac del all", 19, 1, b"\x10"),
    ("vac task", 20, 0, b""),
    ("vlan 20", 21, 4, struct.pack("=I", 20)),
    ("mode 2", 22, 1, b"\x02"),
    ("auto off", 23, 1, b"\x00"),
]


def test_ornapctl_sends_the_request_of_each_command(device):
    """Against a stand-in server: every subcommand's 256-byte request, and
    the reply text printed as it came."""
    for args, cmd, length, payload in ENCODINGS:
        srv = device.spawn(["/usr/bin/python3", os.path.join(HERE, "fakeapd.py"),
                            "/tmp/fake.sock", "line one", "line two"])
        deadline = time.monotonic() + 10
        while "ready" not in srv.output() and time.monotonic() < deadline:
            time.sleep(0.02)
        res = device.run(f"ornapctl -s /tmp/fake.sock {args}")
        assert res.returncode == 0, (args, res.stderr)
        assert res.stdout == "line one\nline two\n", args
        srv.wait(timeout=10)
        sent = bytes.fromhex(srv.output().split()[1])
        assert sent == request(cmd, length, payload), args
