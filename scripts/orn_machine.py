"""How much room this machine needs, shared by the test harnesses.

Every limit a test or a harness waits for is a number of seconds that held
on our development machine, times the machine factor: how many times longer
a fixed piece of work takes here than on one idle core there, run in as many
copies at once as the suites keep processes busy. It is measured once per run
(scripts/run-tests, or the first harness started without it) and handed on
in ORN_MACHINE_FACTOR, which a caller may also set to choose it. It never
goes below 1: a fast machine keeps the limits as they are.
"""
import math
import os
import time

ENV = "ORN_MACHINE_FACTOR"
# The calibration loop: LOOP_STEPS steps took REFERENCE_S seconds on one idle
# core of the development machine (AMD EPYC, Python 3.11).
LOOP_STEPS = 2_500_000
REFERENCE_S = 0.25
# The suites keep about two processes busy per CPU they use (a daemon and its
# peer or client, a VM's two virtual CPUs), and use up to MAX_CPUS.
BUSY_PER_CPU = 2
MAX_CPUS = 8
# A burst of load during the calibration should not stretch limits beyond use.
MAX_FACTOR = 10.0


def cpus():
    """The CPUs this process may run on (taskset, a cgroup's cpuset), which
    may be fewer than the machine has."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _loop(steps):
    x = 0
    for i in range(steps):
        x = (x * 31 + i) & 0xFFFFFFFF
    return x


def calibrate(copies=None, steps=LOOP_STEPS):
    """(seconds, copies): the wall time of copies processes each running
    the loop, all started at once."""
    copies = copies or BUSY_PER_CPU * min(cpus(), MAX_CPUS)
    r, w = os.pipe()
    pids = []
    try:
        for _ in range(copies):
            pid = os.fork()
            if pid == 0:
                try:
                    os.close(w)
                    os.read(r, 1)  # start together
                    _loop(steps)
                finally:
                    os._exit(0)
            pids.append(pid)
    finally:
        os.close(r)
        t0 = time.monotonic()
        os.close(w)
        for pid in pids:
            os.waitpid(pid, 0)
    return time.monotonic() - t0, copies


def factor_of(seconds):
    """The factor for a calibration time: at least 1, one decimal, rounded up."""
    return min(MAX_FACTOR, max(1.0, math.ceil(seconds / REFERENCE_S * 10) / 10))


def factor():
    """This run's factor: ORN_MACHINE_FACTOR, or measured now and put there
    so that every program started from here uses the same."""
    text = os.environ.get(ENV)
    if text:
        try:
            value = float(text)
        except ValueError:
            raise SystemExit(f"{ENV}={text!r} is not a number")
        return max(1.0, value)
    seconds, _ = calibrate()
    value = factor_of(seconds)
    os.environ[ENV] = str(value)
    return value


def describe():
    """The factor and how it came about, for the start of a run's output;
    measures it (and sets ORN_MACHINE_FACTOR) unless it is set."""
    if os.environ.get(ENV):
        return f"machine factor {factor():g} (set in {ENV}), {cpus()} CPU(s)"
    seconds, copies = calibrate()
    value = factor_of(seconds)
    os.environ[ENV] = str(value)
    return (f"machine factor {value:g} ({copies} copies of a {REFERENCE_S:g}s loop took "
            f"{seconds:.2f}s on {cpus()} CPU(s)): every limit the tests and harnesses wait "
            "for is stretched by it")


def scaled(seconds):
    """seconds times the factor, in whole seconds (rounded up)."""
    return int(math.ceil(seconds * factor()))


if __name__ == "__main__":
    # For shell scripts: ORN_MACHINE_FACTOR=$(orn_machine.py); the line
    # saying how it came about goes to standard error.
    import sys
    print(describe(), file=sys.stderr)
    print(factor())
