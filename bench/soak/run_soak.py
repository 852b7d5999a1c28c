#!/usr/bin/python3
"""What a long life costs: sim/fleet/orn-soak for one device day, the
sandbox part (make soak runs the week and the VM run). Prints its figures:
the daemons' Private_Dirty and descriptors with their slopes per day, heap
calls and log lines per device hour, tasks, controller restarts and the
heartbeats a rejoin took; the run's own lines and its hourly table go to
standard error. Fails when a case of the run failed. ORN_BENCH_SOAK="--days
7" for the week."""
import os
import shlex
import sys

import ornbench

SRC = os.environ.get("ORN_SRC") or ornbench.SRC
sys.path.insert(0, os.path.join(SRC, "sim", "fleet"))
from ornfleet import report  # noqa: E402

if __name__ == "__main__":
    if ornbench.QUICK:
        # minutes even in its smallest form; make test runs that as its soak suite
        print("soak bench: not run in quick mode (make test's soak suite runs its short form)",
              file=sys.stderr)
        sys.exit(ornbench.SKIP_EXIT)
    sys.exit(report.bench(["/usr/bin/python3", os.path.join(SRC, "sim", "fleet", "orn-soak"),
                           "--build", ornbench.build_dir(), "--days", "1", "--no-vm"]
                          + shlex.split(os.environ.get("ORN_BENCH_SOAK", ""))))
