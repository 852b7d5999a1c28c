"""ornapd's SD-WAN reports to the controller (types 11 and 12): the netifs of
UCI "network" with the status the simulated /dev/sdwan holds, decoded by
sacsim."""
import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "fixtures", "agent"))
from conftest import json_lines, needs_devsim, wait_for  # noqa: E402
import agentlib  # noqa: E402

pytestmark = [
    needs_devsim,
    pytest.mark.skipif(not (agentlib.folder_built("sac") and agentlib.folder_built("inventory")),
                       reason="the SD-WAN reports need the controller client and the inventory"),
]

FIX = os.path.join(HERE, "fixtures", "agent_sdwan")
SDWANCTL = os.path.join(FIX, "sdwanctl.py")
CRB = "/etc/config/orncrb.ini"
# a stored controller address and LAN address: the client goes straight to RUN
CRB_TEXT = "[sac]\nsip=192.168.1.2\n[lan]\nip=192.168.1.1\nnm=255.255.255.0\n"
ARGS = "-d 1 -p 5247 -h 1 -t 5"


def fixture_text(name):
    with open(os.path.join(FIX, name)) as f:
        return f.read()


NETIFS = fixture_text("network-netifs")


def records(path, kind):
    return [r for r in json_lines(path) if r.get("kind") == kind]


def sdwanctl(device, *args):
    device.run(["/usr/bin/python3", SDWANCTL, *map(str, args)], check=True)


def setup_tunnels(device):
    """Netifs 0 and 2 on eth1 as ornmng would add them, with live status."""
    sdwanctl(device, "net", "eth1")
    sdwanctl(device, "netif", "eth1", 0, "encrypt=1", "mtu=1400", "peerip=10.1.2.3",
             "peerport=9000", "domain=vpn.orn.test", "user=ap1", "pass=secret")
    sdwanctl(device, "netif", "eth1", 2, "peerip=198.51.100.7", "peerport=9100", "user=ap3",
             "pass=pw3")
    device.devsim("sdwan", "netif", "eth1", 0, "state=DATA", "peer_ip=10.1.2.3",
                  "my_ip=10.200.0.2", "peer_port=9000", "my_port=60001", "mtu=1400",
                  "rxbytes=123456", "txbytes=654321")
    device.devsim("sdwan", "netif", "eth1", 2, "state=AUTH", "peer_ip=198.51.100.7",
                  "txbytes=7")


def run_agent(device_factory, tmp_path, network, tunnels=True):
    device = device_factory(files={CRB: CRB_TEXT, "/etc/config/network": network})
    js = str(tmp_path / "sac.json")
    device.peer_spawn(f"sacsim --listen 192.168.1.2 --port 5247 --json {js}")
    wait_for(lambda: records(js, "start"))
    if tunnels:
        setup_tunnels(device)
    proc = agentlib.start(device, args=ARGS)
    return device, proc, js


def first(js, kind, timeout=15):
    return wait_for(lambda: records(js, kind), timeout=timeout)[0]


def test_configured_netifs_are_reported_with_their_status(device_factory, tmp_path):
    device, proc, js = run_agent(device_factory, tmp_path, NETIFS)
    rec = first(js, "sdwnetif")
    assert rec["errors"] == []
    assert rec["count"] == 2
    n0, n2 = rec["netifs"]
    assert {k: n0[k] for k in ("netifidx", "encrypt", "state_name", "backup", "rule", "auto",
                               "mtu", "peer_port", "my_port", "peer_ip", "my_ip",
                               "rxbytes", "txbytes", "username", "password",
                               "peer_domain")} == {
        "netifidx": 0, "encrypt": 1, "state_name": "DATA", "backup": 0x0A, "rule": 1,
        "auto": 5, "mtu": 1400, "peer_port": 9000, "my_port": 60001,
        "peer_ip": "10.1.2.3", "my_ip": "10.200.0.2", "rxbytes": 123456, "txbytes": 654321,
        "username": "ap1", "password": "secret", "peer_domain": "vpn.orn.test"}
    assert (n0["username_len"], n0["password_len"], n0["peer_domain_len"]) == (4, 7, 13)
    # eth0.2 is wired, mtk01 radio '0' VAP '1'
    assert [s["hex"] for s in n0["srcif"]] == ["00000000", "01303100"]
    # the third route is empty (its address item had no '/'): the list ends there
    assert [(r["snet"], r["smask"], r["dnet"], r["dmask"], r["proto"], r["sport"], r["dport"])
            for r in n0["routes"]] == [
        ("10.0.0.0", 8, "0.0.0.0", 0, 1, 80, 8080),
        ("192.168.1.0", 24, "172.16.0.0", 12, 2, 443, 53)]

    assert (n2["netifidx"], n2["state_name"], n2["rule"], n2["auto"], n2["backup"]) == \
        (2, "AUTH", 0, 1, 0)
    assert (n2["peer_ip"], n2["txbytes"], n2["username"], n2["password"]) == \
        ("198.51.100.7", 7, "ap3", "pw3")
    # "br" ends the source list after mtk12
    assert [s["hex"] for s in n2["srcif"]] == ["01313200"]
    assert n2["routes"] == []
    out = proc.output()
    assert "sdwan eth1 netif 1 is closed" not in out
    assert "sdwan none netif 1 is closed" in out
    assert "sdwan none netif 3 is closed" in out
    assert "secret" not in out


def test_status_is_asked_only_for_configured_netifs(device_factory, tmp_path):
    device, proc, js = run_agent(device_factory, tmp_path, NETIFS)
    wait_for(lambda: records(js, "sdwnetif"))
    # the raw block: count byte, then the head; offset 16 holds the server address
    sent = [line for line in device.sim_log() if "SDWAN_NETIF_STATUS" in line]
    assert "/dev/sdwan SDWAN_NETIF_STATUS ifname=eth1 ifidx=0" in sent
    assert "/dev/sdwan SDWAN_NETIF_STATUS ifname=eth1 ifidx=2" in sent
    assert not any("ifidx=1" in s or "ifidx=3" in s for s in sent)
    assert "svrip=50462986" in proc.output()  # 3.2.1.10 read as a number


def test_failing_status_query_ends_the_payload(device_factory, tmp_path):
    device = device_factory(files={CRB: CRB_TEXT, "/etc/config/network": NETIFS})
    js = str(tmp_path / "sac.json")
    device.peer_spawn(f"sacsim --listen 192.168.1.2 --port 5247 --json {js}")
    setup_tunnels(device)
    device.devsim("fail", "SDWAN_NETIF_STATUS")
    proc = agentlib.start(device, args=ARGS)
    rec = first(js, "sdwnetif")
    assert (rec["hdr"]["len"], rec["count"], rec["errors"]) == (1, 0, [])
    out = proc.output()
    assert "wandev eth1 read netif 0 is error" in out
    assert "wandev eth1 read netif 0 failed!" in out
    # netif 2 is never asked once netif 0 failed
    asked = [line for line in device.sim_log() if "SDWAN_NETIF_STATUS" in line]
    assert asked and not any("ifidx=2" in line for line in asked)


def test_netif_unknown_to_the_module_reads_as_free(device_factory, tmp_path):
    device, proc, js = run_agent(device_factory, tmp_path, NETIFS, tunnels=False)
    rec = first(js, "sdwnetif")
    assert rec["count"] == 2
    for n, idx in zip(rec["netifs"], (0, 2)):
        assert (n["netifidx"], n["state"], n["peer_ip"], n["my_port"], n["username"],
                n["password"], n["peer_domain"]) == (idx, 0, "0.0.0.0", 0, "", "", "")
    assert "sdwan netif usr or pass not set!" in proc.output()


def test_network_without_sdwan_sections_sends_an_empty_report(device_factory, tmp_path):
    network = NETIFS.split("config sdwan-netif")[0]
    device, proc, js = run_agent(device_factory, tmp_path, network, tunnels=False)
    rec = first(js, "sdwnetif")
    assert (rec["hdr"]["len"], rec["count"]) == (1, 0)
    # no access list section: count 0, nothing to send
    wait_for(lambda: len(records(js, "sdwnetif")) >= 3)
    assert records(js, "sdwacl") == []


def test_unreadable_network_loses_both_reports(device_factory, tmp_path):
    device, proc, js = run_agent(device_factory, tmp_path, "config sdwan-netif 'x\n",
                                 tunnels=False)
    wait_for(lambda: len(records(js, "ethclnt")) >= 3)
    assert records(js, "sdwnetif") == []
    assert records(js, "sdwacl") == []
    logs = device.syslog()
    assert any("sac msg sdwan netif lost" in m for m in logs)
    assert any("sac msg sdwan acl lost" in m for m in logs)


@pytest.mark.parametrize("cnt,maclist,want", [
    (3, "AA:BB:CC:DD:EE:01 AA-BB-CC-DD-EE-02", ["aa:bb:cc:dd:ee:01", "aa:bb:cc:dd:ee:02"]),
    (20, "AA:BB:CC:DD:EE:01 AA-BB-CC-DD-EE-02", []),
    (1, "AA:BB:CC:DD:EE:01 AA-BB-CC-DD-EE-02", ["aa:bb:cc:dd:ee:01"]),
    # a seven-group MAC is skipped in its place: the list stops at its empty entry
    (3, "AA:BB:CC:DD:EE:01 AA:BB:CC:DD:EE:02:03 AA-BB-CC-DD-EE-04", ["aa:bb:cc:dd:ee:01"]),
    # a group of three digits keeps its last two, and the list goes on
    (3, "AA:BB:CC:DD:EE:1AB AA-BB-CC-DD-EE-02", ["aa:bb:cc:dd:ee:ab", "aa:bb:cc:dd:ee:02"]),
])
def test_access_list_report(device_factory, tmp_path, cnt, maclist, want):
    network = (NETIFS.split("config sdwan-acl")[0] +
               f"config sdwan-acl 'acl'\n\toption mode 'allow'\n\toption cnt '{cnt}'\n"
               f"\toption maclist '{maclist}'\n")
    device, proc, js = run_agent(device_factory, tmp_path, network, tunnels=False)
    rec = first(js, "sdwacl")
    assert rec["errors"] == []
    assert (rec["mode"], rec["cnt"], rec["hdr"]["len"]) == (1, cnt, 4 + 6 * len(want))
    assert [m.lower() for m in rec["maclist"]] == want


def test_access_list_with_count_0_sends_nothing(device_factory, tmp_path):
    network = (NETIFS.split("config sdwan-acl")[0] +
               "config sdwan-acl 'acl'\n\toption mode 'deny'\n\toption cnt '0'\n"
               "\toption maclist 'AA:BB:CC:DD:EE:01'\n")
    device, proc, js = run_agent(device_factory, tmp_path, network, tunnels=False)
    wait_for(lambda: len(records(js, "sdwnetif")) >= 3)
    assert records(js, "sdwacl") == []


def test_reload_reads_the_changed_configuration(device_factory, tmp_path):
    device, proc, js = run_agent(device_factory, tmp_path, NETIFS)
    assert first(js, "sdwnetif")["count"] == 2
    with open(device.root / "etc/config/network", "w") as f:
        f.write(NETIFS.replace("config sdwan-netif 'ulok2'", "config sdwan-netif-off 'ulok2'"))
    agentlib.raw(device, agentlib.request(9))
    wait_for(lambda: records(js, "sdwnetif")[-1]["count"] == 1)
    assert records(js, "sdwnetif")[-1]["netifs"][0]["netifidx"] == 0
