"""Module sdwan of the real ornmng against the simulated /dev/sdwan: the
records of the net and netif commands, the argument checks that keep a
request from the device, and the status lines."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures",
                                "mng_forwarding"))
from fwdhelp import Fwd  # noqa: E402

ADDIF = "op=addif ifname=eth1 ifidx=0 peerip=10.0.0.1 peerport=9000 user=u pass=p mtu=1400"
ADDIF_REC = ("SDWAN_NETIF_ADD ifname=eth1 ifidx=0 encrypt=0 mtu=1400 peerip=10.0.0.1 "
             "peerip6=:: peerport=9000 domain= user=u pass=******** passlen=1")


@pytest.fixture
def fwd(device):
    return Fwd(device, mask="7")


def set_(fwd, args):
    return fwd.kiv("sdwan set " + args).returncode


@pytest.mark.parametrize("extra", ["", " dns=10.0.0.53", " dns=10.0.0.53 peerdomain=vpn.example.com"])
def test_addif_sends_the_address_not_the_domain(fwd, extra):
    assert set_(fwd, ADDIF + extra) == 0
    assert fwd.sdwan() == [ADDIF_REC]


def test_addif_with_a_domain(fwd):
    assert set_(fwd, "op=addif ifname=eth1 ifidx=2 dns=10.0.0.53 peerdomain=vpn.example.com "
                "peerport=4500 user=ap1 pass=secret mtu=1380 encrypt=9") == 0
    assert fwd.sdwan() == ["SDWAN_NETIF_ADD ifname=eth1 ifidx=2 encrypt=1 mtu=1380 "
                           "peerip=0.0.0.0 peerip6=:: peerport=4500 domain=vpn.example.com "
                           "user=ap1 pass=******** passlen=6"]


def test_net_commands(fwd):
    assert set_(fwd, "op=addnet ifname=eth1 l3=1 wanip=10.0.0.2 wangw=10.0.0.254 "
                "dns=10.0.0.53") == 0
    assert set_(fwd, "op=setnet ifname=eth1 wanip=10.0.0.3") == 0
    assert set_(fwd, "op=delif ifname=eth1 ifidx=1") == 0
    assert set_(fwd, "op=delnet ifname=eth1") == 0
    assert fwd.sdwan() == [
        "SDWAN_NET_ADD ifname=eth1 l3=1 wanip=10.0.0.2 wangw=10.0.0.254 dns=10.0.0.53 "
        "wanip6=:: wangw6=:: dns6=::",
        # nothing of the earlier request is kept
        "SDWAN_NET_SET ifname=eth1 l3=0 wanip=10.0.0.3 wangw=0.0.0.0 dns=0.0.0.0 "
        "wanip6=:: wangw6=:: dns6=::",
        "SDWAN_NETIF_RMV ifname=eth1 ifidx=1",
        "SDWAN_NET_RMV ifname=eth1"]


NETIF_CHECKS = [
    ("ifname=", "sdwan netif wanname is error!"),
    ("ifname=eth1234567890abc", "sdwan netif wanname is error!"),
    ("ifidx=-1", "sdwan netif idx is error!"),
    ("user=", None),	# an empty user is the kernel's to refuse
    ("user=" + "u" * 32, "sdwan netif usrname is error!"),
    ("pass=" + "p" * 32, "sdwan netif passwd is error!"),
    ("peerport=0", "sdwan netif svrport is error!"),
    ("mtu=0", "sdwan netif mtu is error!"),
    ("peerip=0.0.0.0", "sdwan netif svr addr is error!"),
    ("peerip=0.0.0.0 peerdomain=vpn.example.com", "sdwan net dns is error!"),
    ("peerip=0.0.0.0 dns=10.0.0.53 peerdomain=" + "d" * 64, "sdwan netif svr domain is error!"),
]


@pytest.mark.parametrize("op", ["addif", "setif"])
@pytest.mark.parametrize("change,line", NETIF_CHECKS)
def test_netif_argument_checks(fwd, op, change, line):
    args = dict(kv.split("=", 1) for kv in ADDIF.split())
    args["op"] = op
    for kv in change.split():
        k, v = kv.split("=", 1)
        args[k] = v
    code = set_(fwd, " ".join("%s=%s" % kv for kv in args.items()))
    if line is None:
        assert code == 0 and len(fwd.sdwan()) == 1
        return
    assert code == 1
    assert fwd.sdwan() == []
    out = fwd.output()
    assert "<netif_op_init - " in out and line in out
    assert "load sdwan config error:1" in out


@pytest.mark.parametrize("args", [
    "op=addif ifname=eth1 peerip=10.0.0.1 peerport=9000 pass=p mtu=1400",	# no user
    "op=addif ifname=eth1 peerip=10.0.0.1 peerport=9000 user=u mtu=1400",	# no pass
    "op=addnet",
    "op=addnet ifname=eth1234567890abc",
    "op=delnet",
    "op=delif ifname=eth1 ifidx=-2",
    "op=net ifname=eth1",
    "op=netif ifname=eth1",
    "op=bogus ifname=eth1",
    "ifname=eth1",
])
def test_refused_requests_reach_no_device(fwd, args):
    assert set_(fwd, args) == 1
    assert fwd.sdwan() == []


@pytest.mark.parametrize("args", [
    ADDIF.replace("peerip=10.0.0.1", "peerip=10.0.0.x"),
    ADDIF.replace("peerip=10.0.0.1", "peerip=vpn.example.com"),
    ADDIF + " dns=300.1.1.1",
    "op=addnet ifname=eth1 wanip=10.0.0.2 wangw=gateway",
    "op=setnet ifname=eth1 wanip=",
])
def test_an_address_that_does_not_parse_is_refused(fwd, args):
    assert set_(fwd, args) == 1
    assert fwd.sdwan() == []	# never sent as 255.255.255.255
    assert "address is error!" in fwd.output()


@pytest.mark.parametrize("fault,args,code", [
    ("SDWAN_NETIF_ADD", ADDIF, 19),
    ("SDWAN_NETIF_RMV", "op=delif ifname=eth1 ifidx=0", 20),
    ("SDWAN_NETIF_SET", ADDIF.replace("addif", "setif"), 21),
    ("SDWAN_NET_ADD", "op=addnet ifname=eth1", 24),
    ("SDWAN_NET_RMV", "op=delnet ifname=eth1", 25),
    ("SDWAN_NET_SET", "op=setnet ifname=eth1", 26),
])
def test_failed_device_calls_give_their_result(fwd, fault, args, code):
    fwd.device.devsim("fail", fault)
    assert set_(fwd, args) == code
    assert "load sdwan config error:%d" % code in fwd.output()


def test_a_command_the_kernel_refuses_is_still_success(fwd):
    # no net for eth1 yet: the module refuses it in its log only
    assert set_(fwd, ADDIF) == 0


def test_show_net(fwd):
    set_(fwd, "op=addnet ifname=eth1 l3=1 wanip=10.0.0.2 wangw=10.0.0.254 dns=10.0.0.53")
    fwd.device.devsim("sdwan", "net", "eth1", "ipid=7", "gatewaymac=00:11:22:33:44:55",
                      "rxpkts=5", "txpkts=6", "skbholds=2")
    assert fwd.ok("sdwan show op=net ifname=eth1").splitlines() == [
        "wandev=eth1", "l3=1", "ip=10.0.0.2", "nexthop=10.0.0.254", "dns=10.0.0.53", "ipid=7",
        "gatewaymac=00:11:22:33:44:55", "gatewayvalid=1", "ifcnt=0", "netidx=0",
        "skbholds=2", "rxpkts=5", "txpkts=6", "panic_if=0"]
    # an unknown net prints the record as the kernel returned it
    assert fwd.ok("sdwan show op=net ifname=eth0").splitlines()[:3] == [
        "wandev=eth0", "l3=0", "ip=0.0.0.0"]


def test_show_netif_masks_the_password(fwd):
    set_(fwd, "op=addnet ifname=eth1 wanip=10.0.0.2 dns=10.0.0.53")
    set_(fwd, "op=addif ifname=eth1 ifidx=1 dns=10.0.0.53 peerdomain=vpn.example.com "
         "peerport=9000 user=ap1 pass=s3cr3tpw mtu=1400")
    fwd.device.devsim("sdwan", "netif", "eth1", "1", "state=DATA", "peer_ip=198.51.100.7",
                      "my_ip=100.64.0.2", "token=77", "rxpkts=1", "rxbytes=2", "txpkts=3",
                      "txbytes=4", "curdelay=900")
    show = fwd.ok("sdwan show op=netif ifname=eth1 ifidx=1")
    assert "s3cr3tpw" not in show
    v = dict(l.split("=", 1) for l in show.splitlines())
    assert list(v) == ["wandev", "ifidx", "netifname", "netifidx", "state", "peer_ip", "my_ip",
                       "peer_port", "my_port", "gateway", "dns0", "dns1", "token", "session_id",
                       "peer_mtu", "mtu", "peer_encrypt", "encrypt", "maxdelay", "mindelay",
                       "curdelay", "peer_domain", "username", "password", "rxpkts", "rxbytes",
                       "txpkts", "txbytes"]
    assert v["wandev"] == "eth1" and v["netifname"] == "eth1.ulok1" and v["netifidx"] == "1"
    assert v["state"] == "DATA" and v["peer_ip"] == "198.51.100.7"
    assert v["my_ip"] == "100.64.0.2" and v["peer_port"] == "9000" and v["token"] == "77"
    assert v["peer_domain"] == "vpn.example.com" and v["username"] == "ap1"
    assert v["password"] == "*" * 8
    assert (v["rxpkts"], v["rxbytes"], v["txpkts"], v["txbytes"]) == ("1", "2", "3", "4")
    fwd.device.devsim("sdwan", "netif", "eth1", "1", "state=9")
    assert "state=UNKNOWN" in fwd.ok("sdwan show op=netif ifname=eth1 ifidx=1")


@pytest.mark.parametrize("args,line", [
    ("op=netif ifname=eth1 ifidx=4", "sdwan show netif idx 4 error!"),
    ("op=netif ifidx=0", "sdwan show netinfo error!"),
    ("op=net", "sdwan show netinfo error!"),
    ("op=net ifname=eth1 x=1", None),
    ("op=netif ifname=eth1 ifidx=0 user=u", None),
])
def test_show_refusals_write_nothing(fwd, args, line):
    r = fwd.kiv("sdwan show " + args)
    assert r.returncode == 0 and r.stdout.strip() == ""
    assert fwd.sdwan() == []
    if line:
        assert line in fwd.output()


def test_status_and_save_write_nothing(fwd):
    for verb in ("status", "save"):
        r = fwd.kiv("sdwan " + verb)
        assert r.returncode == 0 and r.stdout.strip() == ""
