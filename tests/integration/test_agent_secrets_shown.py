"""No secret and no secret's length leaves ornapd through what it shows: a
device with known keys, passwords and a verification string, the agent in
RUN and then as the virtual controller, every ornapctl dump, its debug
output and its system log scanned for them. Every mask is eight '*'."""
import os
import re
import signal
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "fixtures", "agent_sac"))
sys.path.insert(0, os.path.join(HERE, "fixtures", "agent_vac"))
from conftest import TIME_SCALE, needs_devsim, wait_for  # noqa: E402
import saclib  # noqa: E402
import vaclib  # noqa: E402
import vacwire as w  # noqa: E402

pytestmark = [
    needs_devsim,
    pytest.mark.skipif(not all(saclib.folder_built(f) for f in ("sac", "inventory", "vac")),
                       reason="needs the controller client, the inventory and the VAC"),
]

T = 30 * TIME_SCALE
VERIFY = "Vd9x"
WL_KEYS = ("WlKeyTwoG2024", "WlKeyFiveG-77")
TUN_PASS = ("TunPass0one", "Tp2")
TASK_KEY = "TaskKey999"
VAC_KEY = "VacKeyEleven"
CMD_KEY = "CmdKey777"
SECRETS = (VERIFY, *WL_KEYS, *TUN_PASS, TASK_KEY, VAC_KEY, CMD_KEY)
SDWANCTL = os.path.join(HERE, "fixtures", "agent_sdwan", "sdwanctl.py")

DUMPS = [["dump"], ["vac", "count"], ["vac", "ap", "online"], ["vac", "ap", "offline"],
         ["vac", "radio"], ["vac", "vap"], ["vac", "sta"], ["vac", "task"]]


def wireless():
    with open(os.path.join(HERE, "fixtures", "default", "etc", "config", "wireless")) as f:
        text = f.read()
    return text.replace("orn-test-key-2g", WL_KEYS[0]).replace("orn-test-key-5g", WL_KEYS[1])


NETWORK = """config interface 'lan'
	option ifname 'eth0'
	option proto 'static'
	option ipaddr '192.168.1.1'
	option netmask '255.255.255.0'

config sdwan-netif 'ulok0'
	option idx '0'
	option wandev 'eth1'
	option username 'ap1'
	option password '{0}'

config sdwan-netif 'ulok1'
	option idx '1'
	option wandev 'eth1'
	option username 'ap2'
	option password '{1}'
""".format(*TUN_PASS)


def ornapctl_all(dev):
    out = []
    for args in DUMPS:
        res = dev.run(["ornapctl", *args])
        assert res.returncode == 0, (args, res.stderr)
        out.append(res.stdout)
    return out


def leaks(texts):
    """Secrets, and masks of any length but eight, found in the texts."""
    found = []
    for t in texts:
        found += [s for s in SECRETS if s in t]
        found += [m for m in re.findall(r"\*+", t) if m != "********"]
    return found


def stop(proc):
    proc.signal(signal.SIGTERM)
    assert proc.wait(timeout=10) == 0


def test_no_secret_nor_its_length_is_shown(device_factory):
    dev = saclib.make_device(device_factory, crb=f"[sac]\nsip=192.168.1.2\nsvd={VERIFY}\n",
                             files={"/etc/config/wireless": wireless(),
                                    "/etc/config/network": NETWORK})
    for ifname, auth in (("mtk00", 7), ("mtk10", 7), ("mtk01", 0)):
        dev.devsim("iface", ifname, f"ssid=x{ifname}", f"authmode={auth}")
    dev.run(["/usr/bin/python3", SDWANCTL, "net", "eth1"], check=True)
    for i, pw in enumerate(TUN_PASS):
        dev.run(["/usr/bin/python3", SDWANCTL, "netif", "eth1", str(i), "user=ap", f"pass={pw}"],
                check=True)

    # The controller client, its reports and a task with a key.
    saclib.start_sacsim(dev, "--verify", VERIFY, "--discovery", "ignore", "--no-broadcast")
    agent = saclib.start_agent(dev, "-d 1 -p 5247 -h 2 -t 10", faketime=None)
    wait_for(lambda: saclib.rx(dev, "ap") and saclib.rx(dev, "sdwnetif"), timeout=T)
    saclib.sacsim_send(dev, f"task echo key={TASK_KEY} >/dev/null")
    wait_for(lambda: saclib.rx(dev, "task"), timeout=T)
    shown = ornapctl_all(dev)
    dump = shown[0]
    assert f"sacvd=********" in dump and "svd=********" in dump
    assert "\tvap 0:mtk00 0 ********" in dump
    stop(agent)

    # The same device as the virtual controller with a reported VAP key and
    # a submitted command carrying one.
    vac = vaclib.start(dev)
    entry = w.vap_entry(0, "corp", authmode=2, key=VAC_KEY)
    report = w.ap_report("KIV-Q600", [(w.radio_block(0, 1), [entry])])
    [replies] = vaclib.send(dev, [w.message("192.168.1.2", w.T_AP, "02:00:00:00:00:09", report)])
    assert replies
    vaclib.ctl(dev, "cmd", ",0", "kivorn", "addwlan", "ssid=corp", f"key={CMD_KEY}")
    wait_for(lambda: "vac task pool mask:" in vac.output(), timeout=T)
    shown += ornapctl_all(dev)
    assert "0 0 0 corp 0 2 ******** " in shown[-3]
    stop(vac)

    texts = shown + [agent.output(), vac.output(), "\n".join(m.raw for m in dev.syslog())]
    assert "recv task:" in texts[-1] and "idx=,0, cmd=" in vac.output()
    assert leaks(texts) == []
