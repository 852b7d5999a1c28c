#!/usr/bin/python3
"""Packet rates of the tunnel module's data path in the VM, beside ipip over
fou on the same veth pair: transmit and receive, 64- and 1400-byte inner
IPv4 packets, plain and scrambled, and receive of 1400-byte packets that
arrive in page fragments (rx_paged). Per case also what the path allocated
per packet: copies of a buffer's data (calls of pskb_expand_head) and
clones of a buffer (skb_clone). Goals: tunnel_vs_fou >= 1.0 on every path,
scrambled_vs_plain >= 0.8, no copy or clone on the tunnel's receive paths.

Boots the VM through sim/vm/run-suite with bench/tunnel/vm_tunnel.sh, which
measures the cases interleaved in short windows over several rounds and
prints one BENCH line per window; this prints the median rate per case and
the median of the per-round ratios. Fails only when it could not measure.
"""
import os
import re
import statistics
import subprocess
import sys

import ornbench

SRC = os.environ.get("ORN_SRC") or ornbench.SRC
HERE = os.path.dirname(os.path.abspath(__file__))
KINDS = ("tunnel", "tunnel_scrambled", "fou")
PATHS = ("tx", "rx", "rx_paged")
SIZES = {"tx": (64, 1400), "rx": (64, 1400), "rx_paged": (1400,)}
GOALS = {"tunnel_vs_fou": 1.0, "scrambled_vs_plain": 0.8}
BENCH = re.compile(r"\bBENCH (\S+) (\d+) (\d+) ([0-9.]+) (\d+) (-?\d+) (\d+) (\d+)\s*$")


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def parse(lines):
    """{case: {round: (pps, sent_pps, counted_pps, copies_per_packet,
    clones_per_packet)}} from the guest's BENCH lines."""
    out = {}
    for line in lines:
        m = BENCH.search(line)
        if not m:
            continue
        case, rnd, delivered, secs, sent, counted, copies, clones = m.groups()
        secs = float(secs)
        if secs <= 0:
            continue
        n = int(counted)
        out.setdefault(case, {})[int(rnd)] = (int(delivered) / secs, int(sent) / secs, n / secs,
                                              int(copies) / max(n, 1), int(clones) / max(n, 1))
    return out


def paired_ratio(samples, num, den):
    """Median over the rounds that measured both cases of num/den."""
    a, b = samples.get(num, {}), samples.get(den, {})
    ratios = [a[r][0] / b[r][0] for r in sorted(set(a) & set(b)) if b[r][0] > 0]
    return statistics.median(ratios) if ratios else None


def summarize(samples):
    """(figures [(name, value, unit)], missing [case]) for every case."""
    figures, missing = [], []
    for path in PATHS:
        for size in SIZES[path]:
            for kind in KINDS:
                case = f"{kind}.{path}.{size}"
                if not samples.get(case):
                    missing.append(case)
                    continue
                pps = statistics.median(v[0] for v in samples[case].values())
                figures.append((f"{case}.pps", round(pps), "pps"))
                for i, what in ((3, "copies"), (4, "clones")):
                    per = statistics.median(v[i] for v in samples[case].values())
                    figures.append((f"{case}.{what}", round(per, 3), what))
            for name, num, den in (("tunnel_vs_fou", "tunnel", "fou"),
                                   ("scrambled_vs_plain", "tunnel_scrambled", "tunnel")):
                r = paired_ratio(samples, f"{num}.{path}.{size}", f"{den}.{path}.{size}")
                if r is not None:
                    figures.append((f"{name}.{path}.{size}", round(r, 3), "ratio"))
    return figures, missing


def notes(samples):
    """Lines on what the generator sent against what arrived, per case."""
    out = []
    for case in sorted(samples):
        rows = samples[case].values()
        sent = statistics.median(v[1] for v in rows)
        got = statistics.median(v[0] for v in rows)
        counted = statistics.median(v[2] for v in rows)
        where = "wrapped by the device" if ".tx." in case else "unwrapped by the device"
        out.append(f"{case}: sent {sent:.0f}/s, {where} {counted:.0f}/s, at the sink {got:.0f}/s"
                   f" over {len(rows)} rounds")
    return out


def run_vm(build):
    tools = os.path.join(SRC, "tests", "vm", "tools", "build.sh")
    env = dict(os.environ, ORN_BUILD=build, ORN_SRC=SRC)
    if subprocess.run(["sh", tools], env=env, stdout=subprocess.DEVNULL).returncode != 0:
        log("tunnel bench: tests/vm/tools/build.sh failed")
        return None
    # x86_64 whatever ARCH says: the generator is built for the host.
    cmd = [os.path.join(SRC, "sim", "vm", "run-suite"), "--arch", "x86_64", "--build", build,
           "--test-timeout", "600", "-v", os.path.join(HERE, "vm_tunnel.sh")]
    # Another build of the module (an older one, to compare with).
    if os.environ.get("ORN_BENCH_KMOD"):
        cmd[1:1] = ["--kmod", os.environ["ORN_BENCH_KMOD"]]
    log("+ " + " ".join(cmd))
    proc = subprocess.Popen(cmd, cwd=SRC, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    lines = []
    for line in proc.stdout:
        line = line.rstrip("\n")
        lines.append(line)
        if not line.startswith("  > ") or "BENCH " in line:
            log(line)
    proc.wait()
    return lines


def main():
    if ornbench.QUICK:
        # one VM boot and five rounds of windows: make bench only
        log("tunnel bench: not run in quick mode (make bench runs it)")
        return ornbench.SKIP_EXIT
    build = ornbench.build_dir()
    for p in (os.path.join(build, "bin", "orn-bench-blast"),):
        if not os.path.exists(p):
            log(f"tunnel bench: {p} is not built")
            return 1
    lines = run_vm(build)
    if lines is None:
        return 1
    samples = parse(lines)
    figures, missing = summarize(samples)
    for line in notes(samples):
        log(line)
    for f in figures:
        ornbench.figure(*f)
    for name, goal in GOALS.items():
        vals = [(n, v) for n, v, _ in figures if n.startswith(name + ".")]
        if vals:
            short = [n for n, v in vals if v < goal]
            log(f"goal {name} >= {goal}: " + ("met" if not short else
                                              "not met by " + ", ".join(short)))
    allocated = [n for n, v, _ in figures if n.startswith("tunnel") and ".rx" in n and
                 n.endswith((".copies", ".clones")) and v > 0.01]
    log("goal no copy or clone on the tunnel's receive: " +
        ("met" if not allocated else "not met by " + ", ".join(allocated)))
    failed = [l for l in lines if re.match(r"^FAIL ", l)]
    for l in failed:
        log(f"tunnel bench: the VM run reported: {l}")
    if missing:
        log("tunnel bench: could not measure " + ", ".join(missing))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
