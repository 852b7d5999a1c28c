"""Module "sta" in the device: the station block as another process reads
it under "/stasem", the stainfo table, station counts and kick."""
import os
import signal
import struct
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures",
                                "mng_wireless"))
from conftest import TIME_SCALE, wait_for  # noqa: E402
from wlhelp import SHMREAD, Mng, blocks, orn_conf, read_block  # noqa: E402

STA1 = "00:11:22:33:44:01"
STA2 = "00:11:22:33:44:02"
WIRED = "00:aa:bb:cc:dd:01"


def groups(block, n):
    """[(type, bss, [records])] of the block's first n groups."""
    out, pos = [], 0
    for _ in range(n):
        t, b, c = struct.unpack_from("<BBH", block, pos)
        pos += 4
        recs = [block[pos + 36 * k:pos + 36 * (k + 1)] for k in range(c)]
        pos += 36 * c
        out.append((t, b, recs))
    return out


def synced(mng, total):
    return lambda: mng.kivorn("sta", "status").stdout == "load sta num:%d\n" % total


@pytest.fixture
def populated(device):
    m = Mng(device, mask="b")
    device.devsim("sta", "add", "mtk00", STA1, "rssi=-40", "txrate=300", "rxrate=200",
                  "phymask=0x80", "bw=2")
    device.devsim("sta", "add", "mtk10", STA2, "rssi=-61", "phymask=0x20", "bw=1")
    device.devsim("client", "add", STA1, "ip=192.168.1.50", "value8=3725", "inrate=1000",
                  "outrate=2000", "total1=123456", "total2=6789")
    device.devsim("client", "add", WIRED, "ip=192.168.1.60", "value8=61")
    wait_for(synced(m, 3), timeout=10)
    return m


def test_reader_takes_stasem_and_reads_the_groups(device, populated):
    block = read_block(populated, "sta", sem="/stasem")
    assert len(block) == 4 * 17 + 36 * 128
    g = groups(block, 17)
    assert [(t, b) for t, b, _ in g] == [(0, i) for i in range(8)] + \
        [(1, i) for i in range(8)] + [(2, 0)]
    assert [len(r) for _, _, r in g] == [1] + [0] * 7 + [1] + [0] * 7 + [1]
    rssi, phy, mac, tx, rx, ip, up, rxbps, txbps, rxb, txb = struct.unpack(
        "<bB6sHH4sIIIII", g[0][2][0])
    assert (rssi, phy, mac.hex(), tx, rx) == (-40, 16, "001122334401", 300, 200)
    assert (ip, up, rxbps, txbps, rxb, txb) == (bytes([192, 168, 1, 50]), 3725, 8000, 16000,
                                                12345, 678)
    assert struct.unpack_from("<bB6s", g[8][2][0]) == (-61, 9, bytes.fromhex("001122334402"))
    wired = g[16][2][0]
    assert wired[:2] == b"\0\0" and wired[2:8].hex() == "aabbccddee01"[:0] + "00aabbccdd01"
    assert wired[12:16] == bytes([192, 168, 1, 60])


def test_stainfo_table_and_counts(device, populated):
    out = populated.kivorn("sta", "show", "type=stainfo", check=0).stdout.splitlines()
    assert out[0].startswith("MAC                IP            WLAN          DEV   Uptime")
    assert out[0].endswith("    Phymode    TxRate    RxRate    RSSI")
    rows = out[1:-1]
    assert len(rows) == 3 and out[-1] == "sta total cnt:3"
    assert rows[0].split() == ["00:11:22:33:44:01", "192.168.1.50", "1", "mtk00", "1:02:05",
                               "8", "16", "123", "6", "11AXA_HE80", "300Mbps", "200Mbps", "-40"]
    assert rows[2].split()[:4] == ["00:aa:bb:cc:dd:01", "192.168.1.60", "0", "eth20"]
    one = populated.kivorn("sta", "show", "type=stainfo", "ridx=1", "widx=0", check=0).stdout
    assert one.splitlines()[-1] == "sta total cnt:1" and STA2.lower() in one
    for args, line in [((), "sta total cnt:3"), (("ridx=0", "widx=0"), "sta total cnt:1"),
                       (("ridx=0", "widx=1"), "sta total cnt:0"),
                       (("ridx=2", "widx=0"), "sta total cnt:1")]:
        assert populated.kivorn("sta", "show", "type=stacnt", *args,
                                check=0).stdout == line + "\n"
    assert populated.kivorn("sta", "show", "type=nosuch").returncode == 1


def test_kick_sends_the_request(device, populated):
    device.sim_log_clear()
    assert populated.set("sta", "op=kick", "ridx=0", "widx=1", "mac=00:11:22:33:44:55") == 0
    assert device.sim_requests() == ["mtk01 kick mac=00:11:22:33:44:55"]
    for args, code in [(["widx=9"], 14), (["widx=1"], 14), (["ridx=2", "widx=1"], 14),
                       (["ridx=0", "widx=1", "mac=00:11:22:33:44"], 0),
                       (["ridx=0", "widx=1"], 0)]:
        assert populated.set("sta", "op=kick", *args) == code
    assert device.sim_requests() == ["mtk01 kick mac=00:11:22:33:44:55"]


def test_bss_over_the_limit_is_emptied(device, populated):
    device.devsim("sta", "fill", "mtk00", "128")	# 129 with STA1
    wait_for(synced(populated, 2), timeout=10)
    assert "mtk00 load sta num error:129" in populated.proc.output()
    g = groups(read_block(populated, "sta"), 17)
    assert len(g[0][2]) == 0 and len(g[8][2]) == 1


def test_failing_driver_empties_only_its_group(device, populated):
    device.devsim("fail", "stainfo", "mtk00")
    wait_for(synced(populated, 2), timeout=10)
    assert "get stainfo from mtk wlan driver error!" in populated.proc.output()
    # per-station queries failing too leave the station, without flow figures
    device.devsim("fail", "kestflow")
    wait_for(synced(populated, 1), timeout=10)
    assert "load eth clnt failed!" in populated.proc.output()
    g = groups(read_block(populated, "sta"), 17)
    assert len(g[8][2]) == 1 and len(g[16][2]) == 0


def test_station_limit_fills_the_block_exactly(device_factory):
    d = device_factory(files={"/etc/ORN.conf": orn_conf(STACNT=4)})
    m = Mng(d)
    for i in range(4):
        d.devsim("client", "add", "00:aa:bb:cc:dd:%02x" % (i + 1))
    wait_for(synced(m, 4), timeout=10)	# every station the block is sized for


def test_sync_skips_while_a_reader_holds_the_lock(device, populated):
    shmid, off, size = blocks(populated)["sta"]
    # held past the next sync and the status read below, however slow they
    # come, and let go then (SIGUSR1)
    reader = device.spawn("%s %d %d %d --sem /stasem --hold %g"
                          % (SHMREAD, shmid, off, size, 30 * TIME_SCALE))
    wait_for(lambda: "locked" in reader.output(), timeout=5)
    device.devsim("sta", "del", "mtk10", STA2)
    wait_for(lambda: "sta semaphore busy, sync skipped" in populated.proc.output(), timeout=10)
    assert populated.kivorn("sta", "status").stdout == "load sta num:3\n"
    reader.signal(signal.SIGUSR1)
    assert reader.wait(10) == 0
    wait_for(synced(populated, 2), timeout=10)	# the next run after the reader


def test_a_semaphore_left_locked_by_a_crash_does_not_block(device):
    # a daemon that died holding the lock leaves the name at 0
    r = device.run(SHMREAD + " --sem-create /stasem 0")
    assert r.returncode == 0, r.stderr
    m = Mng(device)
    device.devsim("client", "add", WIRED)
    wait_for(synced(m, 1), timeout=10)


def test_station_table_longer_than_the_buffer_is_read_within_it(device_factory):
    # the driver counts 200 stations but 4096 bytes hold only 170 entries
    d = device_factory(files={"/etc/ORN.conf": orn_conf(STACNT=200, WIFI6=0)})
    m = Mng(d)
    d.devsim("sta", "fill", "mtk00", "200")
    wait_for(synced(m, 170), timeout=10)
