"""Accounting of the controller traffic of a run: every frame an access
point sent, matched with what its own counters say it sent and with the
controller's answer to it."""
import collections

from . import agent

REPORT_TYPES = (2, 3, 5, 10, 11, 12)


class Epoch:
    """One process of an agent: frames it sent from `start` on, compared with
    the counters of a dump taken before it ended."""

    def __init__(self, ip, start, dump=None):
        self.ip, self.start, self.dump = ip, start, dump


class Ledger:
    """Per type: sent (the agents' counters), on the wire, malformed,
    answered, and the unanswered ones by cause."""

    def __init__(self, controller_ip, port):
        self.controller_ip = controller_ip
        self.port = port
        self.down = []          # (from, to): the controller was not running
        self.refusals = {}      # ip -> types the controller refuses from it, and since when

    def controller_down(self, t0, t1):
        self.down.append((t0, t1))

    def _is_down(self, ts):
        return any(a <= ts <= b for a, b in self.down)

    def account(self, datagrams, epochs, refused=None):
        """datagrams: Capture datagrams; epochs: list of Epoch; refused(frame)
        -> True when the controller may refuse that frame (table full).
        Returns (rows by type, problems, ambiguous ips)."""
        frames = collections.defaultdict(list)   # ip -> frames to the controller
        answers = collections.defaultdict(list)  # (ip, port) -> answer times
        for d in datagrams:
            if d.dst == self.controller_ip and d.dport == self.port:
                frames[d.src].append(d)
            elif d.sport == self.port and d.src == self.controller_ip:
                answers[(d.dst, d.dport)].append(d.ts)
        stats = {t: collections.Counter() for t in REPORT_TYPES}
        problems = []
        ambiguous = []
        by_ip = collections.defaultdict(list)
        for e in epochs:
            by_ip[e.ip].append(e)
        for ip, eps in by_ip.items():
            eps.sort(key=lambda e: e.start)
            for n, e in enumerate(eps):
                end = eps[n + 1].start if n + 1 < len(eps) else float("inf")
                mine = [d for d in frames.get(ip, []) if e.start <= d.ts < end]
                if e.dump is None:
                    continue
                if any(e.dump.t0 <= d.ts <= e.dump.t1 for d in mine):
                    ambiguous.append(ip)
                    continue
                before = [d for d in mine if d.ts < e.dump.t0]
                per_type = collections.Counter(d.decoded()["type"] for d in before
                                               if d.decoded().get("type") in REPORT_TYPES)
                for t in REPORT_TYPES:
                    kind = agent.TYPE_KINDS[t]
                    sent = e.dump.cnt.get(kind, 0)
                    stats[t]["sent"] += sent
                    stats[t]["wire"] += per_type[t]
                    if per_type[t] != sent:
                        problems.append(f"{ip}: {kind} counted {sent} sent, {per_type[t]} "
                                        "on the wire")
        for ip, fs in frames.items():
            pending = collections.defaultdict(list)
            for d in fs:
                rec = d.decoded()
                t = rec.get("type")
                if t not in REPORT_TYPES:
                    continue
                if rec.get("errors"):
                    stats[t]["malformed"] += 1
                    problems.append(f"{ip}: malformed {rec.get('kind')}: "
                                    + "; ".join(rec["errors"]))
                pending[d.sport].append(d)
            for sport, fl in pending.items():
                fl.sort(key=lambda d: d.ts)
                replies = sorted(answers.get((ip, sport), []))
                for burst, n_replies in _bursts(fl, replies):
                    self._settle(burst, n_replies, stats, refused)
        return stats, problems, ambiguous

    def _settle(self, burst, n_replies, stats, refused):
        """The controller answers each frame it takes at once, in no order
        the capture can tell apart from the frames' own: a heartbeat's frames
        get n_replies answers; the ones left are the controller's downtime,
        its refusals, or lost."""
        left = len(burst) - n_replies
        causes = []
        for d in burst:
            if left > 0 and self._is_down(d.ts):
                causes.append("down")
                left -= 1
            else:
                causes.append(None)
        for i, d in enumerate(burst):
            if left > 0 and causes[i] is None and refused and refused(d):
                causes[i] = "refused"
                left -= 1
        for i in range(len(burst) - 1, -1, -1):
            if left > 0 and causes[i] is None:
                causes[i] = "lost"
                left -= 1
        for d, c in zip(burst, causes):
            stats[d.decoded()["type"]][c or "answered"] += 1

    @staticmethod
    def rows(stats):
        out = []
        for t in REPORT_TYPES:
            s = stats[t]
            out.append([agent.TYPE_KINDS[t], t, s["sent"], s["wire"], s["malformed"],
                        s["answered"], s["down"], s["refused"], s["lost"]])
        return out

    HEADER = ["kind", "type", "sent", "on wire", "malformed", "answered",
              "controller down", "refused", "lost"]


def _bursts(frames, replies, gap=1.0):
    """Frames sent together (one heartbeat's pass) with the number of answers
    that came before the next heartbeat's frames."""
    groups = []
    for d in frames:
        if groups and d.ts - groups[-1][-1].ts <= gap:
            groups[-1].append(d)
        else:
            groups.append([d])
    out = []
    j = 0
    for n, g in enumerate(groups):
        end = groups[n + 1][0].ts if n + 1 < len(groups) else float("inf")
        while j < len(replies) and replies[j] < g[0].ts:
            j += 1
        k = j
        while k < len(replies) and replies[k] < end:
            k += 1
        out.append((g, min(k - j, len(g))))
        j = k
    return out
