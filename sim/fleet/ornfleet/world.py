"""What each access point's simulated drivers hold: its VAPs, its wireless
stations and its wired clients, with addresses that tell the access point
and the station apart, so the controller's tables can be checked against
the union of all of them."""
from . import fixture

# the VAPs stations associate with: (interface, radio, wlanid)
STA_VAPS = [(ifname, radio, wlanid) for ifname, radio, wlanid, *_ in fixture.VAPS]


class Station:
    __slots__ = ("ap", "mac", "ip", "ifname", "ridx", "widx", "rssi", "txrate", "rxrate",
                 "wired")

    def __init__(self, ap, mac, ip, ifname=None, ridx=0, widx=0, rssi=-50, txrate=0,
                 rxrate=0, wired=False):
        self.ap, self.mac, self.ip, self.ifname = ap, mac, ip, ifname
        self.ridx, self.widx, self.rssi = ridx, widx, rssi
        self.txrate, self.rxrate, self.wired = txrate, rxrate, wired

    def add_cmds(self):
        client = ["client", "add", self.mac, f"ip={self.ip}", "inrate=1000", "outrate=2000"]
        if self.wired:
            return [client]
        return [["sta", "add", self.ifname, self.mac, f"rssi={self.rssi}",
                 f"txrate={self.txrate}", f"rxrate={self.rxrate}"], client]

    def del_cmds(self):
        if self.wired:
            return [["client", "del", self.mac]]
        return [["sta", "del", self.ifname, self.mac], ["client", "del", self.mac]]


def station(ap, k):
    """The k-th wireless station of access point ap (ap < 256, k < 4096)."""
    ifname, ridx, widx = STA_VAPS[k % len(STA_VAPS)]
    mac = f"0a:{ap:02x}:00:{k >> 8:02x}:{k & 0xff:02x}:5a"
    ip = f"10.{ap}.{k // 200}.{k % 200 + 1}"
    return Station(ap, mac, ip, ifname, ridx, widx, rssi=-40 - k % 40,
                   txrate=144 + k % 7, rxrate=72 + k % 5)


def wired(ap, k):
    return Station(ap, f"0e:{ap:02x}:00:00:{k:02x}:01", f"10.{ap}.250.{k + 1}", wired=True)


def vap_cmds():
    """The driver's state of each VAP as ornmng would have set it."""
    return [["iface", ifname, f"ssid={ssid}", f"authmode={auth}", f"rate={rate}"]
            for ifname, _, _, _, ssid, _, auth, rate in fixture.VAPS]


class Population:
    """Stations and wired clients of one access point."""

    def __init__(self, ap, n_sta, n_wired):
        self.ap = ap
        self.stations = [station(ap, k) for k in range(n_sta)]
        self.wired = [wired(ap, k) for k in range(n_wired)]

    def all(self):
        return self.stations + self.wired

    def add_cmds(self):
        return [c for s in self.all() for c in s.add_cmds()]
