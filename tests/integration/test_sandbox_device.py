"""What a program inside the device sandbox sees: files, /tmp, interfaces,
/dev, IPC, syslog and the simulator."""
import json
import os
import textwrap

import pytest

from conftest import BUILD, DEFAULT_FIXTURE, needs_devsim, wait_for

DEVICE_FILES = ["/etc/kiv_release", "/etc/KIV.conf", "/etc/ORN.conf", "/etc/ornapd.conf",
                "/etc/config/wireless", "/etc/config/network", "/etc/hosts",
                "/etc/resolv.conf", "/tmp/kivboard"]

# Prints, as JSON, what the kernel says about every interface of the device.
IFACE_PROBE = textwrap.dedent("""
    import fcntl, json, socket, struct
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    out = {}
    for line in open("/proc/net/dev").readlines()[2:]:
        name = line.split(":")[0].strip()
        req = struct.pack("16s16x", name.encode())
        hw = fcntl.ioctl(s, 0x8927, req)[18:24]          # SIOCGIFHWADDR
        flags = struct.unpack("H", fcntl.ioctl(s, 0x8913, req)[16:18])[0]  # SIOCGIFFLAGS
        out[name] = {"mac": ":".join("%02x" % b for b in hw), "up": bool(flags & 1),
                     "sys": open("/sys/class/net/%s/address" % name).read().strip()}
    print(json.dumps(out))
""")

DEFAULT_IFS = {f"mtk{r}{b}" for r in (0, 1) for b in range(8)} | {"eth0", "eth1", "br-lan", "lo"}


def probe_ifaces(dev):
    return json.loads(dev.run(["/usr/bin/python3", "-c", IFACE_PROBE], check=True).stdout)


def test_fixture_files_at_device_paths(device):
    for path in DEVICE_FILES:
        with open(os.path.join(DEFAULT_FIXTURE, path.lstrip("/"))) as f:
            want = f.read()
        assert device.run(["cat", path], check=True).stdout == want, path


def test_files_given_to_the_factory_and_writes_reach_the_host(device_factory):
    dev = device_factory(files={"/tmp/usrinfo": "PRD_TYPE:KIV-R300\n",
                                "/etc/config/orncrb.ini": "[sac]\nsip=10.0.0.1\n",
                                "/etc/kiv_release": "PRD_TYPE=KIV-X1\n"})
    out = dev.run("cat /tmp/usrinfo /etc/config/orncrb.ini /etc/kiv_release", check=True)
    assert out.stdout == "PRD_TYPE:KIV-R300\n[sac]\nsip=10.0.0.1\nPRD_TYPE=KIV-X1\n"
    # the daemons replace settings files by rename inside /etc/config
    dev.run("printf 'sys set autofind=1\\n' > /etc/config/kiv.tmp && "
            "mv /etc/config/kiv.tmp /etc/config/kiv.conf && echo x > /tmp/made", check=True)
    assert (dev.root / "etc/config/kiv.conf").read_text() == "sys set autofind=1\n"
    assert (dev.tmp / "made").read_text() == "x\n"
    # crash reports land in the tree's coredump folder
    dev.run("echo core > /usr/ramdisk/coredump/20240229130509.core", check=True)
    assert os.path.exists(dev.root / "usr/ramdisk/coredump/20240229130509.core")


def test_device_tree_does_not_touch_the_host(device):
    before = {p: os.path.lexists(p) for p in ("/etc/config", "/etc/kiv_release",
                                             "/usr/ramdisk", "/etc/ORN.conf")}
    device.run("touch /etc/newfile /etc/config/x /usr/ramdisk/y", check=True)
    assert not os.path.exists("/etc/newfile")
    assert {p: os.path.lexists(p) for p in before} == before
    with open("/etc/hosts") as host, open(os.path.join(DEFAULT_FIXTURE, "etc/hosts")) as fx:
        assert device.run("cat /etc/hosts").stdout == fx.read() != host.read()


def test_tmp_is_fresh_and_private(device_factory, tmp_path):
    a, b = device_factory(), device_factory()
    a.run("echo a > /tmp/only-a", check=True)
    assert not b.run("test -e /tmp/only-a").returncode == 0
    listing = set(b.run("ls -A /tmp", check=True).stdout.split())
    allowed = {"kivboard", ".orn-devsim.sock"}
    if BUILD.startswith("/tmp/"):
        allowed.add(BUILD.split("/")[2])     # a build under /tmp stays visible
    assert listing <= allowed
    assert b.run("stat -c %a /tmp").stdout.strip() == "1777"
    assert not os.path.exists("/tmp/only-a")


def test_tiny_tmpfs_fills_up(device_factory):
    dev = device_factory(args=["--tmp-size", "64k"])
    res = dev.run("dd if=/dev/zero of=/tmp/big bs=1k count=256")
    assert res.returncode != 0 and "No space left" in res.stderr
    assert dev.run("cat /tmp/kivboard").stdout == (dev.tmp / "kivboard").read_text()


def test_interfaces_are_real_with_stable_distinct_macs(device_factory):
    a = device_factory()
    ifs = probe_ifaces(a)
    assert set(ifs) == DEFAULT_IFS
    for name, info in ifs.items():
        assert info["mac"] == info["sys"], name
        assert info["up"], name
    macs = [i["mac"] for n, i in ifs.items() if n != "lo"]
    assert len(set(macs)) == len(macs)
    assert all(int(m[:2], 16) & 0x02 for m in macs)       # locally administered
    # the same device again has the same addresses
    b = device_factory(index=a.index)
    assert {n: i["mac"] for n, i in probe_ifaces(b).items()} == \
        {n: i["mac"] for n, i in ifs.items()}


@pytest.mark.parametrize("conf,args,want", [
    ("interfaces = mtk10 mtk01\n", [], {"mtk10", "mtk01"}),
    ("add_interfaces = mtk2 mtk08 ra0\n", [], DEFAULT_IFS - {"eth0", "lo"} | {"mtk2", "mtk08", "ra0"}),
    ("", ["--ifs", "mtk00 br-guest", "--if", "wifi0"], {"mtk00", "br-guest", "wifi0"}),
], ids=["conf-replaces", "conf-adds", "options"])
def test_other_interfaces(device_factory, tmp_path, conf, args, want):
    fx = tmp_path / "fx"
    import shutil
    shutil.copytree(DEFAULT_FIXTURE, fx)
    (fx / "sandbox.conf").write_text("# interfaces of this test\n" + conf)
    dev = device_factory(fixture=str(fx), args=args)
    ifs = probe_ifaces(dev)
    assert set(ifs) == want | {"eth0", "lo"}
    if "br-guest" in want:
        assert dev.run("test -d /sys/class/net/br-guest/bridge").returncode == 0


def test_ipc_and_shm_are_private(device_factory):
    a, b = device_factory(), device_factory()
    key = a.run("ipcmk -M 4096", check=True).stdout
    shmid = key.split()[-1]
    assert shmid in a.run("ipcs -m").stdout
    assert shmid not in b.run("ipcs -m").stdout
    a.run("echo x > /dev/shm/sem.stasem", check=True)
    assert b.run("ls -A /dev/shm").stdout == ""
    assert not os.path.exists("/dev/shm/sem.stasem")


def test_dev_nodes(device):
    res = device.run("head -c 4 /dev/urandom | wc -c; echo hi > /dev/null; "
                     "test -S /dev/log && test -c /dev/ptmx -o -L /dev/ptmx && "
                     "test -d /dev/pts && echo ok", check=True)
    assert res.stdout.split() == ["4", "ok"]
    assert not os.path.exists("/dev/kestflow")   # the simulator answers for it


SYSLOG_SENDERS = [
    ("logger", "logger -t ornmng -p daemon.warning 'database block x not freed'",
     "ornmng", 3 << 3, 4, "database block x not freed"),
    ("libc", "/usr/bin/python3 -c \"import syslog; syslog.openlog('ornapd', syslog.LOG_PID, "
     "syslog.LOG_DAEMON); syslog.syslog(syslog.LOG_CRIT, 'crb init failed 5')\"",
     "ornapd", 3 << 3, 2, "crb init failed 5"),
]


@pytest.mark.parametrize("cmd,ident,facility,severity,text",
                         [s[1:] for s in SYSLOG_SENDERS], ids=[s[0] for s in SYSLOG_SENDERS])
def test_syslog_is_collected(device, cmd, ident, facility, severity, text):
    device.run(cmd, check=True)
    msgs = device.syslog()
    assert msgs == [text]
    m = msgs[0]
    assert (m.ident, m.facility << 3, m.severity) == (ident, facility, severity)
    assert os.path.exists(os.path.join(device.log_dir, "syslog"))


def test_syslog_keeps_order_and_lines(device):
    device.run("for i in 1 2 3 4 5 6 7 8 9 10 11 12; do logger -t t msg$i; done; "
               "logger -t t \"$(printf 'two\\nlines')\"", check=True)
    assert device.syslog() == [f"msg{i}" for i in range(1, 13)] + ["two\nlines"]


def test_faketime_beside_the_interposer(device):
    res = device.run("date -u +%Y-%m-%d; echo $LD_PRELOAD", faketime="@2001-02-03 04:05:06",
                     check=True)
    day, preload = res.stdout.split("\n", 1)
    assert day == "2001-02-03"
    assert "libfaketime" in preload


def test_spawned_process_output_signal_and_status(device):
    p = device.spawn("trap 'echo got-term; exit 9' TERM; echo ready; while :; do sleep 0.05; done")
    wait_for(lambda: "ready" in p.output())
    assert p.alive()
    p.signal(15)
    assert p.wait(10) == 9
    assert "got-term" in p.output()
    # a simple command is the process itself, so its signals are its own
    q = device.spawn("sleep 1000")
    wait_for(lambda: open(f"/proc/{q.pid}/comm").read().strip() == "sleep")
    q.signal(15)
    assert q.wait(10) == -15


def test_run_timeout_kills_the_command(device):
    import subprocess
    import uuid
    # ps sees every process of the host: a length of its own, so another
    # run of this test (a second checkout's suite) is not taken for ours
    nap = "987654.%06d" % (uuid.uuid4().int % 1000000)
    with pytest.raises(subprocess.TimeoutExpired):
        device.run(f"echo started; sleep {nap}", timeout=0.5)
    assert f"sleep {nap}" not in device.run("ps -eo args").stdout


@needs_devsim
def test_simulator_answers_wireless_requests_in_order(device):
    device.devsim("iface", "mtk00", "ssid=orn-sim-0")
    device.devsim("iface", "mtk10", "ssid=orn-sim-1")
    device.sim_log_clear()
    probe = textwrap.dedent("""
        import array, fcntl, socket, struct, sys
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for name in sys.argv[1:]:
            buf = array.array("b", bytes(33))
            addr, _ = buf.buffer_info()
            req = struct.pack("16sPHH8x", name.encode(), addr, 33, 0)
            fcntl.ioctl(s, 0x8B1B, req)                # SIOCGIWESSID
            print(buf.tobytes().split(b"\\0")[0].decode())
    """)
    res = device.run(["/usr/bin/python3", "-c", probe, "mtk00", "mtk10"], check=True)
    assert res.stdout.split() == ["orn-sim-0", "orn-sim-1"]
    log = device.sim_log()
    assert [line.split()[0] for line in log] == ["mtk00", "mtk10"]
