"""The shipped service scripts, wrappers and LAN hotplug script, run in a
device with stand-ins for procd's helpers, rc.common and hotplug-call
(fixtures/device) and the real daemons."""
import os
import shutil
import socket
import struct

import pytest

from conftest import BUILD, DEFAULT_FIXTURE, SRC, wait_for

FILES = os.path.join(SRC, "files")
STANDINS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "device")
# The shipped helpers live under /usr on a device; here they are found on PATH.
PATH = (f"{FILES}/usr/sbin:{FILES}/usr/libexec/orn:/etc/fakebin:{BUILD}/bin:"
        "/usr/sbin:/usr/bin:/sbin:/bin")

DEFAULT_ORN = open(os.path.join(FILES, "etc", "config", "orn")).read()


def built(*names):
    return all(os.access(os.path.join(BUILD, "bin", n), os.X_OK) for n in names)


needs_daemons = pytest.mark.skipif(not built("ornapd", "ornapctl", "ornmng", "kivorn"),
                                   reason="daemons are not built")


@pytest.fixture
def make_device(device_factory, tmp_path):
    """A default device with the shipped /etc files and the stand-ins."""
    counter = iter(range(100))

    def make(files=None, lan_if=None):
        tree = tmp_path / f"tree{next(counter)}"
        shutil.copytree(DEFAULT_FIXTURE, tree, symlinks=True)
        shutil.copytree(os.path.join(FILES, "etc"), tree / "etc", dirs_exist_ok=True)
        shutil.copytree(os.path.join(STANDINS, "etc"), tree / "etc", dirs_exist_ok=True)
        return device_factory(fixture=str(tree), files=files, lan_if=lan_if)

    return make


def sh(device, cmd, env="", check=True, timeout=60):
    res = device.run(f"export PATH={PATH}; {env} {cmd}", timeout=timeout)
    if check and res.returncode != 0:
        raise AssertionError(f"{cmd}: exit {res.returncode}\n{res.stdout}\n{res.stderr}")
    return res


def start_lines(device, script, env=""):
    res = sh(device, f"sh /etc/rc.common /etc/init.d/{script} start", env=env, check=False)
    return res.returncode, res.stdout.splitlines()


def param(lines, name):
    return [l[len(name) + 1:] for l in lines if l.startswith(name + " ")]


def uci_agent(**opts):
    body = "".join(f"\toption {k} '{v}'\n" for k, v in opts.items())
    return f"config ornapd 'agent'\n{body}\nconfig ornmng 'mng'\n\toption enabled '1'\n"


def hexaddr(dotted):
    """An address as ornapd's dump prints it: the network-order bytes read
    as one host-order 32-bit number."""
    return "%08x" % struct.unpack("=I", socket.inet_aton(dotted))[0]


def eth_line(device):
    out = sh(device, "ornapctl dump").stdout
    return next(l for l in out.splitlines() if l.startswith("eth: "))


def eth(ip, nm, gw):
    bc = struct.unpack("!I", socket.inet_aton(ip))[0] | (~struct.unpack(
        "!I", socket.inet_aton(nm))[0] & 0xffffffff)
    return "eth: " + " ".join([hexaddr(ip), hexaddr(nm), hexaddr(gw),
                               hexaddr(socket.inet_ntoa(struct.pack("!I", bc)))])


ETH_NONE = "eth: 00000000 00000000 00000000 00000000"


def no_addr(line):
    """No address, mask or gateway (a fresh agent shows broadcast ffffffff)."""
    return line.split()[1:4] == ["00000000"] * 3


# -- service start functions --------------------------------------------------

AGENT_CASES = [
    # (UCI options of section agent, expected command line)
    ({}, "-p 8065 -h 10 -t 6 -m 0 -v 0 -d 0"),
    (dict(port=9000, heartbeat=30, timeout=3, mem_mode=1, vac=1, debug=2),
     "-p 9000 -h 30 -t 3 -m 1 -v 1 -d 2"),
    # values ornapd would read as 0 (and then refuse to run) fall back
    (dict(port="abc", heartbeat=0, timeout="-4"), "-p 8065 -h 10 -t 6 -m 0 -v 0 -d 0"),
    # out of range: ornapd would cut 70000 to 4464 without a word
    (dict(port=70000, mem_mode=3, vac=2, debug=5), "-p 8065 -h 10 -t 6 -m 0 -v 0 -d 0"),
    (dict(heartbeat="5; reboot"), "-p 8065 -h 10 -t 6 -m 0 -v 0 -d 0"),
]


@pytest.mark.parametrize("opts,args", AGENT_CASES)
def test_ornapd_start_takes_its_options_from_uci(make_device, opts, args):
    device = make_device(files={"/etc/config/orn": uci_agent(enabled=1, **opts)})
    rc, lines = start_lines(device, "ornapd")
    assert rc == 0, lines
    assert param(lines, "command") == [f"/usr/libexec/orn/ornapd-run {args}"]
    assert param(lines, "respawn") == ["3600 5 5"]


def test_shipped_defaults_give_the_documented_command_lines(make_device):
    device = make_device()
    rc, lines = start_lines(device, "ornapd")
    assert rc == 0
    assert param(lines, "command") == [
        "/usr/libexec/orn/ornapd-run -p 8065 -h 10 -t 6 -m 0 -v 0 -d 0"]
    rc, lines = start_lines(device, "ornmng", env="ORN_FAKE_MODLOAD=ok")
    assert rc == 0, lines
    assert param(lines, "command") == ["/usr/sbin/ornmng -l 3"]
    res = sh(device, "sh /etc/rc.common /etc/init.d/ornapd triggers")
    assert "reload_trigger orn" in res.stdout.splitlines()


def test_a_bad_value_is_logged_with_the_fallback(make_device):
    device = make_device(files={"/etc/config/orn": uci_agent(port="80x")})
    start_lines(device, "ornapd")
    assert any("agent.port '80x'" in m and "using 8065" in m for m in device.syslog())


MNG_CASES = [
    # (section mng, expected command line)
    ("", "/usr/sbin/ornmng -l 3"),
    ("\toption debug_mask '1f'\n", "/usr/sbin/ornmng -l 1f"),
    ("\toption debug_mask '0x10'\n", "/usr/sbin/ornmng -l 10"),
    ("\toption debug_mask 'lots'\n", "/usr/sbin/ornmng -l 3"),
    ("\toption replay '0'\n", "/usr/sbin/ornmng -n -l 3"),
]


@pytest.mark.parametrize("mng,command", MNG_CASES)
def test_ornmng_start_takes_its_options_from_uci(make_device, mng, command):
    device = make_device(files={"/etc/config/orn": f"config ornmng 'mng'\n{mng}"})
    rc, lines = start_lines(device, "ornmng", env="ORN_FAKE_MODLOAD=ok")
    assert rc == 0, lines
    assert param(lines, "command") == [command]
    assert param(lines, "respawn") == ["3600 5 5"]


@pytest.mark.parametrize("script,section", [("ornapd", "ornapd 'agent'"),
                                            ("ornmng", "ornmng 'mng'")])
def test_a_disabled_service_starts_nothing(make_device, script, section):
    device = make_device(files={"/etc/config/orn": f"config {section}\n\toption enabled '0'\n"})
    rc, lines = start_lines(device, script, env="ORN_FAKE_MODLOAD=ok")
    assert rc == 0
    assert not param(lines, "instance") and not param(lines, "command")


def test_ornmng_start_loads_the_module_when_dev_sdwan_is_missing(make_device):
    device = make_device()
    assert sh(device, "test -e /dev/sdwan", check=False).returncode != 0
    rc, lines = start_lines(device, "ornmng", env="ORN_FAKE_MODLOAD=ok")
    assert rc == 0
    assert sh(device, "cat /tmp/modload.log").stdout.split("\n")[0] == "modprobe orn_sdwan"
    assert param(lines, "command")
    # loaded: a second start leaves the module loader alone
    sh(device, "rm /tmp/modload.log")
    start_lines(device, "ornmng")
    assert sh(device, "test -e /tmp/modload.log", check=False).returncode != 0


def test_ornmng_is_not_started_without_the_module(make_device):
    device = make_device()
    rc, lines = start_lines(device, "ornmng", env="ORN_FAKE_MODLOAD=fail")
    assert rc != 0
    assert not param(lines, "command")
    assert any("/dev/sdwan is missing" in m for m in device.syslog())


# -- the wrappers with the real daemons ---------------------------------------

KIV_CONF = ("sys set autofind=0 cfgcloud=0 cloudsw=0 speedup=0 lanvlan=7 wanvlan=0\n"
            'sys set cfgmagic=0 ip=0.0.0.0 gateway=0.0.0.0 netmask=0.0.0.0 dns=0.0.0.0'
            ' sacdm="ctrl.lan"\n')


def sys_show(device):
    res = sh(device, "kivorn sys show", check=False)
    return res.stdout if res.returncode == 0 else ""


@needs_daemons
def test_started_ornmng_gets_the_saved_configuration_replayed(make_device):
    device = make_device(files={"/etc/config/kiv.conf": KIV_CONF})
    rc, lines = start_lines(device, "ornmng", env="ORN_FAKE_MODLOAD=ok ORN_FAKE_PROCD_RUN=1")
    assert rc == 0, lines
    out = wait_for(lambda: "lanvlan=7\n" in sys_show(device) and sys_show(device), timeout=30)
    assert "sacdm=ctrl.lan" in out
    assert any(m.ident == "ornmng" and "replayed /etc/config/kiv.conf" in m
               for m in device.syslog())


@needs_daemons
def test_a_respawned_ornmng_gets_the_configuration_again(make_device):
    """ornmng replays on every start, so a crash does not leave the new
    daemon with built-in defaults; the dead daemon's socket file is still
    there when the new one starts."""
    device = make_device(files={"/etc/config/kiv.conf": KIV_CONF})
    first = device.spawn(f"export PATH={PATH}; exec ornmng -l 3")
    wait_for(lambda: "lanvlan=7\n" in sys_show(device), timeout=30)
    first.signal(9)
    first.wait(timeout=10)
    assert sh(device, "test -S /tmp/.ornmng.sock", check=False).returncode == 0
    device.spawn(f"export PATH={PATH}; exec ornmng -l 3")
    # the first answer already comes from a replayed daemon
    out = wait_for(lambda: sys_show(device), timeout=30)
    assert "lanvlan=7\n" in out


@needs_daemons
@pytest.mark.parametrize("files,args", [({}, ""), ({"/etc/config/kiv.conf": KIV_CONF}, "-n")])
def test_ornmng_without_a_saved_file_or_with_n_replays_nothing(make_device, files, args):
    device = make_device(files=files)
    device.spawn(f"export PATH={PATH}; exec ornmng {args} -l 3")
    out = wait_for(lambda: sys_show(device), timeout=30)
    assert "lanvlan=0" in out
    assert not [m for m in device.syslog() if "replay" in m]


# -- LAN hotplug ----------------------------------------------------------------

def start_agent(device):
    proc = device.spawn(f"export PATH={PATH}; exec ornapd-run -p 8065 -h 10 -t 6 -m 0 -v 0 -d 0")
    wait_for(lambda: sh(device, "ornapctl dump", check=False).returncode == 0, timeout=20)
    return proc


def hotplug(device, action, interface="lan", dev="br-lan"):
    return sh(device, "hotplug-call iface",
              env=f"ACTION={action} INTERFACE={interface} DEVICE={dev}")


@needs_daemons
@pytest.mark.parametrize("lan_if", ["br-lan", "eth0"])
def test_ifup_and_ifdown_move_the_agents_lan_record(make_device, lan_if):
    device = make_device(lan_if=lan_if)
    start_agent(device)
    assert no_addr(eth_line(device))
    sh(device, f"ip route add default via 192.168.1.2 dev {lan_if}")
    hotplug(device, "ifup", dev=lan_if)
    assert eth_line(device) == eth("192.168.1.1", "255.255.255.0", "192.168.1.2")
    # the address changes under a running interface
    sh(device, f"ip addr flush dev {lan_if}; ip addr add 10.20.30.40/20 dev {lan_if}")
    hotplug(device, "ifupdate", dev=lan_if)
    assert eth_line(device) == eth("10.20.30.40", "255.255.240.0", "0.0.0.0")
    hotplug(device, "ifdown", dev=lan_if)
    assert eth_line(device) == ETH_NONE


@needs_daemons
def test_only_the_configured_lan_interface_counts(make_device):
    device = make_device(
        files={"/etc/config/orn": "config ornapd 'agent'\n\toption lan_iface 'office'\n"},
        lan_if="br-lan")
    start_agent(device)
    hotplug(device, "ifup", interface="lan")
    hotplug(device, "ifup", interface="wan", dev="eth1")
    assert no_addr(eth_line(device))
    hotplug(device, "ifup", interface="office")
    assert eth_line(device) == eth("192.168.1.1", "255.255.255.0", "0.0.0.0")
    hotplug(device, "ifdown", interface="wan", dev="eth1")
    assert eth_line(device) == eth("192.168.1.1", "255.255.255.0", "0.0.0.0")


@needs_daemons
def test_an_ifup_without_an_ipv4_address_clears_the_record(make_device):
    device = make_device(lan_if="br-lan")
    start_agent(device)
    hotplug(device, "ifup")
    assert eth_line(device) != ETH_NONE
    sh(device, "ip addr flush dev br-lan")
    hotplug(device, "ifup")
    assert eth_line(device) == ETH_NONE


@needs_daemons
def test_an_ifup_before_the_agent_runs_reaches_it_when_it_starts(make_device):
    """At boot the LAN comes up before ornapd: the hotplug script cannot
    reach the agent, and the agent learns the address once it starts."""
    device = make_device(lan_if="br-lan")
    hotplug(device, "ifup")  # nobody listens; the event is not an error
    rc, lines = start_lines(device, "ornapd", env="ORN_FAKE_PROCD_RUN=1")
    assert rc == 0, lines
    want = eth("192.168.1.1", "255.255.255.0", "0.0.0.0")
    wait_for(lambda: sh(device, "ornapctl dump", check=False).returncode == 0, timeout=20)
    wait_for(lambda: eth_line(device) == want, timeout=20)
    # the agent keeps it in its settings store as well
    wait_for(lambda: "ip=192.168.1.1" in sh(device, "ornapctl dump").stdout, timeout=5)


@needs_daemons
def test_an_ifdown_before_the_agent_runs_is_not_replayed(make_device):
    device = make_device(lan_if="br-lan")
    hotplug(device, "ifup")
    hotplug(device, "ifdown")
    start_agent(device)
    res = sh(device, "orn-lan sync")
    assert res.returncode == 0
    assert no_addr(eth_line(device))


@pytest.mark.parametrize("args", ["", "up", "up a/b", "up " + "x" * 16, "sync extra", "bogus"])
def test_orn_lan_refuses_bad_use(make_device, args):
    device = make_device()
    res = sh(device, f"orn-lan {args}", check=False)
    assert res.returncode == 2
    assert "usage: orn-lan" in res.stderr
