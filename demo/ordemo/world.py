"""The simulated surroundings of the demo's access point: what the wireless
driver and the flow driver report (radios, stations, wired clients), set
through orn-devsim before the daemons start and changed while they run."""

# driver state per VAP: the SSIDs the fixture's /etc/config/wireless names and
# the driver's authentication numbers (7 WPA2-PSK, 0 open)
VAPS = [
    ("mtk00", "orn-office", 7, 286800000),
    ("mtk01", "orn-guest", 0, 0),
    ("mtk10", "orn-office-5g", 7, 1201000000),
    ("mtk11", "orn-iot", 7, 0),
]

# (interface, MAC, rssi, tx/rx Mbit/s, address, in/out bytes per second)
STATIONS = [
    ("mtk00", "3c:22:fb:10:00:01", -48, 286, 258, "192.168.1.101", 52000, 6100),
    ("mtk00", "3c:22:fb:10:00:02", -63, 144, 130, "192.168.1.102", 1200, 800),
    ("mtk01", "a4:83:e7:20:00:01", -70, 72, 65, "192.168.20.15", 300, 250),
    ("mtk11", "b8:27:eb:30:00:01", -55, 24, 24, "192.168.30.40", 40, 20),
]

# a laptop that joins the 5 GHz office network while the demo runs
LATE_STATION = ("mtk10", "f0:18:98:40:00:01", -58, 1201, 960, "192.168.1.103", 250000, 31000)

# and a guest that leaves later
LEAVING_STATION = ("mtk01", "a4:83:e7:20:00:01")

# wired clients behind the access point's LAN ports
WIRED = [
    ("00:1b:a9:50:00:01", "192.168.1.30", 900, 120),
    ("00:24:81:50:00:02", "192.168.1.31", 18000, 2500),
]


def station_cmds(st):
    ifname, mac, rssi, tx, rx, ip, inrate, outrate = st
    return [f"orn-devsim sta add {ifname} {mac} rssi={rssi} txrate={tx} rxrate={rx}",
            f"orn-devsim client add {mac} ip={ip} inrate={inrate} outrate={outrate}"]


def setup_cmds():
    cmds = []
    for ifname, ssid, auth, rate in VAPS:
        cmds.append(f"orn-devsim iface {ifname} ssid={ssid} authmode={auth} rate={rate}")
    for st in STATIONS:
        cmds += station_cmds(st)
    for mac, ip, inrate, outrate in WIRED:
        cmds.append(f"orn-devsim client add {mac} ip={ip} inrate={inrate} outrate={outrate}")
    return cmds
