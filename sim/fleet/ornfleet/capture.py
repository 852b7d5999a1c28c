"""What crossed one LAN port: dumpcap writes a pcap file in the LAN
namespace, and every UDP datagram of it is decoded with the test peers'
codecs (an implementation of the wire tables of its own)."""
import os
import signal
import socket
import struct
import subprocess
import time

from . import paths  # noqa: F401  (puts the peers on sys.path)
from ornsandbox.common import scaled  # noqa: E402

from orn_peers import sac_wire  # noqa: E402  (paths puts sim/peers on sys.path)


class Capture:
    def __init__(self, lan, ifname, path, bpf="udp"):
        self.path = path
        self.lan = lan
        if os.path.exists(path):
            os.unlink(path)
        # -P: plain pcap; -q: no packet counts on the terminal
        self.proc = lan.spawn(["dumpcap", "-q", "-P", "-i", ifname, "-f", bpf, "-w", path,
                               "-B", "16"], f"dumpcap-{ifname}.log")
        deadline = time.monotonic() + scaled(15)
        while not (os.path.exists(path) and os.path.getsize(path) >= 24):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"dumpcap on {ifname} did not start: "
                                   + open(self.proc.log_path, errors="replace").read())
            time.sleep(0.05)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(timeout=scaled(15))
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.datagrams()

    def datagrams(self):
        return list(read_pcap(self.path))


class Datagram:
    __slots__ = ("ts", "src", "sport", "dst", "dport", "data", "rec")

    def __init__(self, ts, src, sport, dst, dport, data):
        self.ts, self.src, self.sport, self.dst, self.dport = ts, src, sport, dst, dport
        self.data = data
        self.rec = None

    def decoded(self):
        if self.rec is None:
            self.rec = sac_wire.decode_datagram(self.data)
        return self.rec


def read_pcap(path):
    """UDP over IPv4 over Ethernet from a pcap file (a partial last record
    is left out)."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 24:
        return
    magic = struct.unpack_from("<I", data, 0)[0]
    if magic in (0xA1B2C3D4, 0xA1B23C4D):
        end = "<"
    else:
        end = ">"
    nano = magic in (0xA1B23C4D, 0x4D3CB2A1)
    linktype = struct.unpack_from(end + "I", data, 20)[0]
    if linktype != 1:
        raise ValueError(f"{path}: link type {linktype}, not Ethernet")
    off = 24
    while off + 16 <= len(data):
        sec, frac, incl, _ = struct.unpack_from(end + "IIII", data, off)
        off += 16
        if off + incl > len(data):
            return
        frame = data[off:off + incl]
        off += incl
        ts = sec + frac / (1e9 if nano else 1e6)
        d = _udp(frame, ts)
        if d is not None:
            yield d


def _udp(frame, ts):
    if len(frame) < 14 + 20 + 8:
        return None
    etype = struct.unpack_from(">H", frame, 12)[0]
    ip = 14
    if etype == 0x8100:
        etype = struct.unpack_from(">H", frame, 16)[0]
        ip = 18
    if etype != 0x0800:
        return None
    ihl = (frame[ip] & 0x0F) * 4
    if frame[ip + 9] != 17:
        return None
    total = struct.unpack_from(">H", frame, ip + 2)[0]
    src = socket.inet_ntoa(frame[ip + 12:ip + 16])
    dst = socket.inet_ntoa(frame[ip + 16:ip + 20])
    u = ip + ihl
    sport, dport, ulen = struct.unpack_from(">HHH", frame, u)
    payload = frame[u + 8:min(u + ulen, ip + total, len(frame))]
    return Datagram(ts, src, sport, dst, dport, bytes(payload))
