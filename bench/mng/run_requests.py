#!/usr/bin/python3
"""ornmng request round trips, heap calls per request and memory after start.

Starts ornmng (two radios configured, libornalloc.so preloaded) in a device
sandbox and runs orn-mng-rtt beside it: kivorn-style requests from one
process, and the floor of the same exchange against a bare peer measured in
the same run."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import ornbench

SRC = os.environ.get("ORN_SRC") or ornbench.SRC
BUILD = ornbench.build_dir()
FIXTURE = os.path.join(SRC, "tests", "integration", "fixtures", "mng", "default")
N = ornbench.quick_or(int(os.environ.get("ORN_MNG_BENCH_N", "5000")))


def main():
    sandbox = os.path.join(BUILD, "bin", "orn-sandbox")
    rtt = os.path.join(BUILD, "bench", "tools", "orn-mng-rtt")
    for p in (sandbox, rtt, ornbench.alloc_lib(BUILD)):
        if not os.path.exists(p):
            print("mng bench: %s is not built" % p, file=sys.stderr)
            return 1
    work = tempfile.mkdtemp(prefix="orn-mng-bench-")
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    shutil.copy(os.path.join(FIXTURE, "tmp", "kivboard"), tmp)
    script = (
        "LD_PRELOAD=\"%s $LD_PRELOAD\" ORN_ALLOC_COUNTERS=/tmp/counters ornmng -l 0 & pid=$!; "
        "i=0; until kivorn module help >/dev/null 2>&1; do i=$((i+1)); "
        "[ $i -gt 200 ] && exit 3; sleep 0.05; done; "
        "%s %d --counters /tmp/counters --pid $pid; rc=$?; kill $pid; wait $pid; exit $rc"
        % (ornbench.alloc_lib(BUILD), rtt, N))
    try:
        proc = subprocess.run([sandbox, "--root", FIXTURE, "--copy-root", "--tmp", tmp,
                               "--", script],
                              stdout=subprocess.PIPE, text=True, timeout=600)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if proc.returncode != 0:
        print("mng bench: failed (exit %d)" % proc.returncode, file=sys.stderr)
        return 1
    r = json.loads(proc.stdout.strip().splitlines()[-1])
    fl, rq = r["floor"], r["request"]
    ornbench.figure("ornmng_request_rate", rq["rate"], "req/s")
    ornbench.figure("ornmng_request_p50", rq["p50"], "us")
    ornbench.figure("ornmng_request_p99", rq["p99"], "us")
    ornbench.figure("ornmng_floor_rate", fl["rate"], "req/s")
    ornbench.figure("ornmng_floor_p50", fl["p50"], "us")
    ornbench.figure("ornmng_floor_p99", fl["p99"], "us")
    ornbench.figure("ornmng_request_to_floor_p50", rq["p50"] / fl["p50"], "x")
    if r["allocs_per_request"] is not None:
        ornbench.figure("ornmng_allocs_per_request", r["allocs_per_request"], "allocs")
    if r["private_dirty_kb"] >= 0:
        ornbench.figure("ornmng_private_dirty", r["private_dirty_kb"], "KiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
