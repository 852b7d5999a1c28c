"""Helpers for whole-process measurements (bench/<area>/run_*.py).

A measurement runs a daemon with libornalloc.so preloaded (alloc_env), reads
the counter file before and after N requests (read_counters, diff), and
prints one line per figure: "<name>: <value> <unit>" (figure).
"""
import math
import os
import struct
import sys

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Layout of the counter file (bench/alloc/ornalloc.h).
MAGIC = 0x434F4C4C414E524F
VERSION = 1
FILE_SIZE = 256
KINDS = ("malloc", "calloc", "realloc", "free", "memalign",
         "new", "new_array", "delete", "delete_array")
ALLOCATING = ("malloc", "calloc", "realloc", "memalign", "new", "new_array")
RELEASING = ("free", "delete", "delete_array")


# make test runs every benchmark once with few iterations (run-bench --quick):
# only that it still runs counts, not its figures.
QUICK = os.environ.get("ORN_BENCH_QUICK") == "1"
# The exit status of a script that cannot measure in quick mode.
SKIP_EXIT = 77


def quick_or(n):
    """An iteration count: N, or a handful in quick mode."""
    return min(n, 20) if QUICK else n


def build_dir():
    """The build the measurements use: ORN_BUILD, else <checkout>/build."""
    return os.environ.get("ORN_BUILD") or os.path.join(SRC, "build")


def alloc_lib(build=None):
    return os.path.join(build or build_dir(), "lib", "libornalloc.so")


def alloc_env(counter_file, env=None, build=None):
    """A copy of env (default os.environ) that preloads libornalloc in
    front of what is already preloaded and names the counter file."""
    env = dict(os.environ if env is None else env)
    pre = env.get("LD_PRELOAD", "").split()
    env["LD_PRELOAD"] = " ".join([alloc_lib(build)] + pre)
    env["ORN_ALLOC_COUNTERS"] = counter_file
    return env


class Counters(dict):
    """kind -> (calls, bytes); allocations() and releases() sum the kinds."""

    def calls(self, kind):
        return self[kind][0]

    def bytes(self, kind):
        return self[kind][1]

    def allocations(self):
        return sum(self[k][0] for k in ALLOCATING)

    def allocated_bytes(self):
        return sum(self[k][1] for k in ALLOCATING)

    def releases(self):
        return sum(self[k][0] for k in RELEASING)


def read_counters(path):
    """Reads the counter file; all zero when it does not exist yet (no
    process has mapped it so far)."""
    try:
        with open(path, "rb") as f:
            data = f.read(FILE_SIZE)
    except FileNotFoundError:
        return Counters({k: (0, 0) for k in KINDS})
    if len(data) < FILE_SIZE:
        raise ValueError(f"{path}: not a counter file (too short)")
    magic, version, nkinds = struct.unpack_from("=QII", data, 0)
    if magic != MAGIC or version != VERSION or nkinds != len(KINDS):
        raise ValueError(f"{path}: not a counter file of version {VERSION}")
    out = Counters()
    for i, k in enumerate(KINDS):
        out[k] = struct.unpack_from("=QQ", data, 16 + 16 * i)
    return out


def diff(before, after):
    """after - before, kind by kind."""
    return Counters({k: (after[k][0] - before[k][0], after[k][1] - before[k][1])
                     for k in KINDS})


def private_dirty(pid):
    """Private_Dirty of a process in bytes (from /proc/PID/smaps_rollup)."""
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Private_Dirty:"):
                return int(line.split()[1]) * 1024  # always in kB
    raise ValueError(f"no Private_Dirty for pid {pid}")


def percentile(values, p):
    """The p-th percentile (0..100) with linear interpolation between the
    closest ranks; None for no values."""
    if not values:
        return None
    v = sorted(values)
    if len(v) == 1:
        return v[0]
    pos = (len(v) - 1) * p / 100.0
    lo = int(pos)
    hi = min(lo + 1, len(v) - 1)
    return v[lo] + (v[hi] - v[lo]) * (pos - lo)


def summary(values):
    """p50, p90, p99 and max of a list of samples."""
    return {"p50": percentile(values, 50), "p90": percentile(values, 90),
            "p99": percentile(values, 99), "max": max(values) if values else None}


def format_value(value):
    """Integers as they are; other numbers with three significant digits,
    never in exponent form."""
    if isinstance(value, int) or (isinstance(value, float) and value.is_integer()
                                  and abs(value) < 1e15):
        return str(int(value))
    if value == 0 or value != value:
        return str(value)
    decimals = max(0, 2 - math.floor(math.log10(abs(value))))
    return f"{value:.{decimals}f}"


def figure(name, value, unit, out=None):
    """Prints one figure: "<name>: <value> <unit>"."""
    out = out or sys.stdout
    out.write(f"{name}: {format_value(value)} {unit}\n")
    out.flush()
