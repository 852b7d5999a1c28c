"""One ornapd as the virtual controller and three ornapd agents, each in its
own device with its own simulated radios and stations, on one LAN bridge:
discovery, reports in the VAC's tables, a station moving, tasks, and
ageing under a faster clock."""
import os
import re
import signal
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "agent_vac"))
from conftest import needs_devsim, wait_for  # noqa: E402
import vaclib  # noqa: E402

pytestmark = needs_devsim

FAST = "+0 x10"
STA = "0a:1b:2c:3d:4e:01"


RELEASE = ("PRD_TYPE=KIV-Q600\nSOFT_MAJOR=2\nSOFT_MINOR=1\nSOFT_RELEASE=5\nSOFT_PATCH=3\n"
           "SOFT_YEAR=2023\nSOFT_MONTH=7\nSOFT_DAY=9\n")
# ESSID and driver authentication number (7: WPA2 PSK) per interface
VAPS = {"mtk00": ("orn-2g", 7), "mtk01": ("orn-guest", 0), "mtk10": ("orn-5g", 7)}


def agent_files(addr):
    # A product whose radios may report 802.11ax modes; the LAN address the
    # agent's reports come from; discovery on every heartbeat.
    return {"/etc/kiv_release": RELEASE,
            "/etc/config/orncrb.ini":
            f"[lan]\nip={addr}\nnm=255.255.255.0\ngw=192.168.1.2\n[sac]\nauto=1\n"}


class Net:
    """The VAC (first device on the LAN) and its agents."""

    def __init__(self, lan, device_factory, n=3, faketime=None, hb=2):
        self.vac = device_factory(lan=lan)
        self.vac_proc = vaclib.start(self.vac, faketime=faketime)
        self.agents, self.procs = [], []
        for i in range(n):
            addr = f"192.168.1.{11 + i}"
            dev = device_factory(lan=lan, files=agent_files(addr))
            assert dev.addr == addr
            for ifname, (ssid, auth) in VAPS.items():  # as ornmng would have set them
                dev.devsim("iface", ifname, f"ssid={ssid}", f"authmode={auth}")
            self.agents.append(dev)
            self.procs.append(dev.spawn(f"ornapd -d 1 -p 8065 -h {hb} -t 5", faketime=faketime))

    def online(self):
        return {a["devip"]: a for a in vaclib.rows(self.vac, "ap", "online")}

    def all_online(self):
        on = self.online()
        return on if all(d.addr in on for d in self.agents) else None

    def apid(self, dev):
        return self.online()[dev.addr]["apid"]


@pytest.fixture
def net(lan, device_factory):
    return Net(lan, device_factory)


def add_station(dev, ifname, mac, ip, rssi=-50):
    dev.devsim("sta", "add", ifname, mac, f"rssi={rssi}", "txrate=144", "rxrate=72")
    dev.devsim("client", "add", mac, f"ip={ip}", "inrate=1000", "outrate=2000")


def test_agents_are_discovered_and_reported(net):
    """Each agent finds the VAC by its broadcast, and its identity, radios,
    VAPs and stations appear with the values its simulator holds."""
    add_station(net.agents[0], "mtk00", STA, "192.168.1.100", rssi=-47)
    on = wait_for(net.all_online, timeout=30)
    for dev in net.agents:
        a = on[dev.addr]
        assert a["devtype"] == "KIV-Q600"
        assert a["version"] == "V2.1_R5P3_20230709"
        assert (a["devsn"], a["devrn"]) == ("Q2C230709001", "KQ200A2307090001XZ")
    assert len({a["devmac"] for a in on.values()}) == 3
    assert vaclib.count(net.vac) == {"state": 1, "count": 3, "full": 0}

    ap0 = on[net.agents[0].addr]["apid"]

    def radios_of_ap0():
        rows = [r for r in vaclib.rows(net.vac, "radio") if r["apid"] == ap0]
        return rows if len(rows) == 2 else None
    radios = wait_for(radios_of_ap0, timeout=15)
    assert [(r["ridx"], r["chan"], r["txpwr"]) for r in radios] == [("0", "6", "20"), ("1", "36", "27")]
    vaps = {(v["ridx"], v["ssid"]): v for v in vaclib.rows(net.vac, "vap") if v["apid"] == ap0}
    assert {"orn-2g", "orn-guest", "orn-5g"} <= {s for _, s in vaps}
    assert (vaps[("0", "orn-guest")]["authmode"], vaps[("0", "orn-guest")]["key"]) == ("0", "NONE")
    assert vaps[("0", "orn-2g")]["authmode"] == "2" and vaps[("0", "orn-2g")]["key"] != "NONE"
    assert "orn-test-key" not in vaclib.ctl(net.vac, "vap")

    sta = wait_for(lambda: [s for s in vaclib.rows(net.vac, "sta", "all") if s["mac"] == STA],
                   timeout=15)[0]
    assert (sta["apid"], sta["ip"], sta["ssid"], sta["rssi"], sta["txrate"], sta["rxrate"]) == \
        (ap0, "192.168.1.100", "orn-2g", "-47", "144", "72")
    assert wait_for(lambda: net.online()[net.agents[0].addr]["stanum"] == "1", timeout=10)


def test_a_station_moving_between_agents(net):
    a, b = net.agents[0], net.agents[1]
    add_station(a, "mtk00", STA, "192.168.1.101")
    wait_for(net.all_online, timeout=30)
    wait_for(lambda: [s for s in vaclib.rows(net.vac, "sta", "all") if s["mac"] == STA], timeout=15)
    a.devsim("sta", "del", "mtk00", STA)
    a.devsim("client", "del", STA)
    add_station(b, "mtk10", STA, "192.168.1.101")
    apb = net.apid(b)

    def moved():
        rows = [s for s in vaclib.rows(net.vac, "sta", "all") if s["mac"] == STA]
        return rows[0] if rows and rows[0]["apid"] == apb else None
    s = wait_for(moved, timeout=15)
    assert (s["jumpap"], s["ridx"], s["ssid"]) == ("1", "1", "orn-5g")
    on = net.online()
    assert on[b.addr]["stanum"] == "1"
    assert on[a.addr]["stanum"] == "0"


def test_task_for_every_online_agent(net):
    """",-1" reaches every agent with the reload line; each runs it and the
    answer's state and text appear in the task dump."""
    wait_for(net.all_online, timeout=30)
    vaclib.ctl(net.vac, "cmd", ",-1", "kivorn", "addwlan", "ssid=vac-test", "key=vacsecret1")

    def answered():
        rows = vaclib.rows(net.vac, "task")
        return rows if len(rows) == 3 and all(r["state"] in "345" for r in rows) else None
    rows = wait_for(answered, timeout=30)
    for r in rows:
        assert (r["msgtype"], r["msgidx"], r["taskid"]) == ("1", "0", "16")
        assert r["state"] == ("3" if r["reply"] == "" else "5" if r["reply"].startswith("OK") else "4")
    # each agent ran the command with the reload line appended
    for dev, proc in zip(net.agents, net.procs):
        out = wait_for(lambda: "recv task:" in proc.output() and proc.output(), timeout=10)
        lines = out.splitlines()
        i = next(i for i, l in enumerate(lines) if "recv task:" in l)
        cmd = "kivorn addwlan ssid=vac-test key=vacsecret1"
        assert f"cmdlen={len(cmd) + 17} cmds=kivorn addwlan ssid=vac-test key=********" in lines[i]
        assert lines[i + 1] == "kivorn reload"
    assert vaclib.rows(net.vac, "task")[0]["reply"] == rows[0]["reply"]


def test_seventeenth_submission_is_refused(lan, device_factory):
    vac = device_factory(lan=lan)
    proc = vaclib.start(vac)
    for i in range(17):
        vaclib.ctl(vac, "cmd", ",-1", "kivorn", "sys", "show", str(i))
    wait_for(lambda: proc.output().count("vac task pool mask:") == 16, timeout=5)
    assert "vac task pool mask:0000ffff" in proc.output()
    assert proc.output().count("vac task pool is full!") == 1


def test_ageing_and_task_timeout_under_a_fast_clock(lan, device_factory):
    """With the clock ten times faster: a stopped agent goes offline after
    30 s and its station ages out; a task it never collects times out to
    state 2, and its slot is freed 30 s after submission."""
    net = Net(lan, device_factory, faketime=FAST, hb=5)
    add_station(net.agents[0], "mtk00", STA, "192.168.1.102")
    on = wait_for(net.all_online, timeout=30)
    gone, stays = net.agents[0], net.agents[1]
    apid = on[gone.addr]["apid"]
    wait_for(lambda: [s for s in vaclib.rows(net.vac, "sta", "all") if s["mac"] == STA], timeout=15)

    # a first task is answered, so the agent's task state has a time
    vaclib.ctl(net.vac, "cmd", f",{apid}", "kivorn", "sys", "show")
    wait_for(lambda: [r for r in vaclib.rows(net.vac, "task") if r["apid"] == apid
                      and r["state"] in "345"], timeout=15)
    net.procs[0].signal(signal.SIGTERM)
    assert net.procs[0].wait(timeout=10) == 0
    vaclib.ctl(net.vac, "cmd", f",{apid}", "kivorn", "ledon")
    assert [r["apid"] for r in vaclib.rows(net.vac, "task")].count(apid) == 1

    def timed_out():
        return [r for r in vaclib.rows(net.vac, "task")
                if r["apid"] == apid and r["state"] == "2"]
    [t] = wait_for(timed_out, timeout=10, interval=0.02)
    assert (t["msgidx"], t["taskid"], t["reply"]) == ("1", "1", "timeout")

    def offline():
        return [a for a in vaclib.rows(net.vac, "ap", "offline") if a["apid"] == apid]
    wait_for(offline, timeout=10)
    assert gone.addr not in net.online() and stays.addr in net.online()
    assert wait_for(lambda: not [s for s in vaclib.rows(net.vac, "sta", "all")
                                 if s["mac"] == STA], timeout=10)
    # the never-collected task's slot was freed: the pool mask is empty again
    wait_for(lambda: "ap is offline:" in net.vac_proc.output(), timeout=5)
    wait_for(lambda: all(r["taskid"] == "16" for r in vaclib.rows(net.vac, "task")), timeout=10)
    vaclib.ctl(net.vac, "cmd", ",-1", "kivorn", "sys", "show")

    def last_mask():
        masks = re.findall(r"vac task pool mask:([0-9a-f]{8})", net.vac_proc.output())
        return masks[-1] if len(masks) == 3 else None
    assert wait_for(last_mask, timeout=5) == "00000001"
