#!/usr/bin/python3
"""What a fleet costs: sim/fleet/orn-fleet with 16 access points of 64
stations each and their virtual controller, the same 16 against sacsim,
then 100 against sacsim at once. Prints its figures (the controller's CPU
seconds per minute and Private_Dirty, datagrams per second at it, memory
per access point, heartbeats to join, ageing, discovery settling); the
run's own lines go to standard error. Fails when a case of the run failed.
ORN_BENCH_FLEET="--aps 4 --many 8" runs a smaller one."""
import os
import shlex
import sys

import ornbench

SRC = os.environ.get("ORN_SRC") or ornbench.SRC
sys.path.insert(0, os.path.join(SRC, "sim", "fleet"))
from ornfleet import report  # noqa: E402

if __name__ == "__main__":
    if ornbench.QUICK:
        # minutes even in its smallest form; make test runs that as its fleet suite
        print("fleet bench: not run in quick mode (make test's fleet suite runs its short form)",
              file=sys.stderr)
        sys.exit(ornbench.SKIP_EXIT)
    sys.exit(report.bench(["/usr/bin/python3", os.path.join(SRC, "sim", "fleet", "orn-fleet"),
                           "--build", ornbench.build_dir()]
                          + shlex.split(os.environ.get("ORN_BENCH_FLEET", ""))))
