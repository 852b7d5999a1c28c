#!/usr/bin/python3
"""Writes the seed inputs of agent_sdwan_status: a byte choosing the
configured netifs (bits 0 to 3) and the capacity (bits 5 to 7: 1376 >> n),
then one 372-byte status record per netif queried."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "corpus", "agent_sdwan_status")
STAT_LEN = 372


def text(t, size):
    return t.encode()[:size].ljust(size, b"\0")


def record(idx, user="ap1", password="secret", domain="vpn.orn.test", state=5):
    r = bytearray(STAT_LEN)
    r[0:16] = text(f"eth1.ulok{idx}", 16)
    struct.pack_into("<I", r, 16, idx)
    struct.pack_into("<I", r, 20, state)
    r[152:216] = text(domain, 64)
    r[216:248] = text(user, 32)
    r[248:280] = text(password, 32)
    return bytes(r)


SEEDS = {
    "two": b"\x05" + record(0) + record(2, state=4),
    "all_four": b"\x0f" + b"".join(record(i) for i in range(4)),
    "unterminated": b"\x01" + b"\xee" * STAT_LEN,
    "small_capacity": b"\x83" + record(0) + record(1),
    "tiny_capacity": b"\xe1" + record(0),
    "fails": b"\x03" + b"\xff" + record(1),
}

if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
