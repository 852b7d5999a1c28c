"""A controller's change, end to end: a task changes an SSID through
ornapd, kivorn and ornmng; the change lasts (the reload a virtual controller
appends, a restart of both daemons) and the next report carries it. The
device imports its radios and BSSes from /etc/config/wireless (platform 5)."""
import os
import signal
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
for sub in ("agent_sac", "agent_vac", "mng_wireless"):
    sys.path.insert(0, os.path.join(HERE, "fixtures", sub))
from conftest import needs_devsim, wait_for  # noqa: E402
import saclib  # noqa: E402
import vaclib  # noqa: E402
from wlhelp import Mng, orn_conf  # noqa: E402

pytestmark = needs_devsim

# ESSID and driver authentication number of each VAP of the default fixture's
# /etc/config/wireless, as the driver holds them when the device starts
VAPS = {"mtk00": ("orn-2g", 7), "mtk01": ("orn-guest", 0), "mtk10": ("orn-5g", 7),
        "mtk11": ("orn-iot", 3)}
RELEASE = ("PRD_TYPE=KIV-Q600\nSOFT_MAJOR=2\nSOFT_MINOR=1\nSOFT_RELEASE=5\nSOFT_PATCH=3\n"
           "SOFT_YEAR=2023\nSOFT_MONTH=7\nSOFT_DAY=9\n")


def driver_as_configured(dev):
    for ifname, (ssid, auth) in VAPS.items():
        dev.devsim("iface", ifname, f"ssid={ssid}", f"authmode={auth}")


def ssid_requests(dev, ifname):
    return [l.split("SSID=", 1)[1] for l in dev.sim_log() if l.startswith(f"{ifname} set SSID=")]


def uci_ssid(dev, ifname):
    text = (dev.root / "etc/config/wireless").read_text()
    sect = text.split(f"option ifname '{ifname}'")[0].rsplit("config ", 1)[1] + \
        text.split(f"option ifname '{ifname}'")[1].split("config ", 1)[0]
    return sect.split("option ssid '", 1)[1].split("'", 1)[0]


def restart(dev, mng, agent, start_agent):
    """Both daemons stop; the driver comes back as the old configuration
    left it; both start again."""
    agent.signal(15)
    assert agent.wait(10) == 0
    assert mng.stop() == 0
    driver_as_configured(dev)
    dev.sim_log_clear()
    return Mng(dev), start_agent()


# -- a task from the controller (sacsim) --------------------------------------

def sac_reports(dev, after=0):
    return [{f"mtk{r['index']}{v['index']}": v["essid"] for r in a["radios"] for v in r["vaps"]}
            for a in saclib.rx(dev, "ap")[after:]]


def test_a_sac_task_changes_an_ssid_that_lasts_and_is_reported(device_factory):
    dev = saclib.make_device(device_factory, crb="[sac]\nsip=192.168.1.2\n",
                             files={"/etc/ORN.conf": orn_conf(RDTYPE=5)})
    driver_as_configured(dev)
    mng = Mng(dev)
    saclib.start_sacsim(dev, "--discovery", "ignore")

    def start_agent():
        proc = saclib.start_agent(dev, "-d 1 -p 5247 -h 2 -t 100")
        wait_for(lambda: saclib.state(dev) == "RUN", timeout=20)
        return proc
    agent = start_agent()
    wait_for(lambda: saclib.rx(dev, "ap"), timeout=20)
    assert sac_reports(dev)[-1]["mtk00"] == "orn-2g"

    seen = len(saclib.rx(dev, "ap"))
    reply = saclib.sacsim_send(dev, "task kivorn modwlan ridx=0 widx=0 'ssid=lab net' 2>&1; echo rc=$?")
    assert reply[0].startswith("ok"), reply
    answer = wait_for(lambda: saclib.rx(dev, "task"), timeout=20)[0]
    assert answer["text"] == "rc=0\n"
    # the next report carries the new SSID: nobody told the agent
    wait_for(lambda: len(saclib.rx(dev, "ap")) > seen + 1, timeout=20)
    assert sac_reports(dev, seen)[-1].get("mtk00") == "lab net"
    assert uci_ssid(dev, "mtk00") == "lab net"
    assert 'ssid="lab net" widx=0' in (dev.root / "etc/config/kiv.conf").read_text()

    # both daemons again, the driver with the old SSID: the replay sets it
    mng, agent = restart(dev, mng, agent, start_agent)
    assert ssid_requests(dev, "mtk00") == ["lab net"]
    seen = len(saclib.rx(dev, "ap"))
    wait_for(lambda: len(saclib.rx(dev, "ap")) > seen, timeout=20)
    assert sac_reports(dev, seen)[-1].get("mtk00") == "lab net"


# -- a task from a virtual controller -----------------------------------------

def agent_files(addr):
    return {"/etc/kiv_release": RELEASE, "/etc/ORN.conf": orn_conf(RDTYPE=5),
            "/etc/config/orncrb.ini":
            f"[lan]\nip={addr}\nnm=255.255.255.0\ngw=192.168.1.2\n[sac]\nauto=1\n"}


def vac_ssids(vac, apid):
    return {(v["ridx"], v["widx"]): v["ssid"] for v in vaclib.rows(vac, "vap")
            if v["apid"] == apid}


def test_a_vac_task_survives_the_appended_reload_and_a_restart(lan, device_factory):
    """The virtual controller appends "kivorn reload" to an addwlan task; the
    reload replays kiv.conf, which the verb saved first."""
    vac = device_factory(lan=lan)
    vaclib.start(vac)
    ap = device_factory(lan=lan, files=agent_files("192.168.1.11"))
    driver_as_configured(ap)
    mng = Mng(ap)
    # a device that has saved its configuration before
    assert ap.run("kivorn sys set cfgcloud=0 && kivorn save").returncode == 0

    def start_agent():
        return ap.spawn("ornapd -d 1 -p 8065 -h 2 -t 5")
    agent = start_agent()

    def online():
        rows = [a for a in vaclib.rows(vac, "ap", "online") if a["devip"] == ap.addr]
        return rows[0]["apid"] if rows else None
    apid = wait_for(online, timeout=30)
    wait_for(lambda: vac_ssids(vac, apid).get(("0", "0")) == "orn-2g", timeout=20)

    ap.sim_log_clear()
    vaclib.ctl(vac, "cmd", f",{apid}", "kivorn", "addwlan", "ridx=0", "widx=0", "ssid=vac-ssid")

    def answered():
        rows = [r for r in vaclib.rows(vac, "task") if r["apid"] == apid]
        return rows[0] if rows and rows[0]["state"] in "345" else None
    task = wait_for(answered, timeout=30)
    assert (task["msgtype"], task["reply"]) == ("1", "")	# addwlan, no complaint
    # the change, then the reload's replay of the saved line: never the old SSID
    assert ssid_requests(ap, "mtk00") == ["vac-ssid", "vac-ssid"]
    wait_for(lambda: vac_ssids(vac, apid).get(("0", "0")) == "vac-ssid", timeout=20)
    assert uci_ssid(ap, "mtk00") == "vac-ssid"

    mng, agent = restart(ap, mng, agent, start_agent)
    assert ssid_requests(ap, "mtk00") == ["vac-ssid"]
    # the new agent's reports: the file and the driver agree on the SSID
    wait_for(lambda: "ap:data txfrm" in agent.output(), timeout=30)
    assert "mtk00:is invalid ssid ifname" not in agent.output()
    wait_for(lambda: vac_ssids(vac, apid).get(("0", "0")) == "vac-ssid", timeout=20)


# -- kivorn under a daemon's fast clock ----------------------------------------

def test_kivorn_run_on_a_fast_clock_gives_ornmng_its_real_seconds(device_factory):
    """A task of an agent on the tests' ten-times clock runs kivorn, which
    inherits the clock: its 10 s reply wait must stay 10 s of ornmng's time,
    not 1 s (a busy machine's ornmng missed that)."""
    dev = device_factory()
    mng = Mng(dev)
    # This device's ornmng alone: the sandbox has no pid namespace, so a
    # pkill would stop (and continue) every ornmng of the machine, those of
    # the other workers' tests too.
    with open(f"/proc/{mng.proc.pid}/comm") as f:
        assert f.read().strip() == "ornmng"
    mng.proc.signal(signal.SIGSTOP)
    try:
        kiv = dev.spawn("kivorn module help", faketime=saclib.FAST)
        # ornmng holds the request for twice the wait a fast kivorn would give it
        time.sleep(2)
        assert kiv.alive(), kiv.output()
    finally:
        mng.proc.signal(signal.SIGCONT)
    assert kiv.wait(10) == 0, kiv.output()
