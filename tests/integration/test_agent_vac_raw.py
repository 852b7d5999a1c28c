"""The virtual controller against a raw test client on the LAN peer: the
datagrams real agents never send (too many access points, unknown products,
bad PHY modes and VAP entries, foreign task answers, spoofed addresses)."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "agent_vac"))
from conftest import needs_devsim, wait_for  # noqa: E402
import vaclib  # noqa: E402
import vacwire as w  # noqa: E402

PEER = "192.168.1.2"
MAC = "02:00:00:00:00:07"

pytestmark = needs_devsim


@pytest.fixture
def vac(device):
    proc = vaclib.start(device)
    return device, proc


def report(prd="KIV-Q200", radios=None, **kw):
    if radios is None:
        radios = [(w.radio_block(0, 1), [w.vap_entry(0, "guest")])]
    return w.ap_report(prd, radios, **kw)


def ap_msg(payload, mac=MAC, ip=PEER, mtype=w.T_AP):
    return w.message(ip, mtype, mac, payload)


def test_discovery_gets_a_hello_at_its_own_port_and_no_record(vac):
    device, _ = vac
    device.peer_run("ip addr add 192.168.1.20/24 dev lan0", check=True)
    req = w.message("192.168.1.20", w.T_DISC, MAC, w.disc_req("192.168.1.20"))
    [replies] = vaclib.send(device, [req], bind="192.168.1.20", sport=40000)
    assert len(replies) == 1
    src, data = replies[0]
    assert src == f"{device.addr}:8065"
    assert data == w.header("192.168.1.20", w.T_HELLO, MAC, 0)
    assert vaclib.count(device) == {"state": 1, "count": 0, "full": 0}


@pytest.mark.parametrize("name,datagram", [
    ("report naming another sender", ap_msg(report(), ip="192.168.1.20")),
    ("discovery naming another sender", w.message("192.168.1.30", w.T_DISC, MAC,
                                                  w.disc_req("192.168.1.30"))),
    ("magic", ap_msg(report())[:3] + b"C" + ap_msg(report())[4:]),
    ("type 13", w.message(PEER, 13, MAC, b"")),
    ("address 0", ap_msg(report(), ip="0.0.0.0")),
    ("length beyond the bytes", w.message(PEER, w.T_AP, MAC, report(), plen=200)),
])
def test_invalid_headers_are_dropped_and_logged(vac, name, datagram):
    device, _ = vac
    [replies] = vaclib.send(device, [datagram])
    assert replies == [], name
    # ornapctl is answered by the agent's ipc thread, the datagram by its core
    # thread: only the log line says the datagram has been handled.
    wait_for(lambda: "vac recv invalid msg hdr!" in device.syslog())
    assert vaclib.count(device)["count"] == 0


def test_report_is_stored_and_shown(vac):
    device, _ = vac
    radios = [(w.radio_block(0, 2, chan=6, phymode=9, bitrate=300),
               [w.vap_entry(0, "guest"), w.vap_entry(2, "corp", authmode=2, key="topsecret1",
                                                     vlan=12)]),
              (w.radio_block(1, 1, chan=36, phymode=14, noise=-90),
               [w.vap_entry(0, "corp5", authmode=3, key="anothersecret")])]
    [replies] = vaclib.send(device, [ap_msg(report("KIV-Q600", radios, sn="Q6SN1", rn="Q6RN1"))])
    assert [d[16] for _, d in replies] == [w.T_HELLO]
    [ap] = vaclib.rows(device, "ap", "online")
    assert (ap["apid"], ap["devmac"], ap["devip"], ap["devtype"], ap["version"], ap["devsn"],
            ap["devrn"]) == ("0", MAC, PEER, "KIV-Q600", "V2.1_R5P3_20230709", "Q6SN1", "Q6RN1")
    radio = vaclib.rows(device, "radio")
    assert [(r["ridx"], r["chan"], r["mode"], r["noise"], r["wlcnt"]) for r in radio] == \
        [("0", "6", "9", "-95", "2"), ("1", "36", "14", "-90", "1")]
    out = vaclib.ctl(device, "vap")
    assert "topsecret1" not in out and "anothersecret" not in out
    vaps = vaclib.rows(device, "vap")
    assert [(v["ridx"], v["widx"], v["ssid"], v["vlan"], v["authmode"]) for v in vaps] == \
        [("0", "0", "guest", "0", "0"), ("0", "2", "corp", "12", "2"), ("1", "0", "corp5", "0", "3")]
    assert vaps[0]["key"] == "NONE" and vaps[1]["key"] != "NONE"


@pytest.mark.parametrize("prd,cls,phymode,accepted", [
    ("KIV-Q200", 0, 11, True), ("KIV-Q200", 0, 12, False),
    ("KIV-Q600", 1, 17, True), ("KIV-Q600", 1, 18, False),
])
def test_phy_mode_is_bounded_by_the_product_class(vac, prd, cls, phymode, accepted):
    device, proc = vac
    radios = [(w.radio_block(0, 0, phymode=phymode), [])]
    [replies] = vaclib.send(device, [ap_msg(report(prd, radios))])
    assert bool(replies) == accepted
    assert vaclib.count(device)["count"] == (1 if accepted else 0)
    if not accepted:
        wait_for(lambda: f"parse wifi type: {cls} phymode error:{phymode}" in proc.output())


def test_unknown_product_is_refused_without_reply_or_record(vac):
    device, proc = vac
    [replies] = vaclib.send(device, [ap_msg(report("KIV-X1"))])
    assert replies == []
    assert vaclib.count(device)["count"] == 0
    wait_for(lambda: "vac not find:KIV-X1" in proc.output())
    assert "vac parse ap message type :2 failed!" in proc.output()


def test_bad_second_vap_entry_ends_radio_0_and_misplaces_radio_1(vac):
    device, _ = vac
    first = [(w.radio_block(0, 1, chan=6), [w.vap_entry(0, "keep0")]),
             (w.radio_block(1, 1, chan=11), [w.vap_entry(0, "keep1")])]
    vaclib.send(device, [ap_msg(report(radios=first))])
    second = [(w.radio_block(0, 3, chan=1),
               [w.vap_entry(0, "first"), w.vap_entry(1, "second", authmode=5),
                w.vap_entry(2, "third")]),
              (w.radio_block(1, 1, chan=36), [w.vap_entry(0, "new1")])]
    [replies] = vaclib.send(device, [ap_msg(report(radios=second))])
    assert len(replies) == 1  # still accepted
    radio = {r["ridx"]: r for r in vaclib.rows(device, "radio")}
    assert (radio["0"]["chan"], radio["0"]["wlcnt"]) == ("1", "3")
    assert radio["1"]["chan"] == "11"
    ssids = {(v["ridx"], v["widx"]): v["ssid"] for v in vaclib.rows(device, "vap")}
    assert ssids == {("0", "0"): "first", ("1", "0"): "keep1"}


def test_a_lone_radio_1_block_leaves_radio_0(vac):
    device, _ = vac
    both = [(w.radio_block(0, 1, chan=6), [w.vap_entry(0, "zero")]),
            (w.radio_block(1, 1, chan=11), [w.vap_entry(0, "one")])]
    lone = [(w.radio_block(1, 1, chan=40), [w.vap_entry(0, "one-new")])]
    vaclib.send(device, [ap_msg(report(radios=both)), ap_msg(report(radios=lone))])
    ssids = {(v["ridx"], v["widx"]): v["ssid"] for v in vaclib.rows(device, "vap")}
    assert ssids == {("0", "0"): "zero", ("1", "0"): "one-new"}
    [r0] = vaclib.rows(device, "radio")  # radio count 1: only the first radio is listed
    assert (r0["ridx"], r0["chan"]) == ("0", "6")


def test_the_17th_access_point_is_not_recorded(vac):
    device, proc = vac
    macs = [f"02:00:00:00:01:{i:02x}" for i in range(17)]
    replies = vaclib.send(device, [ap_msg(report(), mac=m) for m in macs], wait=0.2)
    assert [len(r) for r in replies] == [1] * 16 + [0]
    assert vaclib.count(device) == {"state": 1, "count": 16, "full": 1}
    assert sorted(a["devmac"] for a in vaclib.rows(device, "ap", "online")) == macs[:16]
    wait_for(lambda: "ap malloc mem failed!" in proc.output())


def test_stations_move_between_access_points(vac):
    device, _ = vac
    a, b = "02:00:00:00:02:01", "02:00:00:00:02:02"
    sta = "0a:00:00:00:00:01"
    vaclib.send(device, [ap_msg(report(), mac=a), ap_msg(report(), mac=b)])
    at = lambda m: ap_msg(w.sta_report([w.sta_block(0, 0, [w.sta_record(sta, "192.168.1.50")])]),
                          mac=m, mtype=w.T_STA)
    vaclib.send(device, [at(a)])
    [s] = vaclib.rows(device, "sta", "all")
    assert (s["apid"], s["ssid"], s["jumpap"]) == ("0", "guest", "0")
    vaclib.send(device, [at(b)])
    [s] = vaclib.rows(device, "sta", "all")
    assert (s["apid"], s["jumpap"]) == ("1", "1")
    stanum = {r["apid"]: r["stanum"] for r in vaclib.rows(device, "ap", "online")}
    assert stanum == {"0": "0", "1": "1"}
    # a wired client for the same MAC leaves the station as it is
    vaclib.send(device, [ap_msg(w.eth_report([w.eth_record(sta, "192.168.1.60")]), mac=a,
                                mtype=w.T_ETH)])
    [s] = vaclib.rows(device, "sta", "all")
    assert (s["apid"], s["ip"], s["ssid"]) == ("1", "192.168.1.50", "guest")
    assert vaclib.rows(device, "sta", 0) == []


def test_tasks_answers_and_foreign_answers(vac):
    device, _ = vac
    a, b = "02:00:00:00:03:01", "02:00:00:00:03:02"
    vaclib.send(device, [ap_msg(report(), mac=a), ap_msg(report(), mac=b)])
    vaclib.ctl(device, "cmd", ",0", "kivorn", "addwlan", "ssid=x", "key=secret99")
    [replies] = vaclib.send(device, [ap_msg(report(), mac=a)])
    [(_, data)] = replies
    f = w.parse_reply(data)
    cmd = b"kivorn addwlan ssid=x key=secret99"
    assert (f["type"], f["ip"], f["mac"], f["apid"], f["taskid"]) == (w.T_TASKREQ, PEER, a, 0, 0)
    assert f["cmdlen"] == len(cmd) + 17 and f["plen"] == 8 + len(cmd) + 17
    assert f["cmd"] == cmd + b"\nkivorn reload\n\0\0"
    [t] = vaclib.rows(device, "task")
    assert (t["apid"], t["taskid"], t["msgtype"], t["state"]) == ("0", "16", "1", "1")

    # an answer naming access point 0, sent by access point 1: no reply
    [replies] = vaclib.send(device, [ap_msg(w.task_answer(0, 0, "OKOK"), mac=b, mtype=w.T_TASK)])
    assert replies == []
    [t] = vaclib.rows(device, "task")
    assert t["state"] == "1"
    for text, length, state in [("OK", None, "5"), ("OKAY", None, "4"), ("OKOK all done", None, "5"),
                                ("", 1, "3")]:
        [replies] = vaclib.send(device, [ap_msg(w.task_answer(0, 0, text, length), mac=a,
                                                mtype=w.T_TASK)])
        assert [d[16] for _, d in replies] == [w.T_HELLO]
        [t] = vaclib.rows(device, "task")
        assert (t["msgidx"], t["state"], t["reply"]) == ("0", state, text), text


def test_deleting_records(vac):
    device, _ = vac
    vaclib.send(device, [ap_msg(report(), mac="02:00:00:00:04:01")])
    vaclib.ctl(device, "del", 0)    # online: stays
    vaclib.ctl(device, "del", "all")
    vaclib.ctl(device, "del", 5)    # not in use
    assert vaclib.count(device)["count"] == 1
    assert len(vaclib.rows(device, "ap", "online")) == 1


def test_processing_switch(vac):
    device, _ = vac
    vaclib.ctl(device, "state", "off")
    [replies] = vaclib.send(device, [ap_msg(report())])
    assert replies == []
    assert vaclib.count(device) == {"state": 0, "count": 0, "full": 0}
    vaclib.ctl(device, "state", "on")
    [replies] = vaclib.send(device, [ap_msg(report())])
    assert len(replies) == 1
