#!/usr/bin/python3
"""Writes the seed inputs of the driver-reply targets agent_inventory_wlreply
and agent_inventory_clients: a choice byte, then the replies in the order
the reports ask for them (see replies.h: a wireless get reply is a count
byte and that many bytes; a station table is the two-byte length the driver
claims and the buffer; a flow-driver reply fills the request's buffer)."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "agent"))
from seeds import write  # noqa: E402
FAIL = b"\xff"


def get(data):
    return bytes([len(data)]) + data


def essid(name):
    return get(name.encode() + b"\0")


def vap(name, auth, bssid=b"\x02\0\0\0\0\x01"):
    return essid(name) + get(struct.pack("<I", auth)) + bssid


def radio(chan, phymask, width, rate):
    return (struct.pack("<iHBB", chan, 0, 0, 0) + get(bytes([phymask])) + get(bytes([width]))
            + struct.pack("<iBBH", rate * 1000000, 0, 0, 0))


WL = {
    # every VAP answers with its own ESSID
    "all": b"\x1f" + vap("orn-2g", 7) + vap("orn-guest", 0) + vap("g", 4) + radio(6, 0x40, 0, 300)
    + vap("orn-5g", 2) + vap("a-ssid-of-thirty-one-characters", 9) + radio(36, 0x80, 2, 1200),
    "other_essid": b"\x09" + vap("not-ours", 7) + radio(6, 1, 1, 54) + vap("orn-5g", 3),
    "failing": b"\x9f" + FAIL + essid("orn-guest") + FAIL + FAIL + FAIL * 20,
    "long_essid": b"\x01" + get(b"x" * 40) + radio(1, 0xff, 7, 0),
}


def station(mac, rssi=-50):
    e = bytearray(24)
    e[1:7] = mac
    e[8] = 0x40
    e[13] = rssi & 0xff
    return bytes(e)


def stalist(stations, count=None, claimed=None):
    body = struct.pack("<Q", len(stations) if count is None else count)
    body += b"".join(stations)
    n = len(body) if claimed is None else claimed
    return struct.pack("<H", n) + body


CLIENT_LEN = 88


def client(mac, ip=b"\x0a\0\0\x05", rate=1000):
    c = bytearray(CLIENT_LEN)
    c[0:6] = mac
    c[8:12] = ip
    c[16:20] = struct.pack("<I", rate)
    return bytes(c)


def mac(i):
    return bytes([0x0a, 0, 0, 0, 0, i])


STA3 = [station(mac(i)) for i in range(1, 4)]
CLIENTS = {
    # one VAP, three stations with their client records, its counters,
    # then the wired list
    "one_vap": b"\x01" + stalist(STA3) + b"".join(client(mac(i)) for i in range(1, 4))
    + b"\0" * 64 + b"".join(client(mac(0x20 + i)) for i in range(4)),
    "count_above_entries": b"\x03" + stalist(STA3, count=500, claimed=8 + 24 * 3),
    "shared_buffer_big": b"\xcf" + stalist([station(mac(i % 250 + 1)) for i in range(300)]),
    "own_wired_buffer": b"\x11" + FAIL + b"\0" * 32 + bytes(CLIENT_LEN) * 2,
    "failing": b"\x0f" + FAIL * 40,
}


if __name__ == "__main__":
    write("agent_inventory_wlreply", WL)
    write("agent_inventory_clients", CLIENTS)
