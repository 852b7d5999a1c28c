"""ornapd's command line, start-up failures and stop, with the real daemon in
a device."""
import os
import signal
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "agent"))
from agentlib import ARGS, SOCK, folder_built, start  # noqa: E402
from conftest import ASAN, wait_for  # noqa: E402

USAGE = ("Usage: [options]\noptions:\n"
         "-d <0|1>\t\t\tenable or disable debug information\n"
         "-p <port>\t\t\tthe port used to connect to sac\n"
         "-h <sec>\t\t\theartbeat period to upload messages\n"
         "-t <count>\t\t\tcount of period indicate sac disconnect\n"
         "-m <0|1>\t\t\tmemory mode 1 for small memory\n"
         "-l <level>\t\t\tlog output level\n"
         "-c <0|1>\t\t\twhether upload heartbeat cloud app or not\n"
         "-v <0|1>\t\t\topen or close vac function\n")


@pytest.mark.parametrize("args", ["-c 1", "-x", "-p", "-d 1 -h 5 -z 2"])
def test_unknown_or_incomplete_option_prints_usage_and_exits_0(device, args):
    """-c is in the usage text but not accepted; nothing starts."""
    res = device.run(f"ornapd {args}", timeout=10)
    assert res.returncode == 0
    assert res.stderr == USAGE
    assert res.stdout == ""
    assert not os.path.exists(device.tmp / SOCK)


@pytest.mark.skipif(not folder_built("sac"), reason="the controller client is not built")
def test_no_options_ends_with_3_before_any_thread(device):
    """port, hb and tmcnt stay 0; the controller client refuses them."""
    res = device.run("ornapd -d 1", timeout=10)
    assert res.returncode == 3
    assert "[DEBUG][thread_modules_init]apd core init failed 3" in res.stdout
    assert "[DEBUG][main]thread modules init failed 3" in res.stdout
    # the inspection socket comes before the threads: neither exists
    assert not os.path.exists(device.tmp / SOCK)


def test_debug_gates(device):
    """-d 5 stores 0 (no debug lines); -l is accepted and ignored."""
    for args, debug in (("-d 5 -l 7", False), ("-d 1 -l 7", True), ("-d 2", False)):
        proc = start(device, f"{args} -p 8060 -h 5 -t 3")
        proc.signal(signal.SIGTERM)
        assert proc.wait(timeout=5) == 0
        assert ("[DEBUG]" in proc.output()) == debug, (args, proc.output())


def test_sigterm_releases_everything_and_exits_0(device):
    """Both loops see the stop, modules stop in reverse order, the socket
    path is removed; no client is needed to end the ipc thread."""
    proc = start(device)
    proc.signal(signal.SIGTERM)
    assert proc.wait(timeout=3) == 0
    out = proc.output()
    lines = [l for l in out.splitlines() if l.startswith("[DEBUG]")]
    assert "[DEBUG][signals_handle_exit]received signo 15, start to exit" in lines
    exiting = lines.index("[DEBUG][main]main process exiting")
    deinit = [l.split("]")[-1] for l in lines[exiting:] if l.endswith(" deinit")]
    order = [m for m in ("vac", "cm", "sac", "crb")
             if m == "crb" or folder_built({"cm": "cloud"}.get(m, m))]
    assert deinit == [f"{m} deinit" for m in order]
    assert not os.path.exists(device.tmp / SOCK)


@pytest.mark.parametrize("signo", [signal.SIGINT, signal.SIGUSR1, signal.SIGUSR2])
def test_every_stop_signal_ends_with_0(device, signo):
    proc = start(device)
    proc.signal(signo)
    assert proc.wait(timeout=3) == 0
    assert f"received signo {int(signo)}, start to exit" in proc.output()


def test_two_stop_signals_at_once_give_one_exit_line(device):
    """The handler only sets the flags; the loop that sees them prints the
    line once. The agent is stopped while both signals arrive, so both are
    handled before it runs on."""
    script = (f"ornapd {ARGS} & p=$!; "
              f"while [ ! -S /tmp/{SOCK} ]; do kill -0 $p || exit 99; sleep 0.05; done; "
              "kill -STOP $p; kill -USR1 $p; kill -TERM $p; kill -CONT $p; wait $p")
    res = device.run(["/bin/sh", "-c", script], timeout=20)
    assert res.returncode == 0, res.stdout + res.stderr
    lines = [l for l in res.stdout.splitlines() if "start to exit" in l]
    assert len(lines) == 1, lines
    assert "[DEBUG][main]main process exiting" in res.stdout


def test_idle_client_does_not_hold_the_exit(device):
    """A client that connected and sends nothing is not waited for: the agent
    ends within the one-second wait it is in, not after the three it gives
    an idle client."""
    proc = start(device)
    idle = device.spawn(f"/usr/bin/python3 -c \"import socket,time; s=socket.socket(1); "
                        f"s.connect('/tmp/{SOCK}'); time.sleep(30)\"")

    def accepted():
        # a connection the agent took from its queue is one of its descriptors
        out = device.run(f"ss -xp state connected src /tmp/{SOCK}").stdout
        return f"pid={proc.pid}," in out
    wait_for(accepted)
    stopped = time.monotonic()
    proc.signal(signal.SIGTERM)
    assert proc.wait(timeout=10) == 0
    # one wait of a second and the exit itself; an agent that ignored the
    # stop would end after its third (3 s)
    assert time.monotonic() - stopped < (2.5 if ASAN else 2.0)
    idle.kill()


def test_stale_socket_file_does_not_stop_the_start(device_factory):
    device = device_factory(files={"/tmp/.ornapd.sock": "left by an earlier run\n"})
    proc = start(device)
    res = device.run("ornapctl dump", check=True)
    assert res.stdout.startswith("running core info:\n")
    proc.signal(signal.SIGTERM)
    assert proc.wait(timeout=3) == 0
