"""The SD-WAN server peer against tunnel packets built by hand from the wire
tables (digests and password blocks made with the openssl command): what it
decodes, how it answers, and that tunnelled packets reach its own stack."""
import hashlib
import json
import os
import socket
import struct
import subprocess
from pathlib import Path

import pytest

from test_peers_codec import PEERS, PY, Peer, openssl

TAG = bytes.fromhex("5357")
HERE = Path(__file__).resolve().parent


def md5(data):
    return openssl("dgst", "-md5", "-binary", data=data)


def ctl_packet(ptype, flag=0, session=b"\0\0", token=b"\0" * 4, body=b"", tag=TAG):
    h = bytes([ptype, flag]) + session + token
    return h + md5(h + tag) + body


def pw_block(user, password, tag=TAG):
    key = md5(tag + user).hex()
    return openssl("enc", "-aes-128-ecb", "-nopad", "-K", key,
                   data=password[:16].ljust(16, b"\0"))


def auth_request(user=b"abc", password=b"pass", mtu=1420, encrypt=0, tag=TAG):
    body = (bytes([3, 4]) + struct.pack(">H", mtu) + bytes([1, len(user) + 2]) + user
            + bytes([2, 18]) + pw_block(user, password, tag))
    if encrypt:
        body += bytes([8, 3, encrypt])
    return ctl_packet(0x13, encrypt, body=body, tag=tag)


@pytest.fixture
def server(tmp_path):
    started = []

    def start(*args):
        p = Peer(tmp_path, "sdwan-server", "--session", "0x1234", "--token", "0xdeadbeef", *args)
        started.append(p)
        return p
    yield start
    for p in started:
        p.stop()


@pytest.fixture
def netif():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    s.settimeout(5)
    yield s
    s.close()


def ask(sock, srv, data):
    sock.sendto(data, srv.addr)
    return sock.recv(2048)


@pytest.mark.parametrize("encrypt, size", [(0, 51), (1, 54)])
def test_auth_request_decoded_and_accepted(server, netif, encrypt, size):
    """The AUTH request of a three-letter user: 51 bytes, 54 with scrambling
    asked for; the accept carries options 3, 4, 5, 6, 8, 9 in that order."""
    srv = server()
    req = auth_request(encrypt=encrypt)
    assert len(req) == size
    reply = ask(netif, srv, req)
    r = srv.wait("auth_request")[0]
    assert r["errors"] == []
    assert (r["username"], r["password"], r["mtu"], r["encrypt"], r["flag"], r["digest_ok"]) == (
        "abc", "pass", 1420, encrypt or None, encrypt, True)
    assert [o["type"] for o in r["options"]] == [3, 1, 2] + ([8] if encrypt else [])
    head = bytes([0x12, 0]) + bytes.fromhex("1234deadbeef")
    opts = (bytes([3, 4, 0x05, 0x78]) + bytes([4, 6, 10, 200, 0, 2])
            + bytes([5, 10, 10, 200, 0, 1, 0, 0, 0, 0]) + bytes([6, 6, 10, 200, 0, 1])
            + bytes([8, 3, encrypt]) + bytes([9, 3, 0]))
    assert reply == head + md5(head + TAG) + opts


@pytest.mark.parametrize("args, ptype, body", [
    (["--auth", "reject"], 0x11, b""),
    (["--auth", "close"], 0x17, b""),
    (["--opts", "3,4:5"], 0x12, bytes([3, 4, 0x05, 0x78, 4, 5, 10, 200, 0])),
    (["--opts", "4:8:0a000002", "--mtu", "1500"], 0x12, bytes([4, 8, 10, 0, 0, 2])),
    (["--opts", "", "--encrypt", "2"], 0x12, b""),
    (["--user", "abc:other"], 0x11, b""),
])
def test_auth_answers_by_policy(server, netif, args, ptype, body):
    """Rejections, a close, and malformed or missing options for the faults the
    tunnel module must withstand; an unknown password is rejected."""
    srv = server(*args)
    reply = ask(netif, srv, auth_request())
    assert reply[0] == ptype and reply[24:] == body
    assert reply[8:24] == md5(reply[:8] + TAG)


def test_auth_once_accepts_one_request_then_none(server, netif):
    srv = server("--auth", "once")
    assert ask(netif, srv, auth_request())[0] == 0x12
    netif.settimeout(1)
    with pytest.raises(socket.timeout):
        ask(netif, srv, auth_request())


def test_forged_digest_gets_no_answer(server, netif):
    srv = server()
    forged = bytearray(auth_request())
    forged[10] ^= 1
    netif.sendto(bytes(forged), srv.addr)
    assert ask(netif, srv, auth_request())[0] == 0x12
    first = srv.wait("auth_request")[0]
    assert first["digest_ok"] is False and "digest does not match" in first["errors"]


def test_auth_request_faults_are_flagged(server, netif):
    """Options out of order and a header flag that option 8 contradicts."""
    srv = server()
    body = bytes([1, 5]) + b"abc" + bytes([3, 4, 5, 0x8c]) + bytes([2, 18]) + pw_block(b"abc",
                                                                                        b"pw")
    netif.sendto(ctl_packet(0x13, 1, body=body), srv.addr)
    errs = srv.wait("auth_request")[0]["errors"]
    assert any("expected [3, 1, 2, 8]" in e for e in errs)
    assert any("header flag 1 but option 8 None" in e for e in errs)


def test_keepalive_echoed_with_the_session(server, netif):
    srv = server()
    ask(netif, srv, auth_request())
    probe = struct.pack("<QIIII", 1_700_000_000_123_456, 5, 1, 9, 0)
    ka = ctl_packet(0x15, 0, bytes.fromhex("1234"), bytes.fromhex("deadbeef"), probe)
    assert len(ka) == 48
    reply = ask(netif, srv, ka)
    head = bytes([0x16, 0]) + bytes.fromhex("1234deadbeef")
    assert reply == head + md5(head + TAG) + probe
    k = srv.wait("keepalive")[0]
    assert (k["timestamp"], k["curdelay"], k["mindelay"], k["maxdelay"], k["errors"]) == (
        1_700_000_000_123_456, 5, 1, 9, [])


def test_close_on_demand_and_data_checks(server, netif):
    """CLOSE on the control line carries the session; data with another token
    is dropped, scrambled data with the right one is taken."""
    srv = server()
    ask(netif, srv, auth_request(encrypt=1))
    key = md5(b"abc" + b"pass")[:8]
    inner = bytes([0x45]) + bytes(19)
    netif.sendto(bytes([0x18, 1]) + bytes.fromhex("1234deadbeef")
                 + bytes(b ^ key[i % 8] for i, b in enumerate(inner)), srv.addr)
    netif.sendto(bytes([0x14, 0]) + bytes.fromhex("1234deadbeee") + inner, srv.addr)
    assert srv.command("close") == ["ok"]
    head = bytes([0x17, 0]) + bytes.fromhex("1234deadbeef")
    assert netif.recv(2048) == head + md5(head + TAG)
    stats = json.loads(srv.command("stats")[0][3:])
    assert (stats["counts"]["data_rx"], stats["counts"]["dropped"]) == (1, 1)
    assert stats["sessions"][0]["bad"] == 1


# --- sessions of one sender, in process


class _Sock:
    def __init__(self):
        self.sent = []

    def sendto(self, data, addr):
        self.sent.append((data, addr))


def _server():
    import sys
    sys.path.insert(0, str(PEERS))
    from orn_peers.record import Recorder
    from orn_peers.tunnel_server import TunnelServer
    return TunnelServer(_Sock(), Recorder("sdwan-server", quiet=True), TAG)


def test_data_of_a_session_whose_accept_crossed_the_next_request_is_taken():
    """A netif resends AUTH until answered: the first accept may be the one
    it takes after the server already answered the second request."""
    srv, a = _server(), ("10.1.0.2", 60001)
    srv.command("policy session=0x1111 token=0x1")
    srv.on_datagram(auth_request(), a)
    srv.command("policy session=0x2222 token=0x2")
    srv.on_datagram(auth_request(), a)
    inner = bytes([0x45]) + bytes(19)
    srv.on_datagram(bytes.fromhex("1400111100000001") + inner, a)
    assert (srv.counts["data_rx"], srv.counts["dropped"]) == (1, 0)
    # The netif's own traffic named its session: keepalives and the server's
    # data now carry that one.
    srv.on_datagram(ctl_packet(0x15, 0, bytes.fromhex("1111"), bytes.fromhex("00000001"),
                               bytes(24)), a)
    assert srv.sock.sent[-1][0][2:8] == bytes.fromhex("111100000001")
    srv.on_tun(icmp_echo("10.200.0.1", "10.200.0.2"))
    assert srv.sock.sent[-1][0][2:8] == bytes.fromhex("111100000001")
    # Ids the server never handed out are still refused.
    srv.on_datagram(bytes.fromhex("1400333300000003") + inner, a)
    assert srv.counts["dropped"] == 1


def test_traffic_for_an_address_goes_to_its_newest_sender():
    """A netif that restarted on the next port is the newer sender of the
    same granted address; its old session must not catch the traffic."""
    srv = _server()
    old, new = ("10.1.0.2", 60001), ("10.1.0.2", 60002)
    srv.on_datagram(auth_request(), old)
    srv.on_datagram(auth_request(), new)
    srv.on_tun(icmp_echo("10.200.0.1", "10.200.0.2"))
    assert srv.sock.sent[-1][1] == new


# --- a real packet through the tun device, in a network namespace of its own


def icmp_echo(src, dst):
    icmp = bytearray(b"\x08\x00\x00\x00\x12\x34\x00\x01" + b"orn-ping")
    csum = _inet_sum(icmp)
    icmp[2:4] = struct.pack(">H", csum)
    ip = bytearray(struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(icmp), 1, 0x4000, 64, 1, 0,
                               socket.inet_aton(src), socket.inet_aton(dst)))
    ip[10:12] = struct.pack(">H", _inet_sum(ip))
    return bytes(ip + icmp)


def _inet_sum(data):
    if len(data) % 2:
        data = data + b"\0"
    s = sum(struct.unpack(f">{len(data) // 2}H", data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def run_ping_client(workdir):
    """Runs inside the namespace: server with a tun, AUTH, one scrambled ping."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # No IPv6 here: the tun's own autoconfiguration packets would come back
    # through the tunnel ahead of the echo reply.
    with open("/proc/sys/net/ipv6/conf/default/disable_ipv6", "w") as f:
        f.write("1")
    srv = Peer(Path(workdir), "sdwan-server", "--session", "0x1", "--token", "0x2",
               "--tun", "orntun0", "--tun-addr", "10.200.0.1/24")
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            s.settimeout(5)
            assert ask(s, srv, auth_request(encrypt=1))[0] == 0x12
            key = hashlib.md5(b"abcpass").digest()[:8]
            ping = icmp_echo("10.200.0.2", "10.200.0.1")
            s.sendto(bytes([0x18, 1, 0, 1, 0, 0, 0, 2])
                     + bytes(b ^ key[i % 8] for i, b in enumerate(ping)), srv.addr)
            reply = s.recv(2048)
        inner = bytes(b ^ key[i % 8] for i, b in enumerate(reply[8:]))
        return {"type": reply[0], "ids": reply[2:8].hex(), "src": socket.inet_ntoa(inner[12:16]),
                "dst": socket.inet_ntoa(inner[16:20]), "icmp": inner[20], "tail": inner[-8:].hex()}
    finally:
        srv.stop()


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root for a network namespace and tun")
def test_tunnelled_ping_is_answered_by_the_servers_stack(tmp_path):
    code = (f"import sys, json; sys.path.insert(0, {str(HERE)!r}); import test_peers_tunnel as t;"
            f"print(json.dumps(t.run_ping_client({str(tmp_path)!r})))")
    out = subprocess.run(["unshare", "--net", PY, "-c", code], capture_output=True, text=True,
                         timeout=60)
    assert out.returncode == 0, out.stderr
    got = json.loads(out.stdout.splitlines()[-1])
    assert got == {"type": 0x18, "ids": "000100000002", "src": "10.200.0.1",
                   "dst": "10.200.0.2", "icmp": 0, "tail": b"orn-ping".hex()}


def test_sdwan_server_stops_after_its_duration():
    out = subprocess.run([PY, str(PEERS / "sdwan-server"), "--listen", "127.0.0.1", "--port",
                          "0", "--duration", "0.3"], capture_output=True, text=True, timeout=20)
    assert out.returncode == 0 and "stopped (duration)" in out.stdout, out.stdout + out.stderr
