#!/usr/bin/python3
"""ornapd's heap calls per core-loop pass and per inspection request (goal
0 for both) and its Private_Dirty after start (goal under 1 MiB).

Starts ornapd with libornalloc.so preloaded in a device sandbox, lets it
idle, then serves N dump requests."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import ornbench

SRC = os.environ.get("ORN_SRC") or ornbench.SRC
BUILD = ornbench.build_dir()
FIXTURE = os.path.join(SRC, "tests", "integration", "fixtures", "default")
MEASURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "measure.py")
N = ornbench.quick_or(int(os.environ.get("ORN_APD_BENCH_N", "2000")))


def main():
    sandbox = os.path.join(BUILD, "bin", "orn-sandbox")
    for p in (sandbox, os.path.join(BUILD, "bin", "ornapd"), ornbench.alloc_lib(BUILD)):
        if not os.path.exists(p):
            print("agent bench: %s is not built" % p, file=sys.stderr)
            return 1
    work = tempfile.mkdtemp(prefix="orn-apd-bench-")
    tmp = os.path.join(work, "tmp")
    shutil.copytree(os.path.join(FIXTURE, "tmp"), tmp)
    script = (
        "LD_PRELOAD=\"%s $LD_PRELOAD\" ORN_ALLOC_COUNTERS=/tmp/counters "
        "ornapd -p 8060 -h 5 -t 3 & pid=$!; "
        "/usr/bin/python3 %s $pid /tmp/counters %d; rc=$?; kill $pid; wait $pid; exit $rc"
        % (ornbench.alloc_lib(BUILD), MEASURE, N))
    try:
        proc = subprocess.run([sandbox, "--root", FIXTURE, "--copy-root", "--tmp", tmp,
                               "--", "sh", "-c", script],
                              stdout=subprocess.PIPE, text=True, timeout=600)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if proc.returncode != 0 or not proc.stdout.strip():
        print("agent bench: failed (exit %d)" % proc.returncode, file=sys.stderr)
        return 1
    r = json.loads(proc.stdout.strip().splitlines()[-1])
    if r["valid"]:
        ornbench.figure("ornapd_allocs_per_core_pass", r["allocs_per_pass"], "allocs")
        ornbench.figure("ornapd_allocs_per_inspection_request", r["allocs_per_request"], "allocs")
    ornbench.figure("ornapd_private_dirty", r["private_dirty_kb"], "KiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
