"""ornapd's threads on their own stacks: the deepest paths of the core and
inspection threads (every report encoder with full station tables, the
controller's name looked up through the C library's resolver, a task run
through popen, the UCI readers, every inspection dump) run to the end, and
each thread's stack, measured by the pages it ever touched, keeps room to
spare. On musl a thread's stack is what the program asks for (musl's own
default is 128 KiB, glibc's 8 MiB)."""
import os
import signal
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "fixtures", "agent_sac"))
from conftest import ASAN, TIME_SCALE, needs_devsim, wait_for  # noqa: E402
import saclib  # noqa: E402

pytestmark = [
    needs_devsim,
    pytest.mark.skipif(not (saclib.folder_built("sac") and saclib.folder_built("inventory")),
                       reason="the deepest paths need the controller client and the inventory"),
]

T = 30 * TIME_SCALE
HOST = "sac.orn.test"
with open(os.path.join(HERE, "fixtures", "agent_sdwan", "network-netifs")) as f:
    NETWORK = f.read()
FILES = {
    "/etc/resolv.conf": f"nameserver {saclib.PEER}\n",
    "/etc/ornapd.conf": f"CLOUD_REPORT_IP={saclib.PEER}\n",
    "/etc/config/network": NETWORK,
}


def descendant(pid, name):
    """pid, or the process it started directly or further down, called name
    (the sandbox's attach command may execute the program in its place)."""
    with open(f"/proc/{pid}/comm") as f:
        if f.read().strip() == name:
            return pid
    children = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open(f"/proc/{d}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            comm = stat[stat.index("(") + 1:stat.rindex(")")]
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            children.setdefault(ppid, []).append((int(d), comm))
    todo = [pid]
    while todo:
        for child, comm in children.get(todo.pop(), []):
            if comm == name:
                return child
            todo.append(child)
    return None


PAGE = os.sysconf("SC_PAGE_SIZE")


def mappings(pid):
    """[(start, end, perms)] of the process's mappings, in address order."""
    out = []
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            addr, perms = line.split()[:2]
            start, end = (int(x, 16) for x in addr.split("-"))
            out.append((start, end, perms))
    return out


def present(pagemap, addr):
    pagemap.seek(addr // PAGE * 8)
    return bool(int.from_bytes(pagemap.read(8), "little") >> 63)


def stack_pointer(pid, tid):
    """The thread's stack pointer, once it waits in the kernel."""
    with open(f"/proc/{pid}/task/{tid}/syscall") as f:
        fields = f.read().split()
    return fields[-2] if len(fields) >= 3 else None


def thread_stacks(pid):
    """{tid: (bytes used, bytes never touched)} of every thread but the main
    one. Its stack is the mapping that holds its stack pointer (read while
    it waits in a system call), above a guard mapping; the deepest page it
    ever touched is the lowest page of the mapping in memory (pages come in
    on first touch and stay), the top is where the pages in memory above
    the stack pointer end."""
    maps = mappings(pid)
    out = {}
    with open(f"/proc/{pid}/pagemap", "rb") as pm:
        for tid in sorted(int(t) for t in os.listdir(f"/proc/{pid}/task")):
            if tid == pid:
                continue
            sp = int(wait_for(lambda: stack_pointer(pid, tid)), 16)
            i = next(i for i, (start, end, _) in enumerate(maps) if start <= sp < end)
            start, end, _ = maps[i]
            assert i > 0 and maps[i - 1][1] == start and maps[i - 1][2].startswith("---"), \
                f"thread {tid}: no guard below its stack"
            deepest = next(a for a in range(start, sp + 1, PAGE) if present(pm, a))
            top = sp // PAGE * PAGE
            while top < end and present(pm, top):
                top += PAGE
            out[tid] = (top - deepest, deepest - start)
    return out


def test_deepest_paths_fit_the_thread_stacks(device_factory):
    dev = saclib.make_device(device_factory, crb=f"[sac]\nsdm={HOST}\n", files=FILES)
    dns = dev.peer_spawn(
        "dnsmasq --no-daemon --no-resolv --no-hosts --bind-interfaces --pid-file= "
        f"--listen-address={saclib.PEER} --address=/{HOST}/{saclib.PEER} --log-queries "
        "--log-facility=-")
    wait_for(lambda: "started" in dns.output() or not dns.alive(), timeout=T)
    for ifname in ("mtk00", "mtk01", "mtk10", "mtk11"):
        dev.devsim("iface", ifname, f"ssid=orn-{ifname}", "authmode=7")
    for ifname in ("mtk00", "mtk10"):
        dev.devsim("sta", "fill", ifname, "200", "rssi=-50")
    for i in range(64):
        dev.devsim("client", "add", "00:aa:bb:00:%02x:%02x" % (i // 256, i % 256),
                   f"ip=192.168.1.{100 + i}")
    saclib.start_sacsim(dev, "--discovery", "ignore")
    proc = saclib.start_agent(dev, "-d 1 -p 5247 -h 2 -t 30", faketime="+0 x4")

    # the controller's name through the resolver, then reports on heartbeats
    wait_for(lambda: saclib.state(dev) == "RUN", timeout=T)
    assert f"query[A] {HOST}" in dns.output()
    n = saclib.hb_count(dev)
    wait_for(lambda: saclib.hb_count(dev) >= n + 3, timeout=T)
    assert saclib.rx(dev, "ap") and saclib.rx(dev, "sta")
    # a task through popen, then the UCI readers and every inspection dump
    saclib.sacsim_send(dev, "task echo deep")
    wait_for(lambda: saclib.rx(dev, "task"), timeout=T)
    for cmd in ("reload wl", "reload sdwan", "dump", "vac count", "vac ap online",
                "vac radio", "vac vap", "vac sta all", "vac task"):
        dev.run(f"ornapctl {cmd}", check=True)
    n = saclib.hb_count(dev)
    wait_for(lambda: saclib.hb_count(dev) >= n + 2, timeout=T)
    assert proc.alive(), proc.output()

    pid = descendant(proc.pid, "ornapd")
    stacks = thread_stacks(pid)
    assert len(stacks) == 2, stacks
    for used, spare in stacks.values():
        # the daemon's own size (128 KiB), not glibc's 8 MiB default, and at
        # least as much of it left as the deepest path took
        assert used + spare <= 256 * 1024 and spare >= used, (used, spare)
    proc.signal(signal.SIGTERM)
    assert proc.wait(timeout=5 * TIME_SCALE) == 0
