"""The virtual controller keeps room for real access points: records that
any LAN host fills give way once they are offline, and VAP entries whose
key does not end inside its length are refused."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "agent_vac"))
from conftest import TIME_SCALE, needs_devsim, wait_for  # noqa: E402
import vaclib  # noqa: E402
import vacwire as w  # noqa: E402

pytestmark = needs_devsim

FAST = "+0 x10"
PEER = "192.168.1.2"
T_SDWNETIF = 11
RELEASE = ("PRD_TYPE=KIV-Q600\nSOFT_MAJOR=2\nSOFT_MINOR=1\nSOFT_RELEASE=5\nSOFT_PATCH=3\n"
           "SOFT_YEAR=2023\nSOFT_MONTH=7\nSOFT_DAY=9\n")


def test_forged_records_give_way_to_a_real_access_point(lan, device_factory):
    """16 SD-WAN reports under 16 made-up MACs, each from the sender's own
    address, take every record; while they are online a 17th gets none, once
    they are offline a real agent joining takes the one offline longest."""
    vac = device_factory(lan=lan)
    vaclib.start(vac, faketime=FAST)
    macs = [f"02:00:00:00:02:{i:02x}" for i in range(17)]
    forged = [w.message(PEER, T_SDWNETIF, m) for m in macs]
    # quickly, so all 17 arrive well within the 30 s of the faster clock
    vaclib.send(vac, forged, wait=0.05, stretch=False)
    assert vaclib.count(vac) == {"state": 1, "count": 16, "full": 1}
    assert sorted(a["devmac"] for a in vaclib.rows(vac, "ap", "online")) == macs[:16]
    wait_for(lambda: len(vaclib.rows(vac, "ap", "offline")) == 16, timeout=20)

    agent = device_factory(lan=lan, files={
        "/etc/kiv_release": RELEASE,
        "/etc/config/orncrb.ini": "[lan]\nip=192.168.1.11\nnm=255.255.255.0\ngw=192.168.1.2\n"
                                  "[sac]\nauto=1\n"})
    agent.devsim("iface", "mtk00", "ssid=orn-2g", "authmode=7")
    agent.spawn("ornapd -d 1 -p 8065 -h 1 -t 5")
    [ap] = wait_for(lambda: [a for a in vaclib.rows(vac, "ap", "online")
                             if a["devip"] == agent.addr], timeout=20 * TIME_SCALE)
    assert ap["devtype"] == "KIV-Q600"
    offline = vaclib.rows(vac, "ap", "offline")
    assert len(offline) == 15 and ap["devmac"] not in macs
    gone = sorted(set(macs[:16]) - {a["devmac"] for a in offline})
    assert len(gone) == 1
    logged = [m for m in vac.syslog() if m.startswith("vac ap table full:")]
    assert logged == [f"vac ap table full: record {ap['apid']} of {gone[0]}, offline since "
                      f"{logged[0].split('since ')[1].split(',')[0]}, taken by {ap['devmac']}"]
    assert vaclib.count(vac) == {"state": 1, "count": 16, "full": 1}


def test_a_vap_key_without_its_terminator_is_refused(device):
    """The key's last byte must be its NUL, as the SSID's must: such an entry
    ends the radio's list and stores nothing."""
    vaclib.start(device)
    good = w.vap_entry(0, "corp", authmode=2, key="topsecret1")
    bad = w.vap_entry(1, "guest", authmode=2, key="topsecret1")
    bad = bad[:-1] + b"X"   # the key's NUL replaced
    report = w.ap_report("KIV-Q600", [(w.radio_block(0, 2), [good, bad])])
    [replies] = vaclib.send(device, [w.message(PEER, w.T_AP, "02:00:00:00:00:07", report)])
    assert [d[16] for _, d in replies] == [w.T_HELLO]
    vaps = vaclib.rows(device, "vap")
    assert [(v["widx"], v["ssid"], v["key"]) for v in vaps] == [("0", "corp", "********")]
