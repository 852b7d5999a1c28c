"""What a running process costs, read from /proc."""
import os

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User plus system time of the process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def private_dirty_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Private_Dirty:"):
                return int(line.split()[1])
    return 0


def open_fds(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def sysv_segments(dev):
    """System V shared-memory segments of a device's IPC namespace: (all,
    left behind: attached nowhere and made by a process that has ended).
    What /proc/sysvipc/shm shows depends on the reader's namespace, so it is
    read from inside."""
    res = dev.run(["cat", "/proc/sysvipc/shm"])
    if res.returncode != 0:
        return None, None
    rows = [line.split() for line in res.stdout.splitlines()[1:] if line.strip()]
    orphans = [r for r in rows if r[6] == "0" and not os.path.exists(f"/proc/{r[4]}")]
    return len(rows), len(orphans)


# libornalloc's counter file: magic, version, kinds, then per kind
# {calls, bytes}: malloc calloc realloc free memalign new new[] delete delete[]
_ALLOC_KINDS = 9


def alloc_counters(path):
    """(blocks taken, blocks given back) so far: a realloc counts only when
    it took a block from nothing or gave its block back."""
    import struct
    try:
        with open(path, "rb") as f:
            data = f.read(256)
    except FileNotFoundError:
        return 0, 0
    if len(data) < 32 + 16 * _ALLOC_KINDS:
        return 0, 0
    calls = [struct.unpack_from("=Q", data, 16 + 16 * k)[0] for k in range(_ALLOC_KINDS)]
    malloc, calloc, _realloc, free, memalign, new, new_arr, delete, delete_arr = calls
    # after the kinds: reallocs that took a block, and that gave one back
    r_taken, r_freed = struct.unpack_from("=QQ", data, 16 + 16 * _ALLOC_KINDS)
    return (malloc + calloc + memalign + new + new_arr + r_taken,
            free + delete + delete_arr + r_freed)


def udp_counters(node):
    """The Udp line of /proc/net/snmp in the network namespace of a device
    or the LAN (what a socket dropped for want of room: RcvbufErrors)."""
    res = node.run(["cat", "/proc/net/snmp"])
    lines = [line.split() for line in res.stdout.splitlines() if line.startswith("Udp:")]
    if len(lines) < 2:
        return {}
    return dict(zip(lines[0][1:], map(int, lines[1][1:])))
