"""The VM suite's scripts and the helpers they source pass shellcheck, which
reads every sourced helper too (a helper it cannot parse makes it skip that
helper in every script that sources it)."""
import glob
import os
import shutil
import subprocess

import pytest

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def scripts():
    return sorted(glob.glob(os.path.join(SRC, "tests", "vm", "*.sh")) +
                  glob.glob(os.path.join(SRC, "tests", "vm", "tools", "*.sh")))


def test_every_vm_script_and_its_helpers_pass_shellcheck():
    if not shutil.which("shellcheck"):
        pytest.skip("shellcheck is not installed (scripts/setup installs it)")
    found = scripts()
    assert os.path.join(SRC, "tests", "vm", "tools", "tunnel.sh") in found
    # from the checkout's top, where the scripts' source= directives point
    res = subprocess.run(["shellcheck", "-x", "--severity=warning", *found], cwd=SRC,
                         capture_output=True, text=True)
    assert res.returncode == 0, res.stdout + res.stderr
