#!/usr/bin/python3
"""rawpkt: hand-made frames for the tunnel tests, sent and captured on packet
sockets.

  rawpkt.py capture IFACE SECONDS    open a plain (not memory-mapped) packet
                                     socket, wait SECONDS (or until SIGINT or
                                     SIGTERM), then print every queued frame
                                     as "<pkttype> <hex>": the copies sit in
                                     the queue while the kernel's own
                                     handlers run
  rawpkt.py udp4 IFACE [key=value...] send one Ethernet + IPv4 + UDP frame
      dmac= smac= src= dst= sport= dport= payload=HEX ihl=5 frag=0xNNNN
      (flags and offset field) ttl=64; udpsum=bad|0 and ipsum=bad spoil the
      checksums (a wrong one, or UDP's "none"); ring=N sends the frame N
      times through a transmit ring, whose frames the kernel takes as page
      fragments: the receiving device gets paged buffers
  rawpkt.py l3 IFACE ETHERTYPE HEX   send HEX as a packet of that protocol
                                     on a device without link header
  rawpkt.py dnsans ID NAME IP        print a DNS answer (ID, question NAME A
                                     IN, one A record IP) as hex
  rawpkt.py dns4 IFACE NAME IP IDS [udp4 key=value...]
                                     send such answers as udp4 frames, one per
                                     ID of IDS (comma-separated; "now-K" is the
                                     low 16 bits of the clock's second at
                                     sending, less K)
"""
import mmap
import signal
import socket
import struct
import sys
import time

ETH_P_ALL = 0x0003


def mac(s):
    return bytes(int(x, 16) for x in s.split(":"))


def csum(b):
    if len(b) % 2:
        b += b"\0"
    s = sum(struct.unpack(f"!{len(b) // 2}H", b))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def capture(iface, seconds):
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
    s.bind((iface, 0))
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    sigs = {signal.SIGINT, signal.SIGTERM}
    signal.pthread_sigmask(signal.SIG_BLOCK, sigs)
    print("ready", flush=True)
    signal.sigtimedwait(sigs, float(seconds))
    s.setblocking(False)
    while True:
        try:
            data, addr = s.recvfrom(65535)
        except BlockingIOError:
            break
        print(addr[2], data.hex(), flush=True)


def udp4_frame(args):
    a = {"ihl": "5", "frag": "0", "ttl": "64", "payload": "", "sport": "53", "dport": "60001",
         "udpsum": "", "ipsum": ""}
    for kv in args:
        k, _, v = kv.partition("=")
        a[k] = v
    payload = bytes.fromhex(a["payload"])
    src, dst = socket.inet_aton(a["src"]), socket.inet_aton(a["dst"])
    ihl = int(a["ihl"], 0)
    udp = struct.pack("!HHHH", int(a["sport"]), int(a["dport"]), 8 + len(payload), 0) + payload
    ucs = csum(src + dst + struct.pack("!BBH", 0, 17, len(udp)) + udp) or 0xFFFF
    if a["udpsum"] == "bad":
        ucs ^= 0x0101
    elif a["udpsum"] == "0":
        ucs = 0
    udp = udp[:6] + struct.pack("!H", ucs) + udp[8:]
    # A header length field below 5 still carries a 20-byte header.
    ip = struct.pack("!BBHHHBBH4s4s", 0x40 | ihl, 0, 20 + len(udp), 0x1234,
                     int(a["frag"], 0), int(a["ttl"]), 17, 0, src, dst)
    ics = csum(ip) ^ (0x0101 if a["ipsum"] == "bad" else 0)
    ip = ip[:10] + struct.pack("!H", ics) + ip[12:]
    return mac(a["dmac"]) + mac(a["smac"]) + b"\x08\x00" + ip + udp, int(a.get("ring", 0))


SOL_PACKET, PACKET_VERSION, PACKET_TX_RING, PACKET_QDISC_BYPASS = 263, 10, 13, 20
TPACKET_V2, TP_STATUS_SEND_REQUEST, TP2_DATA = 1, 1, 32  # data after the 32-byte slot header
RING_SLOT, RING_SLOTS = 16384, 8


def ring_send(iface, frame, count):
    """Sends frame count times from a TPACKET_V2 transmit ring: the kernel
    builds each packet on the ring's pages, which the receiving end of a
    veth then gets copied into pages of its own."""
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, 0)
    s.setsockopt(SOL_PACKET, PACKET_VERSION, TPACKET_V2)
    s.setsockopt(SOL_PACKET, PACKET_QDISC_BYPASS, 1)
    s.setsockopt(SOL_PACKET, PACKET_TX_RING,
                 struct.pack("IIII", RING_SLOT, RING_SLOTS, RING_SLOT, RING_SLOTS))
    s.bind((iface, 0))
    ring = mmap.mmap(s.fileno(), RING_SLOT * RING_SLOTS)
    slot = 0
    while count > 0:
        n = min(count, RING_SLOTS)
        for _ in range(n):
            base = slot * RING_SLOT
            ring[base + TP2_DATA:base + TP2_DATA + len(frame)] = frame
            struct.pack_into("II", ring, base + 4, len(frame), len(frame))
            struct.pack_into("I", ring, base, TP_STATUS_SEND_REQUEST)
            slot = (slot + 1) % RING_SLOTS
        # Blocking: returns once every slot is sent and free again.
        s.send(b"")
        count -= n


def udp4(iface, args):
    frame, ring = udp4_frame(args)
    if ring:
        ring_send(iface, frame, ring)
        return
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
    s.bind((iface, 0))
    s.send(frame)


def l3(iface, ethertype, hexdata):
    proto = int(ethertype, 0)
    s = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(proto))
    s.sendto(bytes.fromhex(hexdata), (iface, proto))


def dns_answer(qid, name, ip):
    q = b"".join(bytes([len(p)]) + p.encode() for p in name.split(".")) + b"\0"
    hdr = struct.pack("!HHHHHH", qid, 0x8180, 1, 1, 0, 0)
    rr = struct.pack("!HHHIH", 0xC00C, 1, 1, 60, 4) + socket.inet_aton(ip)
    return hdr + q + struct.pack("!HH", 1, 1) + rr


def dnsans(qid, name, ip):
    print(dns_answer(int(qid, 0), name, ip).hex())


def dns4(iface, name, ip, ids, args):
    now = int(time.time())
    for i in ids.split(","):
        qid = (now - int(i[4:] or 0)) if i.startswith("now") else int(i, 0)
        udp4(iface, args + ["payload=" + dns_answer(qid & 0xFFFF, name, ip).hex()])


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    cmd = argv[1]
    if cmd == "capture":
        capture(argv[2], argv[3])
    elif cmd == "udp4":
        udp4(argv[2], argv[3:])
    elif cmd == "l3":
        l3(argv[2], argv[3], argv[4])
    elif cmd == "dns4":
        dns4(argv[2], argv[3], argv[4], argv[5], argv[6:])
    elif cmd == "dnsans":
        dnsans(argv[2], argv[3], argv[4])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
