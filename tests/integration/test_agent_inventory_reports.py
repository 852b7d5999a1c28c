"""The access point, station and wired-client reports of a real ornapd, as
sacsim decodes them, against what the simulator and the fixture files hold."""

import pytest

from conftest import json_lines, wait_for

PORT = 8060
CRB = ("[sac]\nsip=192.168.1.2\n"
       "[lan]\nip=192.168.1.1\nnm=255.255.255.0\ngw=192.168.1.254\n")
KEYS = ("orn-test-key-2g", "orn-test-key-5g", "orn-test-key-iot")


class Sac:
    """sacsim in the LAN peer namespace, recording every datagram as JSON."""

    def __init__(self, device, path):
        self.path = str(path)
        self.proc = device.peer_spawn(
            f"sacsim --listen {device.peer_addr} --port {PORT} --json {self.path}")
        wait_for(lambda: self.records("start"))

    def records(self, kind=None):
        return [r for r in json_lines(self.path) if kind is None or r.get("kind") == kind]

    def heartbeats(self):
        """Report records grouped by heartbeat (each opens with its AP report);
        only groups that the next AP report closes."""
        groups, cur = [], None
        for r in self.records():
            if r.get("dir") != "rx":
                continue
            if r["kind"] == "ap":
                if cur is not None:
                    groups.append(cur)
                cur = []
            if cur is not None:
                cur.append(r)
        return groups

    def wait_heartbeats(self, n=1, timeout=30):
        return wait_for(lambda: len(self.heartbeats()) >= n and self.heartbeats(),
                        timeout=timeout)


def start(device, tmp_path):
    sac = Sac(device, tmp_path / "sac.json")
    ap = device.spawn(f"ornapd -d 1 -p {PORT} -h 2 -t 5")
    return sac, ap


def setup_radios(device):
    # SSIDs as the wireless fixture configures them; the driver's own
    # authentication numbers, PHY values and rates.
    device.devsim("iface", "mtk00", "ssid=orn-2g", "authmode=7", "phymask=0x20", "bw=1",
                  "channel=11", "rate=300000000")
    device.devsim("iface", "mtk01", "ssid=orn-guest", "authmode=0")
    device.devsim("iface", "mtk10", "ssid=orn-5g", "authmode=1", "phymask=0x80", "bw=2",
                  "channel=149", "rate=1201000000")
    device.devsim("iface", "mtk11", "ssid=orn-iot", "authmode=3")


def bssid(device, ifname):
    line = device.devsim("iface", ifname).splitlines()[0]
    return dict(w.split("=", 1) for w in line.split() if "=" in w)["bssid"]


@pytest.fixture
def ap_device(device_factory):
    dev = device_factory(files={"/etc/config/orncrb.ini": CRB})
    setup_radios(dev)
    return dev


def test_access_point_report_matches_driver_and_configuration(ap_device, tmp_path):
    """Radios and VAPs field by field; keys only for the PSK and WEP modes."""
    dev = ap_device
    sac, ap = start(dev, tmp_path)
    rep = sac.wait_heartbeats()[0][0]
    assert rep["errors"] == []
    assert rep["prd"] == "KIV-Q200"
    assert rep["version"] == "V2.1_R5P3_20230709"
    assert rep["sn"] == "Q2C230709001"
    assert rep["rn"] == "KQ200A2307090001XZ"
    assert rep["radio_count"] == 2
    r0, r1 = rep["radios"]
    assert (r0["index"], r0["status"], r0["channel"], r0["txpower"], r0["flowcnt"],
            r0["noise"], r0["phymode_name"], r0["chanuse"], r0["bitrate"]) == \
        (0, 1, 11, 20, 2, -95, "11AC_VHT40", 0, 300)
    assert (r1["index"], r1["status"], r1["channel"], r1["txpower"], r1["phymode_name"],
            r1["bitrate"]) == (1, 1, 149, 27, "11AXA_HE80", 1201)

    vaps = {(r["index"], v["index"]): v for r in rep["radios"] for v in r["vaps"]}
    assert sorted(vaps) == [(0, 0), (0, 1), (1, 0), (1, 1)]
    want = {
        # (radio, vap): essid, authmode name, key, vlan, hidden, maxsta, isolate, kick, reject
        (0, 0): ("orn-2g", "WPA2_PSK", "orn-test-key-2g", 0, 0, 64, 0, 0, 0),
        (0, 1): ("orn-guest", "OPEN", None, 20, 1, 127, 1, 0, 0),
        (1, 0): ("orn-5g", "WEP", "orn-test-key-5g", 0, 0, 127, 0, -75, -80),
        (1, 1): ("orn-iot", "8021X", None, 30, 0, 16, 0, 0, 0),
    }
    for idx, (essid, amode, key, vlan, hidden, maxsta, iso, kick, rej) in want.items():
        v = vaps[idx]
        got = (v["essid"], v["authmode_name"], v["key"], v["vlan"], v["hidden"], v["maxsta"],
               v["isolate"], v["kickrssi"], v["rejectrssi"])
        assert got == (essid, amode, key, vlan, hidden, maxsta, iso, kick, rej), idx
        assert v["essid_len"] == len(essid) + 1
        assert v["key_len"] == (len(key) + 1 if key else 0)
        assert v["bssid"].lower() == bssid(dev, f"mtk{idx[0]}{idx[1]}").lower()
    out = ap.output()
    assert not any(k in out for k in KEYS), "a key was printed in clear"


def test_vap_whose_driver_ssid_differs_is_left_out(ap_device, tmp_path):
    dev = ap_device
    dev.devsim("iface", "mtk01", "ssid=orn-gues")
    sac, ap = start(dev, tmp_path)
    rep = sac.wait_heartbeats()[0][0]
    r0 = rep["radios"][0]
    assert [v["index"] for v in r0["vaps"]] == [0]
    assert "mtk01:is invalid ssid ifname" in ap.output()


def test_hundred_stations_split_34_34_32(ap_device, tmp_path):
    """One VAP with 100 stations fills three frames of one heartbeat; the
    station with a flow record carries its address and traffic."""
    dev = ap_device
    dev.devsim("sta", "fill", "mtk00", "100")
    dev.devsim("sta", "add", "mtk10", "00:11:22:33:44:55", "rssi=-60", "txrate=866",
               "rxrate=433", "phymask=0x20", "bw=1", "byte7=5", "flaga=1")
    dev.devsim("client", "add", "00:11:22:33:44:55", "ip=192.168.1.50", "value8=7",
               "inrate=1000", "outrate=10", "total1=12345", "total2=99")
    dev.devsim("ifcnt", "8", "tx=1000", "rx=2000", "mc_tx=300", "mc_rx=4")
    dev.devsim("totals", "sta_tx=5", "sta_rx=6")
    sac, ap = start(dev, tmp_path)
    hb = sac.wait_heartbeats()[0]
    sta = [r for r in hb if r["kind"] == "sta"]
    assert all(r["errors"] == [] for r in sta)
    vap00 = [[b for b in r["vaps"] if (b["radio"], b["vap"]) == (0, 0)] for r in sta]
    # The sandbox has all 16 VAP interfaces; those without an SSID still
    # need room for a block, so a last payload may hold no block at all.
    assert [sum(b["sta_cnt"] for b in f) for f in vap00 if f] == [34, 34, 32]
    assert all(len(r["vaps"]) == 0 for r in sta[3:])
    macs = [s["mac"] for f in vap00 for b in f for s in b["stations"]]
    listed = [line.split()[0] for line in dev.devsim("sta", "list", "mtk00").splitlines()]
    assert [m.lower() for m in macs] == [m.lower() for m in listed]

    blocks = {(b["radio"], b["vap"]): b for r in sta for b in r["vaps"]}
    b10 = blocks[(1, 0)]
    assert (b10["tx"], b10["rx"], b10["mc_tx"], b10["mc_rx"], b10["sta_tx"], b10["sta_rx"]) == \
        (1000, 2000, 300 & 0xff, 4, 5, 6)
    (s,) = b10["stations"]
    assert (s["mac"].lower(), s["rssi"], s["flag"], s["phymode_name"], s["byte7"], s["txrate"],
            s["rxrate"], s["ip"], s["value8"], s["inbps"], s["outbps"], s["total1"],
            s["total2"]) == \
        ("00:11:22:33:44:55", -60, 1, "11AC_VHT40", 5, 866, 433, "192.168.1.50", 7, 8000, 80,
         1234, 9)


def test_forty_five_wired_clients_split_42_then_3(ap_device, tmp_path):
    dev = ap_device
    dev.run("for i in $(seq 1 45); do orn-devsim client add 0a:00:00:00:00:$(printf %02x $i) "
            "ip=192.168.1.$((100+i)) value8=$i inrate=1000 outrate=$i total1=12345 "
            "total2=$((i*10)) >/dev/null; done", check=True)
    dev.devsim("ifcnt", "16", "tx=11", "rx=12", "mc_tx=13", "mc_rx=14")
    dev.devsim("ifcnt", "17", "tx=21", "rx=22")
    dev.devsim("totals", "sta_tx=3", "sta_rx=4")
    sac, ap = start(dev, tmp_path)
    hb = sac.wait_heartbeats()[0]
    eth = [r for r in hb if r["kind"] == "ethclnt"]
    assert [r["cnt"] for r in eth] == [42, 3]
    assert all(r["errors"] == [] for r in eth)
    head = eth[0]
    assert (head["wan_rx"], head["wan_tx"], head["lan_tx"], head["lan_rx"], head["wan_mc_tx"],
            head["wan_mc_rx"], head["sta_tx"], head["sta_rx"]) == (12, 11, 21, 22, 13, 14, 3, 4)
    clients = [c for r in eth for c in r["clients"]]
    assert len(clients) == 45
    for i, c in enumerate(clients, 1):
        assert (c["mac"].lower(), c["ip"], c["value8"], c["inbps"], c["outbps"], c["total1"],
                c["total2"]) == (f"0a:00:00:00:00:{i:02x}", f"192.168.1.{100 + i}", i, 8000,
                                 8 * i, 1234, i)


def test_failed_station_query_skips_only_that_vap(ap_device, tmp_path):
    dev = ap_device
    dev.devsim("sta", "add", "mtk01", "00:11:22:33:44:66")
    dev.devsim("fail", "stainfo", "mtk00")
    sac, ap = start(dev, tmp_path)
    hb = sac.wait_heartbeats()[0]
    blocks = [(b["radio"], b["vap"], b["sta_cnt"]) for r in hb if r["kind"] == "sta"
              for b in r["vaps"]]
    assert blocks == [(0, 1, 1), (1, 0, 0), (1, 1, 0)]
    assert "mtk00 load sta failed" in ap.output()


def test_device_without_radios_sends_a_bare_head(device_factory, tmp_path):
    dev = device_factory(files={"/etc/config/orncrb.ini": CRB, "/etc/KIV.conf": "ORN_MAXRDCNT=0\n"})
    sac, ap = start(dev, tmp_path)
    hb = sac.wait_heartbeats()[0]
    rep = hb[0]
    assert rep["hdr"]["len"] == 64 and rep["radio_count"] == 0 and rep["radios"] == []
    assert not [r for r in hb if r["kind"] == "sta"]


def test_inventory_dump_masks_keys_and_reload_rebuilds(ap_device, tmp_path):
    dev = ap_device
    sac, ap = start(dev, tmp_path)
    sac.wait_heartbeats()
    dump = dev.run("ornapctl dump", check=True).stdout
    assert "wl:2" in dump
    assert "radio 0:mtk00 1 8 0xff [20]" in dump
    assert "\tvap 1:mtk01 20 \n" in dump
    assert "\tvap 0:mtk00 0 ********" in dump
    assert not any(k in dump for k in KEYS)
    # A VAP interface that went away is gone after a rebuild.
    dev.run("ip link del mtk17", check=True)
    dev.run("ornapctl reload wl", check=True)
    dump = dev.run("ornapctl dump", check=True).stdout
    assert "radio 1:mtk10 1 7 0x7f [27]" in dump
    assert "\tvap 7: 0 \n" in dump


def test_lan_address_reaches_headers_and_store(ap_device, tmp_path):
    dev = ap_device
    sac, ap = start(dev, tmp_path)
    sac.wait_heartbeats()
    dev.run("ornapctl lan add br-lan 192.168.1.10 255.255.255.0 192.168.1.1", check=True)
    dump = dev.run("ornapctl dump", check=True).stdout
    assert "eth: 0a01a8c0 00ffffff 0101a8c0 ff01a8c0" in dump
    n = len(sac.records("ap"))
    wait_for(lambda: len(sac.records("ap")) > n + 1)
    assert sac.records("ap")[-1]["hdr"]["ip"] == "192.168.1.10"
    assert any("br-lan ip changed" in m.text if hasattr(m, "text") else "br-lan ip changed"
               in str(m) for m in dev.syslog())
    # Kept in the settings store as dotted text.
    wait_for(lambda: "ip=192.168.1.10" in (dev.root / "etc/config/orncrb.ini").read_text(),
             timeout=20)
    text = (dev.root / "etc/config/orncrb.ini").read_text()
    assert "nm=255.255.255.0" in text and "gw=192.168.1.1" in text
    dev.run("ornapctl lan del br-lan", check=True)
    n = len(sac.records("ap"))
    wait_for(lambda: len(sac.records("ap")) > n + 1)
    assert sac.records("ap")[-1]["hdr"]["ip"] == "0.0.0.0"
