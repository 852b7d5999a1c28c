"""Module flowlimit of the real ornmng against the simulated flow driver:
the records it sends, the shared block other processes read, and the saved
lines that restore it."""
import os
import struct
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures",
                                "mng_forwarding"))
from fwdhelp import Fwd  # noqa: E402


@pytest.fixture
def fwd(device):
    return Fwd(device)


def entry(block, k):
    return struct.unpack_from("<BBHHHHH", block, 4 + 12 * k)


def test_block_layout_for_two_radios_of_eight(fwd):
    # N = 18 entries: 224 bytes, ipv6sw at 220
    fwd.ok("flowlimit set op=ipv6 state=1")
    fwd.ok("flowlimit set op=clntrate uprate=300 dwrate=400")
    size, b = fwd.block("flowlimit")
    assert size == 224
    assert struct.unpack_from("<HH", b, 0) == (300, 400)
    assert struct.unpack_from("<I", b, 220) == (1,)
    assert fwd.flow() == ["ipv6 on=1", "clntrate up=300 dw=400"]


@pytest.mark.parametrize("args,name,k", [
    ("ridx=0 widx=1 uc_tx=100", "mtk01", 1),
    ("ridx=1 widx=7 mc_rx=5", "mtk17", 15),
    ("ridx=2 widx=0 vlanid=5 uc_rx=10", "eth0.5", 16),
    ("ridx=2 widx=1 mc_tx=7", "eth1", 17),
])
def test_ifrate_names_the_interface_and_stores_its_entry(fwd, args, name, k):
    fwd.ok("flowlimit set op=ifrate " + args)
    kv = dict(a.split("=") for a in args.split())
    rates = [int(kv.get(r, 0)) for r in ("uc_tx", "uc_rx", "mc_tx", "mc_rx")]
    assert fwd.flow() == ["ifrate name=%s uc_tx=%d uc_rx=%d mc_tx=%d mc_rx=%d" %
                          (name, *rates)]
    _, b = fwd.block("flowlimit")
    assert entry(b, k) == (int(kv["ridx"]), int(kv["widx"]), int(kv.get("vlanid", 0)), *rates)
    show = fwd.ok("flowlimit show").splitlines()
    assert show == ["ridx=%s widx=%s vlanid=%d uc_tx=%d uc_rx=%d mc_tx=%d mc_rx=%d" %
                    (kv["ridx"], kv["widx"], int(kv.get("vlanid", 0)), *rates), "ipv6sw=0"]


def test_ifrate_with_all_rates_zero_clears_the_entry_from_show(fwd):
    fwd.ok("flowlimit set op=ifrate ridx=0 widx=1 uc_tx=100")
    fwd.ok("flowlimit set op=ifrate ridx=0 widx=1")
    assert fwd.ok("flowlimit show").splitlines() == ["ipv6sw=0"]
    assert fwd.flow()[-1] == "ifrate name=mtk01 uc_tx=0 uc_rx=0 mc_tx=0 mc_rx=0"


@pytest.mark.parametrize("args,sent,shown", [
    ("uprate=40000 dwrate=300", "up=0 dw=300", "uprate=0 dwrate=300"),	# above 32767
    ("uprate=-5 dwrate=7", "up=0 dw=7", "uprate=0 dwrate=7"),
    ("uprate=0", "up=0 dw=0", None),	# nothing set: no line
])
def test_clntrate_limits_out_of_range_become_zero(fwd, args, sent, shown):
    fwd.ok("flowlimit set op=clntrate " + args)
    assert fwd.flow() == ["clntrate " + sent]
    show = fwd.ok("flowlimit show").splitlines()
    assert show == ([shown] if shown else []) + ["ipv6sw=0"]


@pytest.mark.parametrize("args", [
    "op=ifrate widx=1 uc_tx=5",		# no ridx
    "op=ifrate ridx=0 uc_tx=5",		# no widx
    "op=ifrate ridx=2 widx=2 uc_tx=5",	# entry 18 of 18
    "op=ifrate ridx=-1 widx=10 uc_tx=5",	# wraps into the block
    "op=ifrate ridx=31 widx=7 uc_tx=5",	# entry 255
    "op=ifrate ridx=32 widx=1 uc_tx=5",	# 257 would wrap onto mtk01
])
def test_ifrate_outside_the_block_is_refused(fwd, args):
    before = fwd.block("flowlimit")
    r = fwd.kiv("flowlimit set " + args)
    assert r.returncode == 1
    assert fwd.flow() == []
    assert fwd.block("flowlimit") == before
    assert fwd.kiv("flowlimit status").returncode == 0	# nothing changed


def test_unknown_operation_changes_nothing(device):
    f = Fwd(device, mask="7")
    for args in ("op=none uc_tx=4", "ridx=0 widx=0 uc_tx=4"):
        assert f.kiv("flowlimit set " + args).returncode == 0
    assert f.flow() == []
    assert f.kiv("flowlimit status").returncode == 0
    assert f.output().count("<flow_limit_cmd_set - ") == 2
    assert "invlid flow limit operator!" in f.output()


def test_driver_failure_still_updates_the_block(fwd):
    fwd.device.devsim("fail", "ifrate")
    assert fwd.kiv("flowlimit set op=ifrate ridx=0 widx=2 uc_tx=9").returncode == 0
    assert "ridx=0 widx=2 vlanid=0 uc_tx=9" in fwd.ok("flowlimit show")


def test_ipv6_save_writes_the_line_and_clears_the_flag(fwd):
    fwd.ok("flowlimit set op=ipv6 state=1")
    assert fwd.kiv("flowlimit status").returncode == 7
    assert fwd.ok("flowlimit save").splitlines() == ["flowlimit set op=ipv6 state=1"]
    assert fwd.kiv("flowlimit status").returncode == 0


def test_saved_lines_restore_the_limits_after_a_restart(device):
    f = Fwd(device)
    f.ok("flowlimit set op=ifrate ridx=0 widx=1 uc_tx=100 mc_rx=3")
    f.ok("flowlimit set op=ifrate ridx=2 widx=0 vlanid=5 uc_rx=10")
    f.ok("flowlimit set op=clntrate uprate=300 dwrate=400")
    f.ok("flowlimit set op=ipv6 state=1")
    show = f.ok("flowlimit show")
    assert device.run("kivorn save").returncode == 0
    conf = open(os.path.join(device.root, "etc", "config", "kiv.conf")).read().splitlines()
    mine = [l for l in conf if l.startswith("flowlimit ")]
    assert mine == [
        "flowlimit set op=clntrate uprate=300 dwrate=400",
        "flowlimit set op=ifrate ridx=0 widx=1 vlanid=0 uc_tx=100 uc_rx=0 mc_tx=0 mc_rx=3",
        "flowlimit set op=ifrate ridx=2 widx=0 vlanid=5 uc_tx=0 uc_rx=10 mc_tx=0 mc_rx=0",
        "flowlimit set op=ipv6 state=1",
    ]
    assert f.kiv("flowlimit status").returncode == 0
    assert f.mng.stop() == 0

    g = Fwd(device)
    assert g.ok("flowlimit show") == show	# the restarted daemon replays the file
    r = device.run("kivorn reload")
    assert r.returncode == 0, r.stdout + r.stderr
    assert g.ok("flowlimit show") == show
    assert "ifrate name=eth0.5 uc_tx=0 uc_rx=10 mc_tx=0 mc_rx=0" in g.flow()
