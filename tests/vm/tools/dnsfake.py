#!/usr/bin/python3
"""dnsfake: a DNS server that answers every A query the way a test tells it,
for the tunnel module's DNS checks.

  dnsfake.py ADDR MODEFILE     listen on ADDR port 53; before each answer
                               read the mode from MODEFILE (one line):

  a IP        the answer an honest server gives: QR 1, RCODE 0, one A record
  query IP    the same with QR 0 (a query, not an answer)
  rcode N IP  RCODE N (3: NXDOMAIN) and still the A record
  late IP     answers the query before the one just received (a server slow
              by one resend), nothing to the first
  old K IP    answers with the ID of the query K before the one just received
  none        no answer

Prints one line per query: its ID and what was sent back.
"""
import socket
import struct
import sys


def answer(qid, flags, question, ip):
    hdr = struct.pack("!HHHHHH", qid, flags, 1, 1, 0, 0)
    rr = struct.pack("!HHHIH", 0xC00C, 1, 1, 60, 4) + socket.inet_aton(ip)
    return hdr + question + rr


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((argv[1], 53))
    seen = []
    print("ready", flush=True)
    while True:
        q, peer = s.recvfrom(512)
        if len(q) < 12:
            continue
        qid = struct.unpack("!H", q[:2])[0]
        seen.append(qid)
        question = q[12:]
        with open(argv[2]) as f:
            mode = f.read().split()
        word, args = (mode[0], mode[1:]) if mode else ("none", [])
        rid, flags = qid, 0x8180
        if word == "query":
            flags = 0x0100
        elif word == "rcode":
            flags = 0x8180 | int(args.pop(0))
        elif word in ("late", "old"):
            back = 1 if word == "late" else int(args.pop(0))
            if len(seen) <= back:
                print(f"id {qid:#06x}: nothing yet", flush=True)
                continue
            rid = seen[-1 - back]
        elif word != "a":
            print(f"id {qid:#06x}: no answer", flush=True)
            continue
        s.sendto(answer(rid, flags, question, args[0]), peer)
        print(f"id {qid:#06x}: {' '.join(mode)} as id {rid:#06x}", flush=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
