"""The cloud side of the controller link: the name query to the configured
resolver (dnsmasq in the LAN peer namespace, watched by tshark), the cloud
heartbeat, and reports the cloud asks for with a hello."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures", "agent_sac"))
from conftest import TIME_SCALE, wait_for  # noqa: E402
import saclib  # noqa: E402
from saclib import PEER, log_lines, rx  # noqa: E402

pytestmark = pytest.mark.skipif(not saclib.folder_built("sac"), reason="agent/sac not built")

T = 20 * TIME_SCALE
HOST = "cloud.orn.test"
CONF = f"CLOUD_HOST={HOST}\nCLOUD_DNS={PEER}\n"


def start_dnsmasq(dev, answer=PEER):
    return saclib.start_dnsmasq(dev, HOST, answer)


def start_tshark(dev):
    proc = dev.peer_spawn(
        "tshark -l -n -i lan0 -f 'udp dst port 53' -c 1 -T fields -E separator=/t "
        "-e dns.flags.response -e dns.flags.recdesired -e dns.count.queries "
        "-e dns.count.answers -e dns.qry.name -e dns.qry.type -e dns.qry.class -e _ws.malformed")
    # "Capturing on" comes before the capture does; the query the agent
    # sends at once must not fall in between.
    wait_for(lambda: "Capture started" in proc.output() or not proc.alive(), timeout=T)
    assert proc.alive(), proc.output()
    return proc


def test_name_query_is_well_formed_and_cloud_heartbeat_every_fifth(device_factory):
    dev = saclib.make_device(device_factory, conf=CONF)
    dns = start_dnsmasq(dev)
    shark = start_tshark(dev)
    saclib.start_sacsim(dev, "--role", "cloud")
    saclib.start_agent(dev, "-d 1 -p 5247 -h 1 -t 10")
    assert shark.wait(timeout=T) == 0
    fields = [line for line in shark.output().splitlines() if "\t" in line][0].split("\t")
    # a query (not a response), recursion desired, one question, A/IN, sound
    assert fields[:5] == ["0", "1", "1", "0", HOST], fields
    assert int(fields[5], 0) == 1 and int(fields[6], 0) == 1, fields
    assert fields[7] == "", fields
    wait_for(lambda: f"query[A] {HOST} from 192.168.1.1" in dns.output(), timeout=T)

    wait_for(lambda: saclib.hb_count(dev) >= 26, timeout=T)
    beats = [r for r in rx(dev, "hello")]
    hb = saclib.hb_count(dev)
    assert all(r["hdr"]["len"] == 0 and r["hdr"]["mac"] == dev.mac("eth0") for r in beats)
    # cloudhb is 1 on heartbeats 1, 6, 11, ...; the first may precede the answer
    assert (hb - 1) // 5 - 1 <= len(beats) <= (hb - 1) // 5 + 1, (hb, len(beats))
    assert "cloudip=c0a80102" in saclib.dump(dev)


@pytest.mark.parametrize("answer", ["127.0.0.1", "0.0.0.0"])
def test_unusable_cloud_address_is_not_taken(device_factory, answer):
    dev = saclib.make_device(device_factory, conf=CONF)
    dns = start_dnsmasq(dev, answer=answer)
    saclib.start_agent(dev, "-d 1 -p 5247 -h 1 -t 3")
    wait_for(lambda: dns.output().count(f"query[A] {HOST}") >= 2, timeout=T)
    assert "cloudip=00000000" in saclib.dump(dev)


def test_nothing_is_sent_without_a_configured_cloud(device_factory):
    dev = saclib.make_device(device_factory)
    shark = dev.peer_spawn("tshark -l -n -i lan0 -f 'udp port 53' -T fields -e dns.qry.name")
    wait_for(lambda: "Capturing on" in shark.output(), timeout=T)
    saclib.start_agent(dev, "-d 1 -p 5247 -h 1 -t 3")
    wait_for(lambda: saclib.hb_count(dev) >= 10, timeout=T)
    assert HOST not in shark.output() and "cloudip=00000000" in saclib.dump(dev)


@pytest.mark.skipif(not saclib.folder_built("inventory"), reason="agent/inventory not built")
def test_hello_request_mask_sends_the_ap_report_once_with_keys_masked(device_factory):
    """The cloud's copy carries '*' where the SAC's carries the key."""
    dev = saclib.make_device(device_factory, conf=CONF.replace(PEER, "192.168.1.3"),
                             crb="[sac]\nsip=192.168.1.2\n")
    dev.peer_run("ip addr add 192.168.1.3/24 dev lan0", check=True)
    dev.devsim("iface", "mtk00", "ssid=orn-2g", "authmode=7")   # WPA2-PSK: key sent
    dev.devsim("iface", "mtk10", "ssid=orn-5g", "authmode=1")
    # resolver and cloud at .3, the SAC at .2
    proc = dev.peer_spawn(
        "dnsmasq --no-daemon --no-resolv --no-hosts --bind-interfaces --pid-file= "
        f"--listen-address=192.168.1.3 --address=/{HOST}/192.168.1.3 --log-facility=-")
    wait_for(lambda: "started" in proc.output(), timeout=T)
    saclib.start_sacsim(dev, "--discovery", "ignore", "--no-broadcast")
    saclib.start_sacsim(dev, "--role", "cloud", "--no-broadcast", name="cloud",
                        listen="192.168.1.3")
    # -h 2: with -h 1 every discovery heartbeat broadcasts and the address is never used
    saclib.start_agent(dev, "-d 1 -p 5247 -h 2 -t 10")
    wait_for(lambda: rx(dev, "ap"), timeout=T)
    wait_for(lambda: rx(dev, "hello", name="cloud"), timeout=T)
    assert not rx(dev, "ap", name="cloud")
    saclib.sacsim_send(dev, "hello 1 1", name="cloud")
    wait_for(lambda: rx(dev, "ap", name="cloud"), timeout=T)
    n = saclib.hb_count(dev)
    wait_for(lambda: saclib.hb_count(dev) >= n + 6, timeout=T)
    cloud_ap = rx(dev, "ap", name="cloud")
    assert len(cloud_ap) == 1
    assert "cloudevnt=0," in saclib.dump(dev)
    sac_ap = rx(dev, "ap")[-1]
    keys_sac = [v["key"] for r in sac_ap["radios"] for v in r["vaps"] if v["key"]]
    keys_cloud = [v["key"] for r in cloud_ap[0]["radios"] for v in r["vaps"] if v["key"]]
    assert keys_sac and all(set(k) != {"*"} for k in keys_sac)
    assert keys_cloud == ["*" * len(k) for k in keys_sac]
    assert cloud_ap[0]["errors"] == []
