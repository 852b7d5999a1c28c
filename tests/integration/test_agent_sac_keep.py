"""The SAC client keeps its controller: every loss is followed by a new
discovery, only the controller asked may answer a join, the cloud's requests
never silence its heartbeat, and the cloud host and hello mask are taken as
written. Against sacsim (and dnsmasq) in the LAN peer namespace."""
import os
import socket
import struct
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures", "agent_sac"))
from conftest import TIME_SCALE, wait_for  # noqa: E402
import saclib  # noqa: E402
from saclib import PEER, PORT, log_lines, rx  # noqa: E402

pytestmark = pytest.mark.skipif(not saclib.folder_built("sac"), reason="agent/sac not built")

T = 30 * TIME_SCALE
OTHER = "192.168.1.3"
HOST = "cloud.orn.test"


def resp_frame(mac, mtype, status, verify="", sacip="0.0.0.0", src_ip=PEER):
    """A discovery (7) or join (9) response as a controller sends it."""
    vd = verify.encode() + b"\0" if verify else b""
    payload = (struct.pack(">H", status) + struct.pack("<H", len(vd))
               + socket.inet_aton(sacip)[::-1] + b"\0" * 4 + vd)
    hdr = (b"APHB" + socket.inet_aton(src_ip) + b"\0" * 4 + struct.pack("<H", 0)
           + struct.pack(">H", len(payload)) + bytes([mtype, 0x13])
           + bytes.fromhex(mac.replace(":", "")))
    return hdr + payload


def dump_value(dev, key):
    for line in saclib.dump(dev).splitlines():
        for field in line.split(","):
            if field.startswith(key + "="):
                return field.split("=", 1)[1]
    return None


@pytest.mark.parametrize("verify", ["", "abc"])
def test_every_loss_of_the_controller_is_followed_by_a_rejoin(device_factory, verify):
    """sacsim answers discovery and join but no report, so the agent loses it
    `-t` heartbeats after every join: five losses in a row, each answered by
    the loss's first broadcast; then, with discovery ignored, one more loss
    gets three broadcasts and no more."""
    dev = saclib.make_device(device_factory, crb=f"[sac]\nsvd={verify}\n" if verify else "")
    saclib.start_sacsim(dev, "--reply", "none", *(["--verify", verify] if verify else []))
    saclib.start_agent(dev, "-d 1 -p 5247 -h 2 -t 2")
    ready = "sac 201a8c0 ready to run"
    wait_for(lambda: len(log_lines(dev, ready)) >= 6, timeout=3 * T)
    lost = [m for m in log_lines(dev, "sac lost") if " 201a8c0 " in m]
    assert len(lost) >= 5, lost
    assert len(rx(dev, "joinreq")) >= 6

    saclib.sacsim_send(dev, "policy discovery=ignore")
    n = len(log_lines(dev, "sac lost"))
    # the last loss, then more than 2 * hbprd + 1 discovery heartbeats
    wait_for(lambda: len(log_lines(dev, "sac lost")) >= n + 14, timeout=T)
    logs = log_lines(dev)
    last = max(i for i, m in enumerate(logs) if m.startswith("sac lost") and " 201a8c0 " in m)
    sent = [m for m in logs[last:] if m.startswith("broadcast to discovery SAC")]
    assert len(sent) == 3, logs[last:]


@pytest.mark.parametrize("status,outcome", [(1, "sac 201a8c0 ready to run"),
                                            (0, "join sac 201a8c0 failed, begin to discovery")])
def test_only_the_controller_asked_may_answer_the_join(device_factory, status, outcome):
    """A join response or refusal from another LAN host is dropped; the same
    bytes from the controller count."""
    dev = saclib.make_device(device_factory, crb="[sac]\nsvd=abc\n")
    saclib.start_sacsim(dev, "--verify", "abc", "--join", "ignore")
    saclib.start_agent(dev, "-d 1 -p 5247 -h 2 -t 100")
    wait_for(lambda: rx(dev, "joinreq"), timeout=T)
    ap_port = int(rx(dev, "joinreq")[-1]["src"].split(":")[1])
    dev.peer_run(f"ip addr add {OTHER}/24 dev lan0", check=True)
    frame = resp_frame(dev.mac("eth0"), 9, status, "abc", src_ip=OTHER)
    saclib.send_udp(dev, OTHER, PORT, ap_port, frame)
    wait_for(lambda: log_lines(dev, "wrong peer ip"), timeout=T)
    assert log_lines(dev, "wrong peer ip") == [f"wrong peer ip recv[{len(frame)}]:301a8c0:201a8c0"]
    assert not log_lines(dev, outcome)
    assert saclib.state(dev) == "JOIN"
    saclib.sacsim_send(dev, "raw " + resp_frame(dev.mac("eth0"), 9, status, "abc").hex())
    wait_for(lambda: log_lines(dev, outcome), timeout=T)


def test_own_address_is_refused_as_the_controller(device_factory):
    """A discovery response from the agent's own address naming that address
    does not make the agent its own controller."""
    dev = saclib.make_device(device_factory)
    saclib.start_sacsim(dev, "--discovery", "ignore")
    # real time: the socket is made anew every heartbeat while no SAC is known
    saclib.start_agent(dev, "-d 1 -p 5247 -h 4 -t 3", faketime=None)
    wait_for(lambda: rx(dev, "disreq"), timeout=T)
    ap_port = int(rx(dev, "disreq")[-1]["src"].split(":")[1])
    frame = resp_frame(dev.mac("eth0"), 7, 1, sacip=saclib.AP, src_ip=saclib.AP)
    code = ("import socket;s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);"
            f"s.bind(({saclib.AP!r},{PORT}));"
            f"s.sendto(bytes.fromhex({frame.hex()!r}),({saclib.AP!r},{ap_port}))")
    assert dev.run(["/usr/bin/python3", "-c", code]).returncode == 0
    wait_for(lambda: log_lines(dev, "wrong peer ip"), timeout=T)
    assert log_lines(dev, "wrong peer ip")[0] == f"wrong peer ip recv[{len(frame)}]:101a8c0:101a8c0"
    assert not log_lines(dev, "discover sac ip")
    assert saclib.state(dev) == "DISCOVERY"


def cloud_device(device_factory):
    """An agent in RUN with the SAC at .2, and the cloud (sacsim in the cloud
    role) and its resolver at .3."""
    dev = saclib.make_device(device_factory, conf=f"CLOUD_HOST={HOST}\nCLOUD_DNS={OTHER}\n",
                             crb="[sac]\nsip=192.168.1.2\n")
    dev.devsim("iface", "mtk00", "ssid=orn-2g", "authmode=7")
    dev.peer_run(f"ip addr add {OTHER}/24 dev lan0", check=True)
    saclib.start_dnsmasq(dev, HOST, OTHER, listen=OTHER)
    saclib.start_sacsim(dev, "--discovery", "ignore", "--no-broadcast")
    saclib.start_sacsim(dev, "--role", "cloud", "--no-broadcast", name="cloud", listen=OTHER)
    saclib.start_agent(dev, "-d 1 -p 5247 -h 2 -t 10")
    wait_for(lambda: rx(dev, "hello", name="cloud"), timeout=T)
    return dev


def test_a_request_for_a_report_the_device_cannot_build_does_not_silence_the_cloud(device_factory):
    """Mask 17 asks for the access point report and the access list; the
    device has no access list: the report goes once, the access list's bit
    is done as if sent (logged once), and the cloud heartbeat goes on."""
    dev = cloud_device(device_factory)
    saclib.sacsim_send(dev, "mark asked", "hello 17 1", name="cloud")
    hb = saclib.hb_count(dev)
    wait_for(lambda: saclib.hb_count(dev) >= hb + 30, timeout=2 * T)
    recs = saclib.records(dev, name="cloud")
    mark = next(i for i, r in enumerate(recs) if r["kind"] == "mark")
    after = [r for r in recs[mark:] if r.get("dir") == "rx"]
    assert [r["kind"] for r in after].count("ap") == 1
    assert not [r for r in after if r["kind"] == "sdwacl"]
    beats = [r for r in after if r["kind"] == "hello"]
    assert len(beats) >= 4, [r["kind"] for r in after]
    assert log_lines(dev, "cloud request") == ["cloud request sdwacl has nothing to send"]
    assert dump_value(dev, "cloudevnt") == "0"


def test_a_cloud_host_name_ending_with_a_dot_is_looked_up(device_factory):
    dev = saclib.make_device(device_factory, conf=f"CLOUD_HOST={HOST}.\nCLOUD_DNS={PEER}\n")
    dns = saclib.start_dnsmasq(dev, HOST, PEER)
    saclib.start_agent(dev, "-d 1 -p 5247 -h 1 -t 10")
    wait_for(lambda: f"query[A] {HOST} from 192.168.1.1" in dns.output(), timeout=T)
    wait_for(lambda: dump_value(dev, "cloudip") == "c0a80102", timeout=T)
    assert f"cloud domain={HOST}." in saclib.dump(dev)


def test_a_hello_outside_run_sets_the_request_mask_but_is_not_adopted(device_factory):
    """With a verification string, a hello while joining is not a way into
    RUN, yet its request mask and frequency are taken."""
    dev = saclib.make_device(device_factory, crb="[sac]\nsvd=abc\n")
    saclib.start_sacsim(dev, "--verify", "abc", "--join", "ignore")
    saclib.start_agent(dev, "-d 1 -p 5247 -h 2 -t 100")
    wait_for(lambda: rx(dev, "joinreq"), timeout=T)
    saclib.sacsim_send(dev, "hello 5 3")
    wait_for(lambda: dump_value(dev, "cloudevnt") == "5", timeout=T)
    assert dump_value(dev, "cloudfreq") == "3"
    assert saclib.state(dev) == "JOIN"
    assert not log_lines(dev, "simple discovery")
