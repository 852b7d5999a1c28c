"""The device tree of one access point of the fleet: the same firmware and
radio plan on every device, its own serial numbers and LAN address (its
MAC addresses come from the sandbox's --index)."""
import os

PRODUCT = "KIV-Q600"   # a product whose radios may report 802.11ax modes
VERSION = "V2.1_R5P3_20230709"

RELEASE = f"""PRD_TYPE={PRODUCT}
SOFT_MAJOR=2
SOFT_MINOR=1
SOFT_RELEASE=5
SOFT_PATCH=3
SOFT_YEAR=2023
SOFT_MONTH=7
SOFT_DAY=9
"""

# ornmng: two MediaTek radios with eight BSSes each, started from
# /etc/config/wireless (platform 5)
ORN_CONF = """IFIDX=0
RDCNT=2
BSSCNT=8
AGETIME=5
MODE=0
WIFI6=1
STACNT=0
RDTYPE=5
DBSIZE=0
"""

NETWORK = """
config interface 'loopback'
	option ifname 'lo'
	option proto 'static'
	option ipaddr '127.0.0.1'
	option netmask '255.0.0.0'

config interface 'lan'
	option type 'bridge'
	option ifname 'eth0'
	option proto 'static'
	option ipaddr '{addr}'
	option netmask '255.255.255.0'

config interface 'wan'
	option ifname 'eth1'
	option proto 'dhcp'
"""

RADIOS = """
config wifi-device 'radio0'
	option type 'mtwifi'
	option country 'US'
	option band '2G'
	option channel '6'
	option hwmode '11axg'
	option htmode 'HT20'
	option txpower '20'
	option disabled '0'

config wifi-device 'radio1'
	option type 'mtwifi'
	option country 'US'
	option band '5G'
	option channel '36'
	option hwmode '11axa'
	option htmode 'HT80'
	option txpower '23'
	option disabled '0'
"""

# (interface, radio, wlanid, network, SSID, key or None, driver authmode,
# driver bit rate)
VAPS = [
    ("mtk00", 0, 0, "lan", "fleet-office", "fleet-office-key", 7, 286800000),
    ("mtk01", 0, 1, "vlan20", "fleet-guest", None, 0, 0),
    ("mtk10", 1, 0, "lan", "fleet-office-5g", "fleet-office-key", 7, 1201000000),
    ("mtk11", 1, 1, "vlan30", "fleet-iot", "fleet-iot-key-1", 7, 0),
]


def wireless():
    out = [RADIOS]
    for ifname, radio, wlanid, network, ssid, key, _, _ in VAPS:
        out.append(f"\nconfig wifi-iface 'vap{radio}{wlanid}'\n"
                   f"\toption device 'radio{radio}'\n\toption wlanid '{wlanid}'\n"
                   f"\toption ifname '{ifname}'\n\toption network '{network}'\n"
                   f"\toption ssid '{ssid}'\n")
        if key:
            out.append(f"\toption encryption 'psk2-ccmp'\n\toption key '{key}'\n")
        else:
            out.append("\toption encryption 'none'\n")
    return "".join(out)


def serials(index):
    """Board serial (12 characters) and board number (18)."""
    return f"FLT{index:09d}", f"KQ600F{index:012d}"


def crb(addr, extra=""):
    return f"[lan]\nip={addr}\nnm=255.255.255.0\ngw=192.168.1.2\n{extra}"


def make_tree(dest, index, addr, crb_extra="", ornapd_conf="", hosts_extra="", rollback=None):
    """Writes the device tree of access point `index` into dest; rollback,
    when given, is the agent's grace period for a configuration task
    (seconds, 0 off) in /etc/config/orn."""
    sn, rn = serials(index)
    files = {
        "etc/kiv_release": RELEASE,
        "etc/KIV.conf": "ORN_MAXRDCNT=2\n",
        "etc/ORN.conf": ORN_CONF,
        "etc/config/network": NETWORK.format(addr=addr),
        "etc/config/wireless": wireless(),
        "etc/config/orncrb.ini": crb(addr, crb_extra),
        "etc/ornapd.conf": ornapd_conf or "# no cloud service\n",
        "etc/hosts": f"127.0.0.1\tlocalhost\n{addr}\torn-ap\n192.168.1.2\tlan-peer\n"
                     + hosts_extra,
        "etc/resolv.conf": "nameserver 192.168.1.2\n",
        "tmp/kivboard": f"SN:{sn}\nRN:{rn}\n",
    }
    if rollback is not None:
        files["etc/config/orn"] = f"config ornapd 'agent'\n\toption rollback '{rollback}'\n"
    for rel, text in files.items():
        path = os.path.join(dest, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    os.makedirs(os.path.join(dest, "usr", "ramdisk", "coredump"), exist_ok=True)
    return dest
