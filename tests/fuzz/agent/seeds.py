#!/usr/bin/python3
"""Writes the seed inputs of the agent_ipc_handlers fuzz target (records of
a length byte and an inspection request, every command with a sound and a
borderline payload) and of agent_conf (ornapd.conf texts)."""
import os
import socket
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "corpus")


def req(cmd, payload=b"", length=None):
    body = struct.pack("=HH", cmd, len(payload) if length is None else length) + payload
    body = body[:256]
    return bytes([len(body) % 256]) + body


def text(t, size=None):
    b = t.encode() + b"\0"
    return b.ljust(size, b"\0") if size else b


def ip(a):
    return socket.inet_aton(a)


def lan_add(name="br-lan", addr="192.168.1.1", nm="255.255.255.0", gw="192.168.1.2"):
    return req(2, name.encode().ljust(16, b"\0")[:16] + ip(addr) + ip(nm) + ip(gw))


def vac_cmd(aps, cmd):
    return req(14, aps.encode().ljust(48, b"\0")[:48] + cmd.encode().ljust(200, b"\0")[:200])


DUMP = req(1)
VAC_DUMPS = (req(13) + req(15, b"\1") + req(15, b"\0") + req(16) + req(17) + req(18, b"\x10")
             + req(20))

IPC = {
    "dump": DUMP,
    "lan": lan_add() + DUMP + req(3, b"br-lan".ljust(16, b"\0")) + DUMP,
    "lan_long_name": lan_add("x" * 16) + DUMP,
    "sac_settings": (req(4, ip("192.168.1.2")) + req(5, text("sac.orn.test"))
                     + req(6, text("abc")) + req(21, struct.pack("=I", 100)) + req(22, b"\1")
                     + req(23, b"\1") + req(10, b"\0") + DUMP),
    "sac_limits": (req(5, text("d" * 31)) + req(5, text("d" * 32)) + req(6, text("v" * 15))
                   + req(6, text("v" * 16)) + req(6, b"") + req(4, b"\1\2\3", length=3) + DUMP),
    "inject": req(7, text("OK " + "x" * 200)) + DUMP + req(7, b"y" * 252) + DUMP,
    "reload": req(8) + req(9) + req(11, b"\1") + DUMP,
    "vac": (req(12, b"\1") + vac_cmd(",-1", "kivorn addwlan ssid=a key=secret1")
            + vac_cmd(",0,3,15,16", "kivorn ledon") + vac_cmd("x", "y") + VAC_DUMPS
            + req(19, b"\x10") + req(19, b"\3") + req(12, b"\0") + VAC_DUMPS),
    "vac_full": b"".join(vac_cmd(",-1", f"kivorn sys show {i}") for i in range(17)) + req(20),
    "unknown": req(0) + req(24) + req(0xffff) + req(14, b"", length=247) + req(2, b"", length=27),
}

CONF = {
    "all": b"CLOUD_HOST=cloud.orn.test\nCLOUD_DNS=192.168.1.2\nCLOUD_REPORT_IP=10.0.0.9\n",
    "crlf_comments": b"# settings\r\n\r\nCLOUD_HOST=cloud.orn.test.\r\nCLOUD_DNS=8.8.8.8\r\n",
    "bad_values": (b"CLOUD_HOST=a..b\nCLOUD_DNS=300.1.1.1\nCLOUD_REPORT_IP=0.0.0.0\n"
                   b"CLOUD_REPORT_IP=cloud\nUNKNOWN=1\nno equals sign\n"),
    "long": b"CLOUD_HOST=" + b"a" * 300 + b"\nCLOUD_HOST=" + (b"a" * 63 + b".") * 2 + b"x\n",
    "empty_values": b"CLOUD_HOST=\nCLOUD_DNS=\n=x\n",
}


def write(target, seeds):
    out = os.path.join(CORPUS, target)
    os.makedirs(out, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("agent_ipc_handlers", IPC)
    write("agent_conf", CONF)
