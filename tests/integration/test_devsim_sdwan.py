"""The simulator's /dev/sdwan stand-in refuses what the module refuses, in its
words: the table of the module's refusals (tests/vm/tools/refusals.txt, which
the VM suite runs against the module) run against the stand-in in the device
sandbox with the VM tests' own driver of the device."""
import os
import re

import pytest

from conftest import SRC, needs_devsim

TABLE = os.path.join(SRC, "tests", "vm", "tools", "refusals.txt")


def refusals():
    rows = []
    with open(TABLE) as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                name, args, *lines = line.split("|")
                rows.append(pytest.param(args.split(), lines, id=name))
    return rows


@pytest.fixture
def stand_in(device):
    for net in ("wan0", "wan1"):
        res = device.run(["orn-sdwanctl", "net-add", f"ifname={net}"])
        assert res.returncode == 0, res.stdout + res.stderr
    return device


def kmsg(device):
    return device.devsim("sdwan", "log").splitlines()


def state(device):
    """The stand-in's nets and netifs, without the clock's ticks."""
    return re.sub(r" ticks=\d+", "", device.devsim("sdwan"))


@needs_devsim
@pytest.mark.parametrize("args,lines", refusals())
def test_the_stand_in_refuses_as_the_module(stand_in, args, lines):
    before = len(kmsg(stand_in))
    before_state = state(stand_in)
    res = stand_in.run(["orn-sdwanctl", *args])
    assert "rc=0" in res.stdout.splitlines(), res.stdout + res.stderr
    logged = kmsg(stand_in)[before:]
    # the lines named, in their order, among what the call logged
    rest = iter(logged)
    assert all(any(line == got for got in rest) for line in lines), logged
    # a refusal changes nothing, and no password reaches the log
    assert state(stand_in) == before_state
    assert not any("Secr3tPw" in line for line in logged)
