"""The VM demo's story, run inside the test VM by demo/vm/guest.sh (which
made the interfaces, the namespaces and loaded orn_sdwan): the access point
joins sacsim, kivorn brings an SD-WAN tunnel to sdwan-server up through the
real module, and the controller's SD-WAN interface report shows it reach
DATA and its counters rise while ping runs through it. Every step counts
from what sacsim decoded (its JSON records). Lines go to standard output
with the prefix "@demo ", which the host relays."""
import argparse
import os
import signal
import subprocess
import sys
import time

from . import narrate, world
from .story import HEARTBEAT, PORT, AP_ADDR, PEER_ADDR, VERIFY, StepFailed

SRC = os.environ.get("ORN_SRC", os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
BUILD = os.environ.get("ORN_BUILD", os.path.join(SRC, "build"))
sys.path.insert(0, os.path.join(SRC, "sim", "peers"))
from orn_peers.jsontail import JsonTail  # noqa: E402

LAN_NS, WAN_NS = "orn-demo-lan", "orn-demo-wan"
PIDS = "/tmp/orn-demo.pids"  # guest.sh's cleanup ends what is left in it

# The tunnel: WAN eth1 toward the server, netif 0 on it. The same values go
# into /etc/config/network (what the agent reports from) and into kivorn.
WAN = dict(ifname="eth1", wanip="10.1.0.2", wangw="10.1.0.1")
NETIF = dict(ifidx=0, peerip="10.1.0.1", peerport=8700, user="orn-demo-ap",
             passwd="Dm0-tunnel.pw", mtu=1436)
NETIF_DEV = "eth1.ulok0"
GRANTED = "10.200.0.2"       # the address the server hands the netif
BEHIND = "172.16.9.1"        # an address behind the server, the ping's target
TAG = bytes.fromhex("5357")  # protocol tag of the module and the server

STEPS = [
    ("discovery", "discovery request broadcast", "the agent sent no discovery request"),
    ("join", "joined", "no join was accepted"),
    ("ap", "access point report", "no access point report arrived"),
    ("notunnel", "SD-WAN report before the tunnel: netif 0 FREE",
     "no SD-WAN interface report arrived"),
    ("addnet", "kivorn sdwan set op=addnet", "the net was not added"),
    ("addif", "kivorn sdwan set op=addif", "the netif was not added"),
    ("reported", "the netif in the SD-WAN report", "no SD-WAN report listed netif 0"),
    ("data", "netif in state DATA", "the SD-WAN report never showed the netif in DATA"),
    ("ping", "ping answered through the tunnel", "no ping reply came through the tunnel"),
    ("rising", "rx and tx counters rising in two reports",
     "the SD-WAN report's counters did not rise while ping ran"),
]


def options(argv):
    p = argparse.ArgumentParser(prog="vmstory")
    p.add_argument("--duration", type=float, default=45)
    p.add_argument("-v", "--verbose", action="store_true")
    p.add_argument("--json-dir", default="/tmp/orn-demo")
    return p.parse_args(argv)


def network_section():
    """The netif as the device's configuration service writes it."""
    return ("\nconfig sdwan-netif 'netif0'\n"
            f"\toption idx '{NETIF['ifidx']}'\n"
            f"\toption wandev '{WAN['ifname']}'\n"
            "\toption auto '1'\n"
            "\toption encrypt '0'\n"
            f"\toption mtu '{NETIF['mtu']}'\n"
            f"\toption username '{NETIF['user']}'\n"
            f"\toption password '{NETIF['passwd']}'\n"
            f"\toption serverip '{NETIF['peerip']}'\n"
            f"\toption serverport '{NETIF['peerport']}'\n"
            "\toption rule 'nat'\n")


class VmDemo:
    def __init__(self, o):
        self.o = o
        self.scale = float(os.environ.get("ORN_TIME_SCALE", "1"))
        self.dir = o.json_dir
        os.makedirs(self.dir, exist_ok=True)
        self.json = os.path.join(self.dir, "sacsim.json")
        self.ctl = os.path.join(self.dir, "sacsim.ctl")
        self.srv_json = os.path.join(self.dir, "sdwan-server.json")
        self.srv_ctl = os.path.join(self.dir, "sdwan-server.ctl")
        self.t0 = time.monotonic()
        self.done, self.counts, self.faults = {}, {}, []
        self.procs = []
        self.last_data = None  # (rx, tx) of the last report in DATA
        self.rises = 0         # DATA reports after the ping started, both counters up
        self.ping = None
        self.ping_replies = 0
        self.env = dict(os.environ, LD_PRELOAD=os.path.join(BUILD, "lib", "libornsim.so"),
                        ORN_DEVSIM_SDWAN="0")

    # -- output and commands ------------------------------------------------

    def say(self, text, detail=False):
        if detail and not self.o.verbose:
            return
        t = time.monotonic() - self.t0
        for line in text.split("\n"):
            sys.stdout.write(f"@demo [{t:5.1f}s] {line}\n")
        sys.stdout.flush()

    def sh(self, argv, what, env=None, ok=(0,)):
        self.say("device$ " + " ".join(str(a) for a in argv), detail=True)
        res = subprocess.run([str(a) for a in argv], capture_output=True, text=True,
                             env=env or self.env, stdin=subprocess.DEVNULL, timeout=30)
        if res.returncode not in ok:
            raise StepFailed(f"{what} failed (exit {res.returncode}): "
                             f"{(res.stderr or res.stdout).strip()}")
        return res.stdout

    def spawn(self, argv, name, ns=None, env=None):
        if ns:
            argv = ["ip", "netns", "exec", ns] + argv
        log = open(os.path.join(self.dir, name + ".log"), "ab")
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log,
                             stderr=subprocess.STDOUT, env=env or self.env)
        log.close()
        p.name = name
        self.procs.append(p)
        with open(PIDS, "a") as f:
            f.write(f"{p.pid}\n")
        return p

    def wait(self, cond, seconds, what):
        deadline = time.monotonic() + seconds * self.scale
        while not cond():
            self.check_procs(what)
            if time.monotonic() > deadline:
                raise StepFailed(f"timed out {what}")
            time.sleep(0.05)

    def check_procs(self, what=""):
        for p in self.procs:
            if p.poll() is not None:
                raise StepFailed(f"{p.name} ended (exit {p.returncode}) {what}; its output: "
                                 f"{os.path.join(self.dir, p.name + '.log')}")

    def control(self, path, line):
        from orn_peers import control
        reply = control.send(path, line)[0]
        if not reply.startswith("ok"):
            raise StepFailed(f"{os.path.basename(path)} refused {line!r}: {reply}")
        return reply

    # -- set-up -----------------------------------------------------------------

    def start(self):
        self.say("Starting the access point in the VM: the real orn_sdwan module on "
                 "/dev/sdwan, the platform simulator for the radios and the flow driver")
        self.sh(["orn-devsim", "start"], "orn-devsim start")
        cmds = world.setup_cmds()
        self.sh(["sh", "-c", " && ".join(f"{c} >/dev/null" for c in cmds)],
                "setting up the simulated driver")
        self.say(f"Simulated driver: {len(world.VAPS)} VAPs up, {len(world.STATIONS)} "
                 f"stations associated, {len(world.WIRED)} wired clients on the LAN")
        with open("/etc/config/network", "a") as f:
            f.write(network_section())
        self.say(f"/etc/config/network names SD-WAN netif {NETIF['ifidx']} on WAN "
                 f"{WAN['ifname']}: server {NETIF['peerip']}:{NETIF['peerport']}, user "
                 f"{NETIF['user']}, MTU {NETIF['mtu']}")

        self.spawn(["ornmng"], "ornmng")
        self.spawn(["sdwan-server", "--listen", NETIF["peerip"], "--port",
                    str(NETIF["peerport"]), "--tun", "orntun0", "--tun-addr", "10.200.0.1/24",
                    "--control", self.srv_ctl, "--json", self.srv_json, "-q"],
                   "sdwan-server", ns=WAN_NS, env=dict(os.environ))
        self.spawn(["sacsim", "--listen", PEER_ADDR, "--port", str(PORT), "--verify", VERIFY,
                    "--json", self.json, "--control", self.ctl], "sacsim", ns=LAN_NS,
                   env=dict(os.environ))
        self.tail = JsonTail(self.json)
        self.wait(lambda: os.path.exists("/tmp/.ornmng.sock"), 20,
                  "waiting for ornmng's command socket")
        self.say("ornmng is up (its sdwan module talks to the real /dev/sdwan)")
        self.wait(lambda: os.path.exists(self.ctl), 30, "waiting for sacsim to start")
        self.say(f"Controller (sacsim) listening on {PEER_ADDR}:{PORT} on the LAN side")
        self.wait(lambda: os.path.exists(self.srv_ctl), 30,
                  "waiting for the SD-WAN server to start")
        self.warm_server()
        self.say(f"SD-WAN server listening on {NETIF['peerip']}:{NETIF['peerport']} on the "
                 f"WAN side; {BEHIND} is behind it")

        self.spawn(["ornapd", "-d", "1", "-p", str(PORT), "-h", str(HEARTBEAT), "-t", "5"],
                   "ornapd")
        self.wait(lambda: os.path.exists("/tmp/.ornapd.sock"), 20,
                  "waiting for ornapd's inspection socket")
        self.sh(["ornapctl", "lan", "add", "br-lan", AP_ADDR, "255.255.255.0", PEER_ADDR],
                "ornapctl lan add")
        self.say(f"ornapd started (heartbeat every {HEARTBEAT} s), LAN address {AP_ADDR}/24 "
                 "handed to it")
        self.t_agent = time.monotonic()

    def warm_server(self):
        """One AUTH request of our own, so that the server has its cipher
        loaded (slow the first time under emulation) before the netif's
        first request; its session gets an address no netif is granted."""
        import socket
        import struct
        from orn_peers import tunnel_wire as tw
        self.control(self.srv_ctl, "grant client_ip=10.200.0.250")
        body = (tw.option(3, struct.pack(">H", 1400)) + tw.option(1, b"warm")
                + tw.option(2, tw.password_block(TAG, b"warm", b"up")))
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.settimeout(8 * self.scale)
            s.sendto(tw.control_packet(0x13, 0, b"\0\0", b"\0" * 4, TAG, body),
                     (NETIF["peerip"], NETIF["peerport"]))
            try:
                s.recv(2048)
            except socket.timeout:
                pass
        self.control(self.srv_ctl, f"grant client_ip={GRANTED}")

    # -- the tunnel -----------------------------------------------------------

    def kivorn_set(self, args, step):
        argv = ["kivorn", "sdwan", "set"] + [f"{k}={v}" for k, v in args.items()]
        shown = " ".join(a if not a.startswith("pass=") else "pass=********" for a in argv)
        self.say(f"Device: {shown}")
        self.sh(argv, shown)
        self.mark(step)

    def add_tunnel(self):
        self.kivorn_set(dict(op="addnet", **WAN), "addnet")
        # the module takes its next hop from the system's ARP entry
        self.sh(["ping", "-c", "1", "-W", "2", WAN["wangw"]], "ping to the WAN gateway")
        self.kivorn_set(dict(op="addif", ifname=WAN["ifname"], ifidx=NETIF["ifidx"],
                             peerip=NETIF["peerip"], peerport=NETIF["peerport"],
                             user=NETIF["user"], **{"pass": NETIF["passwd"]},
                             mtu=NETIF["mtu"]), "addif")
        # the netif's timer takes the gateway's MAC from that entry
        self.wait(self.gateway_valid, 10, "waiting for the net to learn its gateway")
        self.say(f"  the net on {WAN['ifname']} knows its gateway {WAN['wangw']}", detail=True)
        self.say(f"  the module created {NETIF_DEV}; it now authenticates with the server")

    def gateway_valid(self):
        out = self.sh(["kivorn", "sdwan", "show", "op=net", f"ifname={WAN['ifname']}"],
                      "kivorn sdwan show op=net")
        return "gatewayvalid=1" in out.split()

    def has_address(self):
        out = self.sh(["ip", "-4", "-o", "addr", "show", "dev", NETIF_DEV], "ip addr show")
        return f" {GRANTED}/" in out

    def start_ping(self):
        # the module gives the netif its granted address right after DATA;
        # a ping started before would take another source address
        self.wait(self.has_address, 10, f"waiting for {GRANTED} on {NETIF_DEV}")
        self.sh(["ip", "route", "add", f"{BEHIND}/32", "dev", NETIF_DEV], "ip route add")
        self.say(f"Device: ip route add {BEHIND}/32 dev {NETIF_DEV}; ping {BEHIND} "
                 "(through the tunnel, every 0.5 s)")
        self.ping = subprocess.Popen(["ping", "-n", "-i", "0.5", "-W", "3",
                                      BEHIND], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, text=True)
        os.set_blocking(self.ping.stdout.fileno(), False)
        with open(PIDS, "a") as f:
            f.write(f"{self.ping.pid}\n")
        self.ping_buf = ""

    def read_ping(self):
        if not self.ping:
            return
        try:
            data = self.ping.stdout.read() or ""
        except (BlockingIOError, TypeError):
            data = ""
        self.ping_buf += data
        *lines, self.ping_buf = self.ping_buf.split("\n")
        for line in lines:
            if " bytes from " in line:
                self.ping_replies += 1
                if self.ping_replies == 1:
                    self.say(f"ping: {line.strip()}")
                    self.mark("ping")
                else:
                    self.say(f"ping: {line.strip()}", detail=True)
            elif line.strip() and ("packets transmitted" in line or "rtt" in line):
                self.say(f"ping: {line.strip()}")

    def stop_ping(self):
        if self.ping and self.ping.poll() is None:
            self.ping.send_signal(signal.SIGINT)
            try:
                self.ping.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.ping.kill()
                self.ping.wait()
            os.set_blocking(self.ping.stdout.fileno(), True)
            self.read_ping()
            self.ping_buf += "\n"
            self.read_ping()

    # -- the story --------------------------------------------------------------

    def mark(self, step):
        if step not in self.done:
            self.done[step] = time.monotonic() - self.t0
            self.step_time = time.monotonic()

    def handle(self, rec):
        kind, d = rec.get("kind"), rec.get("dir")
        if d in ("rx", "tx") and rec.get("errors"):
            self.faults.append(f"{kind} ({d}): {'; '.join(rec['errors'])}")
        if d == "rx":
            self.counts[kind] = self.counts.get(kind, 0) + 1
        for line in self.narrator.lines(rec):
            self.say(line)
        if kind == "disreq" and d == "rx":
            self.mark("discovery")
        elif kind == "joinresp" and d == "tx":
            if rec["status"] != 1:
                raise StepFailed("the controller refused the join")
            self.mark("join")
        elif kind == "ap" and d == "rx" and "join" in self.done:
            self.mark("ap")
        elif kind == "sdwnetif" and d == "rx" and "join" in self.done:
            self.on_netif_report(rec)

    def on_netif_report(self, rec):
        n = next((x for x in rec["netifs"] if x["netifidx"] == NETIF["ifidx"]), None)
        if "addnet" not in self.done:
            # the module answers for a netif it does not hold with a FREE record
            if n is None or n["state_name"] == "FREE":
                self.mark("notunnel")
                self.add_tunnel()
            return
        if n is None or n["state_name"] == "FREE":
            return
        self.mark("reported")
        if n["state_name"] != "DATA":
            self.last_data = None
            return
        if "data" not in self.done:
            self.mark("data")
            self.say(f"Tunnel up: netif {n['netifidx']} is in DATA with the address {n['my_ip']} "
                     f"from the server {n['peer_ip']}:{n['peer_port']}")
            self.start_ping()
        rx, tx = n["rxbytes"], n["txbytes"]
        if self.last_data is not None:
            drx, dtx = rx - self.last_data[0], tx - self.last_data[1]
            self.say(f"Tunnel counters: received {rx} bytes (+{drx}), sent {tx} bytes (+{dtx}) "
                     "since the last report")
            if "ping" in self.done and drx > 0 and dtx > 0:
                self.rises += 1
                if self.rises >= 2:
                    self.mark("rising")
        else:
            self.say(f"Tunnel counters: received {rx} bytes, sent {tx} bytes")
        self.last_data = (rx, tx)

    def next_step(self):
        for name, _, hint in STEPS:
            if name not in self.done:
                return name, hint
        return None, None

    def run_story(self):
        self.narrator = narrate.Narrator(self.o.verbose)
        self.step_time = time.monotonic()
        step_limit = max(30, 10 * HEARTBEAT) * self.scale
        while True:
            for rec in self.tail.read():
                self.handle(rec)
            self.read_ping()
            step, hint = self.next_step()
            now = time.monotonic()
            if step is None and now - self.t_agent >= self.o.duration:
                return
            if step is not None and now - self.step_time > step_limit:
                raise StepFailed(f"{hint} within {step_limit:.0f} s")
            self.check_procs()
            time.sleep(0.1)

    # -- end ------------------------------------------------------------------

    def remove_tunnel(self):
        for op in ("delif", "delnet"):
            args = ["kivorn", "sdwan", "set", f"op={op}", f"ifname={WAN['ifname']}"]
            if op == "delif":
                args.append(f"ifidx={NETIF['ifidx']}")
            self.say("Device: " + " ".join(args), detail=True)
            subprocess.run(args, env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)

    def diagnose(self):
        """What the tunnel looked like when the ping went unanswered."""
        self.say("Why the ping went unanswered, as far as the device and the server know:")
        try:
            self.say("  server: " + self.control(self.srv_ctl, "stats"))
        except (OSError, StepFailed) as e:
            self.say(f"  server: {e}")
        for argv in (["ip", "-s", "addr", "show", "dev", NETIF_DEV],
                     ["ip", "route", "get", BEHIND],
                     ["kivorn", "sdwan", "show", "op=netif", f"ifname={WAN['ifname']}",
                      f"ifidx={NETIF['ifidx']}"]):
            res = subprocess.run(argv, capture_output=True, text=True, env=self.env)
            for line in (res.stdout + res.stderr).splitlines():
                if not line.startswith("password="):
                    self.say("  " + line)

    def stop(self):
        self.stop_ping()
        if "data" in self.done and "ping" not in self.done:
            self.diagnose()
        if "addnet" in self.done and self.procs and self.procs[0].poll() is None:
            self.remove_tunnel()
        for path in (self.srv_ctl, self.ctl):
            try:
                self.control(path, "quit")
            except (OSError, StepFailed):
                pass
        for p in reversed(self.procs):
            if p.poll() is None and p.name not in ("sacsim", "sdwan-server"):
                p.terminate()
        for p in self.procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        subprocess.run(["orn-devsim", "stop"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def summary(self, ok):
        self.say("Summary:")
        for name, text, _ in STEPS:
            if name in self.done:
                self.say(f"  done     {text} (at {self.done[name]:.1f} s)")
            else:
                self.say(f"  MISSING  {text}")
        reports = ", ".join(f"{self.counts.get(k, 0)} {k}" for k in
                            ("ap", "sta", "ethclnt", "sdwnetif"))
        self.say(f"  datagrams decoded from the access point: {reports}")
        if self.last_data:
            self.say(f"  tunnel counters in the last report: received {self.last_data[0]} "
                     f"bytes, sent {self.last_data[1]} bytes; {self.ping_replies} ping replies")
        if self.faults:
            self.say(f"  {len(self.faults)} datagrams with faults, first: {self.faults[0]}")
        self.say("Demo finished: every step happened" if ok
                 else "Demo FAILED: a step did not happen (see above)")

    def run(self):
        ok = False
        try:
            self.start()
            self.run_story()
            if self.faults:
                raise StepFailed(f"{len(self.faults)} datagrams from the access point broke "
                                 f"the wire format: {self.faults[0]}")
            ok = True
        except StepFailed as e:
            self.say(f"FAILED: {e}")
        except subprocess.TimeoutExpired as e:
            self.say(f"FAILED: {e.cmd[0]} did not answer within {e.timeout:.0f} s")
        except KeyboardInterrupt:
            self.say("Interrupted")
        finally:
            self.stop()
        self.summary(ok)
        return 0 if ok else 1


def main(argv):
    signal.signal(signal.SIGTERM, lambda s, f: (_ for _ in ()).throw(KeyboardInterrupt()))
    return VmDemo(options(argv)).run()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
