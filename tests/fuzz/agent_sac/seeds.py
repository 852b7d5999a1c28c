#!/usr/bin/python3
"""Writes the seed inputs of the agent_sac_recv fuzz target: a state and
flags, then datagrams each from a chosen sender (see recv.cc)."""
import os
import socket
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "corpus", "agent_sac_recv")
LANMAC = bytes.fromhex("026f72000002")
IDMAC = bytes.fromhex("026f72000001")
SAC, CLOUD, OTHER, SELF, ZERO, WRONG_PORT = 0, 1, 2, 3, 4, 8
DISCOVERY, JOIN, RUN = 0, 1, 2
CLOUDSW, VERIFY, SACIP, CLOUDIP = 1, 2, 4, 8


def msg(mtype, payload=b"", ip="192.168.1.2", mac=LANMAC, cfg=0):
    return (b"APHB" + socket.inet_aton(ip) + struct.pack(">I", cfg) + struct.pack("<H", 0)
            + struct.pack(">H", len(payload)) + bytes([mtype, 0x13]) + mac + payload)


def resp(status, verify=b"", addr="192.168.1.2"):
    vd = verify + b"\0" if verify else b""
    return (struct.pack(">H", status) + struct.pack("<H", len(vd))
            + socket.inet_aton(addr)[::-1] + b"\0" * 4 + vd)


def task(cmd, apid=1, taskid=1):
    c = cmd.encode() + b"\0"
    return struct.pack(">HHHH", apid, taskid, len(c), 0) + c


def seed(state, flags, *records):
    out = bytes([state, flags])
    for who, data in records:
        out += bytes([who]) + struct.pack(">H", len(data)) + data
    return out


HELLO = msg(1, struct.pack(">HH", 17, 2))
SEEDS = {
    "discovery_join_run": seed(DISCOVERY, VERIFY,
                               (SAC, msg(7, resp(1, b"abc"))), (SAC, msg(9, resp(1, b"abc"))),
                               (SAC, HELLO), (SAC, msg(4, task("echo hi"), cfg=42))),
    "forged_join": seed(JOIN, VERIFY | SACIP, (OTHER, msg(9, resp(1, b"abc"))),
                        (OTHER, msg(9, resp(0, b"abc"))), (SAC, msg(9, resp(0, b"abc")))),
    "own_address": seed(DISCOVERY, 0, (SELF, msg(7, resp(1, addr="192.168.1.1"), ip="192.168.1.1"))),
    "other_responder": seed(DISCOVERY, 0, (OTHER, msg(7, resp(1)))),
    "simple_hello": seed(DISCOVERY, 0, (OTHER, HELLO), (OTHER, msg(4, task("id")))),
    "hello_with_verify": seed(JOIN, VERIFY | SACIP, (OTHER, HELLO), (SAC, HELLO)),
    "run_senders": seed(RUN, CLOUDSW | SACIP | CLOUDIP, (OTHER, HELLO), (CLOUD, HELLO),
                        (SAC | WRONG_PORT, HELLO), (ZERO, HELLO), (SAC, msg(4, task("x")))),
    "cloud_off": seed(RUN, SACIP | CLOUDIP, (CLOUD, msg(1, struct.pack(">HH", 31, 0), mac=IDMAC))),
    "bad_headers": seed(RUN, SACIP, (SAC, b"APHB"), (SAC, msg(1, b"\0" * 4)[:30]),
                        (SAC, b"APHC" + msg(1)[4:]), (SAC, msg(9, resp(1))[:-2])),
    "task_bad_len": seed(RUN, SACIP, (SAC, msg(4, struct.pack(">HHHH", 1, 2, 20, 0) + b"x" * 19))),
}

if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
