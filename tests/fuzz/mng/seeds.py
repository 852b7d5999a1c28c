#!/usr/bin/python3
"""Writes the seed inputs of ornmng's and its tools' fuzz targets from the
requests, files and replies the integration tests use:

  mng_request          record + segment (argument text, then driver replies)
  mng_driver_replies   driver replies in request order (see driver_replies.cc)
  mng_orn_conf, mng_kiv_release, mng_kivboard, mng_meminfo   the files
  kivorn_reply         reply record + segment
  kivorn_reload        saved configuration files
  ornapctl_reply       256-byte reply messages of ornapd

Run it after changing a format; the seeds are kept in tests/fuzz/corpus.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "corpus")
FIXTURES = os.path.join(HERE, "..", "..", "integration", "fixtures")

CMD_STATUS, CMD_SHOW, CMD_SET, CMD_SAVE, CMD_HELP = 0x802, 0x803, 0x804, 0x806, 0x808

# module, code, argument text: the requests of the integration tests
REQUESTS = [
    ("sys", CMD_SHOW, ""),
    ("sys", CMD_SET, 'ip=10.0.0.2 gateway=10.0.0.1 netmask=255.255.255.0 dns=8.8.8.8 '
                     'sacdm="ctrl.example" cfgmagic=7 cloudsw=1 wanvlan=10 lanvlan=20'),
    ("sys", CMD_SET, "sacip=192.168.1.2 autofind=1 speedup=1 apmode=2 cfgcloud=3"),
    ("sys", CMD_SAVE, ""),
    ("sys", CMD_STATUS, ""),
    ("bss", CMD_SET, 'ridx=0 widx=1 amode=wpa2-psk key=secret-key-1 ssid="guest net" maxsta=20 '
                     "isolate=1 kick=-80 reject=-85 hide=1 aclmode=1 maclist=00:11:22:33:44:55 "
                     "vlan=30 up=1"),
    ("bss", CMD_SET, "ridx=1 widx=0 amode=open up=0"),
    ("bss", CMD_SHOW, "ridx=0 widx=1"),
    ("bss", CMD_SAVE, ""),
    ("radio", CMD_SET, "ridx=0 channel=6 txpwr=12 phymode=11axg_he20 up=1"),
    ("radio", CMD_SET, "ridx=1 channel=36 phymode=11axa_he160"),
    ("radio", CMD_SHOW, ""),
    ("radio", CMD_SAVE, ""),
    ("sta", CMD_SET, "op=kick ridx=0 widx=1 mac=00:11:22:33:44:55"),
    ("sta", CMD_SHOW, "type=stainfo"),
    ("sta", CMD_SHOW, "type=stacnt ridx=0 widx=0"),
    ("sta", CMD_STATUS, ""),
    ("flowlimit", CMD_SET, "op=ifrate ridx=0 widx=1 vlanid=0 uc_tx=100 uc_rx=0 mc_tx=0 mc_rx=3"),
    ("flowlimit", CMD_SET, "op=clntrate uprate=300 dwrate=400"),
    ("flowlimit", CMD_SET, "op=ipv6 state=1"),
    ("flowlimit", CMD_SHOW, ""),
    ("flowlimit", CMD_SAVE, ""),
    ("portmap", CMD_SET, "op=add srcip=192.168.1.10 sport=80 dport=8080 proto=1 wandev=eth1"),
    ("portmap", CMD_SHOW, ""),
    ("tuple", CMD_SET, "op=add ifidx=1 dstip=10.1.0.0 dmask=16 proto=6 dport=443"),
    ("tuple", CMD_SET, "op=del ifidx=2 proto=17"),
    ("tuple", CMD_SHOW, ""),
    ("bridge", CMD_SET, "op=addbr br=br-lan"),
    ("bridge", CMD_SET, "op=addif br=br-lan if=eth0.5"),
    ("bridge", CMD_SET, "op=delif br=br-lan if=tv0"),
    ("flowsdwan", CMD_SET, "op=addsta mode=1 sta=00:11:22:33:44:55,66:77:88:99:aa:bb"),
    ("flowsdwan", CMD_SET, "op=brset ifidx=1 if=mtk11,mtk00,eth1"),
    ("flowsdwan", CMD_SHOW, ""),
    ("sdwan", CMD_SET, "op=addnet ifname=eth1 wanip=10.0.0.2 wangw=10.0.0.1 dns=10.0.0.53"),
    ("sdwan", CMD_SET, "op=addif ifname=eth1 ifidx=1 dns=10.0.0.53 peerdomain=vpn.example.com "
                       'peerport=9000 user=ap1 pass="s3 cr3t" mtu=1400'),
    ("sdwan", CMD_SHOW, "op=netif ifname=eth1 ifidx=1"),
    ("sdwan", CMD_SHOW, "op=net ifname=eth1"),
    ("database", CMD_STATUS, ""),
    ("database", CMD_SHOW, ""),
    ("proc", CMD_SHOW, ""),
    ("module", CMD_HELP, ""),
    ("clisrv", CMD_HELP, ""),
    ("usrcfg", CMD_SET, "op=sync"),
    # rows the tables refuse or read in their own way
    ("bss", CMD_SET, "ridx=0 widx=0 kick=5 reject=-101 amode=bogus ssid= maclist=00:11"),
    ("flowsdwan", CMD_SHOW, "target=srcif ifidx=1"),
]


def record(module, code, arg_len, out_size=8192, shm_id=1):
    rec = bytearray(1080)
    struct.pack_into("=IIiiII", rec, 0, code, 0, shm_id, arg_len, out_size, 0)
    rec[56:56 + len(module)] = module.encode()
    return bytes(rec)


def request(module, code, args, tape=b""):
    text = args.encode() + b"\0"
    return record(module, code, len(text)) + text + tape


def sta_table(count, macs):
    """A station table reply: 2-byte length, the header, 24-byte entries."""
    body = struct.pack("=H6x", count)
    for i in range(macs):
        e = bytearray(24)
        e[1:7] = bytes([2, 0, 0, 0, i >> 8, i + 1])
        e[8], e[9], e[13] = 0x20, 1, 0xc4
        struct.pack_into("=HH", e, 20, 866, 573)
        body += bytes(e)
    # the length the driver says, the bytes, then "accepted"
    return struct.pack("=H", len(body)) + body + b"\0"


def write(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def fixture(*parts):
    with open(os.path.join(FIXTURES, *parts), "rb") as f:
        return f.read()


def main():
    names = set()
    for module, code, args in REQUESTS:
        word = {CMD_STATUS: "status", CMD_SHOW: "show", CMD_SET: "set", CMD_SAVE: "save",
                CMD_HELP: "help"}[code]
        op = [a.split("=", 1)[1] for a in args.split() if a.startswith(("op=", "type="))]
        name = base = "_".join([module, word] + op[:1])
        while name in names:
            name = "%s_%d" % (base, len(names))
        names.add(name)
        write("mng_request", name, request(module, code, args))
    # refusals of the driver behind a request
    write("mng_request", "bss_set_refused", request("bss", CMD_SET, REQUESTS[5][2], b"\x80" * 4))
    write("mng_request", "sdwan_show_record",
          request("sdwan", CMD_SHOW, "op=netif ifname=eth1 ifidx=1", b"\x41" * 372 + b"\0"))

    write("mng_driver_replies", "empty", b"")
    write("mng_driver_replies", "three_stations", sta_table(3, 3))
    write("mng_driver_replies", "count_lies", sta_table(40, 2) + sta_table(1, 1))
    write("mng_driver_replies", "short_reply", struct.pack("=H", 5) + b"\x05\0\0\0\0" + b"\0")
    write("mng_driver_replies", "refused", b"\xff" * 64)

    write("mng_orn_conf", "default", fixture("default", "etc", "ORN.conf"))
    write("mng_orn_conf", "edges", b"RDCNT=2\nBSSCNT=300\n# c\nX\nSTACNT=0\r\nRDCNT = 2\nA=1=2\n")
    write("mng_kiv_release", "fixture", fixture("mng", "default", "etc", "kiv_release"))
    write("mng_kiv_release", "crlf", b"SOFT_MAJOR=2\r\nPRD_TYPE=" + b"P" * 40 + b"\r\n")
    write("mng_kivboard", "fixture", fixture("mng", "default", "tmp", "kivboard"))
    write("mng_kivboard", "long", b"SN:" + b"S" * 30 + b"\nRN:" + b"R" * 30 + b"\n")
    write("mng_meminfo", "proc", b"MemTotal:       24680692 kB\nMemFree:        12747748 kB\n"
                                 b"MemAvailable:   20928364 kB\nBuffers:          160552 kB\n")
    write("mng_meminfo", "huge", b"MemTotal: 99999999999999 kB\nMemFree: -5 kB\n")

    out = b"sysinfo=0x7f00\nversion=V2.1_R3P4_20230509\n"
    write("kivorn_reply", "show", record("sys", CMD_SHOW, 1, len(out) + 1) + out + b"\0")
    write("kivorn_reply", "unterminated", record("sys", CMD_SHOW, 1) + b"x" * 64)
    write("kivorn_reload", "saved",
          b"sys set autofind=0 cfgcloud=0 cloudsw=0 speedup=0 lanvlan=0 wanvlan=0\n"
          b"sys set cfgmagic=0 ip=0.0.0.0 gateway=0.0.0.0 netmask=0.0.0.0 dns=0.0.0.0"
          b' sacdm="ctrl.example"\n'
          b"radio set ridx=0 channel=6 up=1 txpwr=18 phymode=auto\n"
          b'bss set ridx=0 ssid="Velmora-AX2G" widx=0 amode=wpa2-psk key="13572460" vlan=0 '
          b"isolate=0 hide=0 maxsta=128 kick=0 reject=0 up=1\n"
          b"bss set ridx=0 widx=0 aclmode=0\n"
          b"flowlimit set op=ifrate ridx=0 widx=1 vlanid=0 uc_tx=100 uc_rx=0 mc_tx=0 mc_rx=3\n")
    write("kivorn_reload", "bad_lines", b"\n# c\nsys\nsys show x=1\nset\r\nsys set\n"
                                        + b"sys set a=" + b"x" * 2100 + b"\nsys set b=1")

    def msg(mtype, text):
        t = text.encode()
        return struct.pack("=HH", mtype, len(t) + 1) + t + b"\0" * (252 - len(t))
    end = struct.pack("=HH", 0, 0) + b"\0" * 252
    write("ornapctl_reply", "dump", msg(1, "crb:\n") + msg(1, "sac.ip=1.2.3.4\n") + end)
    write("ornapctl_reply", "len_lies", struct.pack("=HH", 1, 0xffff) + b"A" * 252)


if __name__ == "__main__":
    main()
