"""run-suite against a real qemu and kernel: what it prints and returns for
good scripts and for each way a run can go wrong."""
import os
import subprocess

import pytest
from orn_machine import scaled

HERE = os.path.dirname(os.path.abspath(__file__))
VM = os.path.dirname(HERE)
SRC = os.path.dirname(os.path.dirname(VM))
RUN_SUITE = os.path.join(VM, "run-suite")
CASES = os.path.join(HERE, "cases")
# run-suite stretches every limit it is given by the machine factor...
HANG = f"FAIL hang timed out after {scaled(8)}s"
# ...but a limit that must run out before the VM could be up keeps its seconds
UNSCALED = {"ORN_MACHINE_FACTOR": "1"}
NOT_UP = "the VM did not boot within 1s"
NO_BOOT = "FAIL boot " + NOT_UP


@pytest.fixture(scope="module")
def build(tmp_path_factory):
    return str(tmp_path_factory.mktemp("vm-build"))


def run_suite(build, *args, env=None):
    r = subprocess.run(["/usr/bin/python3", RUN_SUITE, "--build", build, "--no-kmod", *args],
                       capture_output=True, text=True, env=env, timeout=scaled(900))
    results = [l for l in r.stdout.splitlines() if l[:5] in ("PASS ", "FAIL ", "SKIP ")]
    return r, results


def case(name):
    return os.path.join(CASES, name + ".sh")


def test_each_fault_of_a_script_is_a_failure_and_the_run_goes_on(build):
    r, results = run_suite(build, "--test-timeout", "8",
                           *map(case, ["good", "exit", "silent", "leftover", "hang", "good"]))
    good = ["PASS good/plain", "SKIP good/not-here no such hardware", "PASS good/true-cmd",
            "PASS good/false-cmd", "PASS good/ns-runs", "PASS good/kmsg-seen",
            "PASS good/kmsg-since-mark-only", "PASS good/kmsg-not-seen-after-new-mark"]
    assert results == good + [
        "PASS exit/first", "FAIL exit exited with status 3",
        "FAIL silent reported no results",
        "PASS leftover/made-a-mess",
        "FAIL leftover/cleanup left behind netns: orn-left-behind modules: orn_vmtest",
        "PASS hang/started", HANG,
    ] + good, r.stdout
    assert r.returncode == 1
    log = next(l.rsplit(" ", 1)[1] for l in r.stdout.splitlines() if ", log " in l)
    with open(log) as f:
        assert "DONE rc=" in f.read()


def test_kernel_warning_fails_the_run_with_the_kernels_lines(build):
    r, results = run_suite(build, case("warn"), case("good"))
    assert results[:2] == ["PASS warn/load", "PASS warn/before-warning"], r.stdout
    assert results[2].startswith("FAIL warn/kernel WARNING: CPU: ")
    assert "orn_vmtest_warn_set" in results[2]
    assert results[3:] == ["FAIL warn the kernel panicked"]
    assert "kernel report during warn:" in r.stdout
    assert "Kernel panic - not syncing" in r.stdout
    assert r.returncode == 1


def test_the_smoke_test_passes_with_the_stand_in_module(build):
    r, results = run_suite(build, "smoke")
    assert r.returncode == 0, r.stdout
    assert results and all(l.startswith("PASS ") for l in results), r.stdout
    assert "PASS smoke/module-unload-2" in results


@pytest.mark.parametrize("args,env,expected", [
    ([], {"PATH": "/nonexistent"}, "FAIL vm qemu-system-x86_64 not found"),
    (["--boot-timeout", "1"], UNSCALED, NO_BOOT),
    (["--timeout", "3", "--boot-timeout", "60"], UNSCALED, "FAIL "),
    (["--kernel", "/nonexistent/vmlinuz"], None, "FAIL vm no kernel image /nonexistent/vmlinuz"),
])
def test_runs_that_cannot_finish_fail_clearly(build, args, env, expected):
    r, results = run_suite(build, *args, case("good"),
                           env=dict(os.environ, **env) if env else None)
    assert r.returncode == 1
    assert results and results[-1].startswith(expected), r.stdout + r.stderr


def test_jobs_run_each_test_in_its_own_vm_and_keep_the_suites_order(build):
    # hang's VM ends last (at its limit), its lines still come first; every
    # VM ends with the --finally script, named after the VM's test.
    r, results = run_suite(build, "--jobs", "3", "--test-timeout", "8", "--finally", case("exit"),
                           case("hang"), case("leftover"), case("silent"))
    assert results == [
        "PASS hang/started", HANG,
        "PASS exit@hang/first", "FAIL exit@hang exited with status 3",
        "PASS leftover/made-a-mess",
        "FAIL leftover/cleanup left behind netns: orn-left-behind modules: orn_vmtest",
        "PASS exit@leftover/first", "FAIL exit@leftover exited with status 3",
        "FAIL silent reported no results",
        "PASS exit@silent/first", "FAIL exit@silent exited with status 3",
    ], r.stdout
    assert r.returncode == 1
    logs = [l.rsplit(" ", 1)[1] for l in r.stdout.splitlines() if ", log " in l]
    assert len(set(logs)) == 3
    for log, name in zip(logs, ["hang", "leftover", "silent"]):
        with open(log) as f:
            text = f.read()
        assert f" BEGIN {name}\n" in text and f" BEGIN exit@{name}\n" in text


def test_one_vm_runs_finally_once_after_all_tests(build):
    r, results = run_suite(build, "--finally", case("exit"), case("silent"), case("exit"))
    assert results == ["FAIL silent reported no results", "PASS exit/first",
                       "FAIL exit exited with status 3", "PASS exit/first",
                       "FAIL exit exited with status 3"], r.stdout


def test_a_silent_boot_stall_is_retried_then_fails(build):
    r, results = run_suite(build, "--boot-timeout", "1", "--boot-retries", "1", case("good"),
                           env=dict(os.environ, **UNSCALED))
    assert results == [NO_BOOT], r.stdout
    assert r.stdout.count("booting again") == 1
    assert f"vm: {NOT_UP}; booting again (log " in r.stdout
    assert len([l for l in r.stdout.splitlines() if ", log " in l]) == 2
    assert r.returncode == 1
