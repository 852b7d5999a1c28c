"""Reading a running agent: its dump (state, heartbeats, frames sent per
kind) and, when it is the virtual controller, its tables."""
import re
import time

_TXOP = re.compile(r"^(\w+): func=\w+ cnt=(\d+) bytes=(\d+) failcnt=(\d+)$")
# frame kinds of the agent's table and their message types
KIND_TYPES = {"cloud": 1, "ap": 2, "sta": 3, "task": 5, "ethclnt": 10, "sdwnetif": 11,
              "sdwacl": 12}
TYPE_KINDS = {v: k for k, v in KIND_TYPES.items()}


class Dump:
    """The parts of `ornapctl dump` a fleet run looks at; t0 and t1 bound the
    moment the agent wrote it (the dump is atomic with its heartbeats)."""

    def __init__(self, text, t0, t1):
        self.text, self.t0, self.t1 = text, t0, t1
        self.state = None
        self.hb = self.discnt = self.scnt = self.rcnt = 0
        self.sacip = None
        self.cnt, self.failcnt = {}, {}
        for line in text.splitlines():
            if line.startswith("port="):
                self.state = line.rsplit("sm=", 1)[1]
            elif line.startswith("hb="):
                f = dict(kv.split("=", 1) for kv in line.split(","))
                self.hb, self.discnt = int(f["hb"]), int(f["discnt"])
                self.scnt, self.rcnt = int(f["scnt"]), int(f["rcnt"])
            elif line.startswith("tmwork="):
                m = re.search(r"sacip=([0-9a-f]{8})", line)
                self.sacip = m and m.group(1)
            else:
                m = _TXOP.match(line)
                if m and m.group(1) in KIND_TYPES:
                    self.cnt[m.group(1)] = int(m.group(2))
                    self.failcnt[m.group(1)] = int(m.group(4))


def dump(ap):
    t0 = time.time()
    res = ap.ctl("dump")
    t1 = time.time()
    if res.returncode != 0:
        return None
    return Dump(res.stdout, t0, t1)


# -- the virtual controller's tables ---------------------------------------

def vac_table(ap, *args):
    """Rows of an `ornapctl vac` dump as dicts by column name; None when the
    agent does not answer. The last column keeps the blanks of its text."""
    res = ap.ctl("vac", *args)
    if res.returncode != 0:
        return None
    lines = [line for line in res.stdout.splitlines() if line.strip()]
    if not lines:
        return []
    cols = lines[0].split()
    rows = []
    for line in lines[1:]:
        parts = line.split(" ", len(cols) - 1) if cols[-1] == "reply" else line.split()
        if len(parts) < len(cols) - (1 if cols[-1] == "reply" else 0):
            continue  # a line of a reply's own text
        rows.append(dict(zip(cols, parts)))
    return rows


def vac_online(ap):
    rows = vac_table(ap, "ap", "online")
    return None if rows is None else {r["devip"]: r for r in rows}


def vac_offline(ap):
    rows = vac_table(ap, "ap", "offline")
    return None if rows is None else {r["devip"]: r for r in rows}
