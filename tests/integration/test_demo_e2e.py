"""scripts/demo end to end: the whole access point (ornmng, ornapd, the
platform simulator) against sacsim, judged by what sacsim decoded."""
import json
import os
import subprocess
import sys

import pytest

from conftest import ASAN, BUILD, SRC, TIME_SCALE

sys.path.insert(0, os.path.join(SRC, "demo"))
from ordemo import world  # noqa: E402

NEEDED = ["orn-sandbox", "orn-devsim", "ornapd", "ornmng", "kivorn", "ornapctl", "sacsim"]
pytestmark = pytest.mark.skipif(
    not all(os.access(os.path.join(BUILD, "bin", n), os.X_OK) for n in NEEDED),
    reason="the demo needs ornapd, ornmng, the tools, the simulator and sacsim built")

# what demo/fixture/etc/config/wireless configures
CONFIGURED = {"mtk00": ("orn-office", "demo-office-key"), "mtk01": ("orn-guest", None),
              "mtk10": ("orn-office-5g", "demo-office-key"), "mtk11": ("orn-iot", "demo-iot-key-1")}


def run_demo(tmp_path, *args):
    out_dir = tmp_path / "demo"
    env = dict(os.environ, ORN_BUILD=BUILD, ORN_TIME_SCALE=str(TIME_SCALE))
    if ASAN:
        env.setdefault("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0")
    res = subprocess.run([os.path.join(SRC, "scripts", "demo"), "--build", BUILD,
                          "--json-dir", str(out_dir), *args],
                         capture_output=True, text=True, env=env,
                         timeout=(120 + 60) * TIME_SCALE)
    with open(out_dir / "sacsim.json") as f:
        recs = [json.loads(line) for line in f if line.strip()]
    return res, recs


def rx(recs, kind):
    return [r for r in recs if r.get("dir") == "rx" and r["kind"] == kind]


def tx(recs, kind):
    return [r for r in recs if r.get("dir") == "tx" and r["kind"] == kind]


def vaps(ap):
    return {f"mtk{r['index']}{v['index']}": v for r in ap["radios"] for v in r["vaps"]}


def test_demo_tells_the_whole_story(tmp_path):
    res, recs = run_demo(tmp_path, "--duration", "12", "--ssid", "lab-e2e")
    assert res.returncode == 0, res.stdout + res.stderr
    datagrams = [r for r in recs if r.get("dir") in ("rx", "tx")]
    assert all(r["errors"] == [] for r in datagrams), [r for r in datagrams if r["errors"]]

    # discovery and join, in that order, with the device's verification string
    disreq, = rx(recs, "disreq")[:1]
    assert disreq["localip"] == "192.168.1.1" and disreq["verify"] == "orn-demo"
    assert tx(recs, "disresp")[0]["status"] == 1
    joinreq = rx(recs, "joinreq")[0]
    assert joinreq["verify"] == "orn-demo" and joinreq["sacip"] == "192.168.1.2"
    assert tx(recs, "joinresp")[0]["status"] == 1
    order = [r["kind"] for r in datagrams]
    assert order.index("disreq") < order.index("joinreq") < order.index("ap")

    # the first access point report: both radios, every VAP as configured
    first = rx(recs, "ap")[0]
    assert first["radio_count"] == 2 and first["prd"] == "KIV-Q200"
    assert [(r["index"], r["channel"], r["txpower"]) for r in first["radios"]] == \
        [(0, 6, 20), (1, 36, 23)]
    got = {name: (v["essid"], v["key"]) for name, v in vaps(first).items()}
    assert got == CONFIGURED

    # stations per VAP with the flow driver's addresses; wired clients apart
    sta = rx(recs, "sta")[0]
    stations = {(f"mtk{b['radio']}{b['vap']}", s["mac"], s["ip"], s["rssi"])
                for b in sta["vaps"] for s in b["stations"]}
    assert stations == {(st[0], st[1], st[5], st[2]) for st in world.STATIONS}
    wired = rx(recs, "ethclnt")[0]
    assert {(c["mac"], c["ip"]) for c in wired["clients"]} == \
        {(w[0], w[1]) for w in world.WIRED}
    assert rx(recs, "sdwnetif")[0]["count"] == 0

    # the task, its answer, and the new SSID in a later report of the same VAP
    task = tx(recs, "taskreq")[0]
    assert task["cmd"].startswith("kivorn modwlan ridx=0 widx=0 ssid=lab-e2e")
    answer = rx(recs, "task")[0]
    assert (answer["taskid"], answer["text"]) == (task["taskid"], "OK\n")
    i = recs.index(answer)
    later = [vaps(r) for r in recs[i:] if r.get("dir") == "rx" and r["kind"] == "ap"]
    renamed = [v["mtk00"] for v in later if "mtk00" in v]
    assert renamed and renamed[0]["essid"] == "lab-e2e"
    assert renamed[0]["bssid"] == vaps(first)["mtk00"]["bssid"]
    # the station that joins later shows up in a station report
    late = world.LATE_STATION
    assert any(s["mac"] == late[1] and (b["radio"], b["vap"]) == (1, 0)
               for r in rx(recs, "sta") for b in r["vaps"] for s in b["stations"])

    assert "SSID of mtk00 is now lab-e2e" in res.stdout
    assert "Demo finished: every step happened" in res.stdout
    # the screen never shows a key, though the report carries them
    assert "demo-office-key" not in res.stdout and "demo-iot-key-1" not in res.stdout


def test_wrong_verification_string_fails_the_demo_with_a_clear_line(tmp_path):
    """The agent refuses a discovery response whose verification string is not
    its own and discovers again; the demo stops there and says why."""
    res, recs = run_demo(tmp_path, "--duration", "5", "--sac-verify", "wrong")
    assert res.returncode == 1, res.stdout + res.stderr
    assert tx(recs, "disresp")[0]["verify"] == "wrong"
    assert [r["verify"] for r in rx(recs, "disreq")][:2] == ["orn-demo", "orn-demo"]
    assert rx(recs, "joinreq") == [] and rx(recs, "ap") == [] and tx(recs, "taskreq") == []
    assert ("FAILED: the access point did not take the controller's discovery response"
            in res.stdout)
    assert "MISSING  controller found" in res.stdout
