"""The SAC client against sacsim in the LAN peer namespace: discovery,
join, simple discovery, loss of the SAC and the datagrams it refuses."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures", "agent_sac"))
from conftest import TIME_SCALE, wait_for  # noqa: E402
import saclib  # noqa: E402
from saclib import PEER, PORT, log_lines, rx  # noqa: E402

pytestmark = pytest.mark.skipif(not saclib.folder_built("sac"), reason="agent/sac not built")

T = 20 * TIME_SCALE


@pytest.mark.parametrize("auto", [0, 1])
def test_broadcast_on_heartbeats_1_hbprd_plus_1_and_2hbprd_plus_1_only(device_factory, auto):
    """Without `auto` only the first three discovery periods broadcast."""
    dev = saclib.make_device(device_factory, crb=f"[sac]\nauto={auto}\n")
    saclib.start_sacsim(dev, "--discovery", "ignore")
    saclib.start_agent(dev, "-d 1 -p 5247 -h 2 -t 3")
    # 12 heartbeats: broadcasts on 1, 3, 5 (and with auto also 7, 9, 11).
    wait_for(lambda: len(log_lines(dev, "sac lost")) >= 12, timeout=T)
    lost = len(log_lines(dev, "sac lost"))
    sent = log_lines(dev, "broadcast to discovery SAC")
    if auto:
        assert len(sent) >= 6, (lost, sent)
    else:
        assert len(sent) == 3, (lost, sent)
    assert sent[0] == "broadcast to discovery SAC ff01a8c0 36"
    # the datagrams of the broadcasts logged so far (with auto, later
    # heartbeats go on sending more)
    def received():
        r = rx(dev, "disreq")
        return len(r) >= len(sent) and r
    reqs = wait_for(received, timeout=T)
    if not auto:
        assert len(reqs) == len(sent)
    reqs = reqs[:len(sent)]
    assert all(r["errors"] == [] and r["localip"] == "192.168.1.1" and r["n"] == 0 for r in reqs)


def test_discovery_join_run_with_verification_string(device_factory):
    dev = saclib.make_device(device_factory, crb="[sac]\nsvd=abc\n")
    saclib.start_sacsim(dev, "--verify", "abc")
    saclib.start_agent(dev)
    wait_for(lambda: log_lines(dev, "sac 201a8c0 ready to run"), timeout=T)
    logs = log_lines(dev)
    assert "discover sac ip 201a8c0 to join" in logs
    assert "join to SAC 201a8c0 40" in logs  # 24 + 12 + "abc\0"
    join = rx(dev, "joinreq")[0]
    assert join["verify"] == "abc" and join["n"] == 4 and join["sacip"] == PEER
    assert rx(dev, "disreq")[0]["verify"] == "abc"
    assert saclib.state(dev) == "RUN"


def test_refused_join_returns_to_discovery(device_factory):
    dev = saclib.make_device(device_factory, crb="[sac]\nsvd=abc\n")
    saclib.start_sacsim(dev, "--verify", "abc", "--join", "refuse")
    saclib.start_agent(dev)
    wait_for(lambda: log_lines(dev, "join sac 201a8c0 failed, begin to discovery"), timeout=T)
    assert not log_lines(dev, "sac 201a8c0 ready to run")


def test_response_with_another_verification_string_is_not_joined(device_factory):
    dev = saclib.make_device(device_factory, crb="[sac]\nsvd=abc\n")
    saclib.start_sacsim(dev, "--verify", "xyz")
    saclib.start_agent(dev)
    wait_for(lambda: len(rx(dev, "disreq")) >= 3, timeout=T)
    wait_for(lambda: len(log_lines(dev, "sac lost")) >= 8, timeout=T)
    assert not log_lines(dev, "discover sac ip")
    assert rx(dev, "joinreq") == []


def test_configured_address_runs_at_once_without_exchange(device_factory):
    dev = saclib.make_device(device_factory, crb="[sac]\nsip=192.168.1.2\n")
    saclib.start_sacsim(dev, "--discovery", "ignore")
    saclib.start_agent(dev)
    wait_for(lambda: log_lines(dev, "discovery sac domain"), timeout=T)
    assert log_lines(dev, "discovery sac domain")[0] == \
        "discovery sac domain  201a8c0, local 101a8c0, 3"
    assert saclib.state(dev) == "RUN"
    assert rx(dev, "joinreq") == []


def test_domain_resolved_through_the_system_resolver(device_factory):
    dev = saclib.make_device(device_factory, crb="[sac]\nsdm=sac.orn.test\n",
                             files={"/etc/hosts": "127.0.0.1 localhost\n192.168.1.2 sac.orn.test\n"})
    saclib.start_sacsim(dev, "--discovery", "ignore")
    saclib.start_agent(dev)
    wait_for(lambda: log_lines(dev, "discovery sac domain"), timeout=T)
    assert log_lines(dev, "discovery sac domain")[0] == \
        "discovery sac domain sac.orn.test 201a8c0, local 101a8c0, 3"


@pytest.mark.parametrize("verify", ["", "abc"])
def test_hello_from_unknown_sender_adopts_it_unless_a_string_is_set(device_factory, verify):
    """A forged hello does not bypass the verification string."""
    crb = f"[sac]\nsvd={verify}\n" if verify else ""
    dev = saclib.make_device(device_factory, crb=crb)
    saclib.start_sacsim(dev, "--discovery", "hello", "--join", "ignore")
    saclib.start_agent(dev)
    wait_for(lambda: len(rx(dev, "disreq")) >= 2 or log_lines(dev, "simple discovery"), timeout=T)
    if not verify:
        wait_for(lambda: saclib.state(dev) == "RUN", timeout=T)
        assert log_lines(dev, "simple discovery sac ip 201a8c0")
    else:
        wait_for(lambda: len(log_lines(dev, "sac lost")) >= 4, timeout=T)
        assert not log_lines(dev, "simple discovery")
        assert saclib.state(dev) != "RUN"


def test_silent_sac_is_lost_after_to_heartbeats_and_socket_recreated(device_factory):
    dev = saclib.make_device(device_factory, crb="[sac]\nauto=1\n")
    saclib.start_sacsim(dev, "--discovery", "hello", "--reply", "none")
    saclib.start_agent(dev, "-d 1 -p 5247 -h 2 -t 3")
    wait_for(lambda: log_lines(dev, "simple discovery"), timeout=T)
    # Once adopted, the SAC stays silent; 3 heartbeats later it is lost.
    wait_for(lambda: log_lines(dev, "sac lost 2 201a8c0"), timeout=T)
    wait_for(lambda: len({r["src"] for r in rx(dev, "disreq")}) >= 2, timeout=T)
    ports = [r["src"] for r in rx(dev, "disreq")]
    assert ports[0] != ports[-1], "the SAC socket was not re-created"


def test_datagrams_from_wrong_port_or_address_are_dropped(device_factory):
    dev = saclib.make_device(device_factory, crb="[sac]\nsip=192.168.1.2\n")
    saclib.start_sacsim(dev, "--discovery", "ignore")
    # the silent SAC is not lost before the frames below are sent and checked
    saclib.start_agent(dev, "-d 1 -p 5247 -h 2 -t %d" % (30 * TIME_SCALE))
    wait_for(lambda: saclib.state(dev) == "RUN", timeout=T)
    wait_for(lambda: rx(dev, "disreq"), timeout=T)
    ap_port = int(rx(dev, "disreq")[-1]["src"].split(":")[1])
    mac = dev.mac("eth0")
    dev.peer_run("ip addr add 192.168.1.3/24 dev lan0", check=True)
    frame = saclib.hello_frame(mac)
    saclib.send_udp(dev, PEER, 5248, ap_port, frame)
    saclib.send_udp(dev, "192.168.1.3", PORT, ap_port, frame)
    wait_for(lambda: log_lines(dev, "wrong peer ip"), timeout=T)
    assert log_lines(dev, "wrong peer port") == [f"wrong peer port recv[{len(frame)}]:5247:5248"]
    assert log_lines(dev, "wrong peer ip") == [f"wrong peer ip recv[{len(frame)}]:301a8c0:201a8c0"]
    assert saclib.state(dev) == "RUN"


@pytest.mark.parametrize("advertise", ["192.168.1.7", "127.0.0.1", "192.168.1.255", "224.0.0.1"])
def test_discovery_response_naming_another_address_is_dropped(device_factory, advertise):
    dev = saclib.make_device(device_factory)
    saclib.start_sacsim(dev, "--advertise", advertise)
    saclib.start_agent(dev)
    wait_for(lambda: log_lines(dev, "wrong peer ip"), timeout=T)
    assert not log_lines(dev, "discover sac ip")
    assert rx(dev, "joinreq") == []


def test_unparsable_stored_sac_address_counts_as_absent(device_factory):
    """A broken "sip" text never becomes 255.255.255.255."""
    dev = saclib.make_device(device_factory, crb="[sac]\nsip=not.an.address\n")
    saclib.start_sacsim(dev, "--discovery", "ignore")
    saclib.start_agent(dev)
    wait_for(lambda: len(log_lines(dev, "sac lost")) >= 6, timeout=T)
    assert all(m.split()[3] == "0" for m in log_lines(dev, "sac lost"))
    assert not log_lines(dev, "discovery sac domain")
    assert saclib.state(dev) == "DISCOVERY"
