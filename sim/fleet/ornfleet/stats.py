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
    """System V shared-memory segments of a device's IPC namespace (what
    /proc/sysvipc/shm shows depends on the reader's namespace, so it is read
    from inside)."""
    res = dev.run(["cat", "/proc/sysvipc/shm"])
    return max(0, len(res.stdout.splitlines()) - 1) if res.returncode == 0 else None
