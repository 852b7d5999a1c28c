// orn-devsim: starts and stops the platform simulator and passes command
// lines to it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "proto.h"
#include "server.h"

namespace {

const char kHelp[] =
	"usage: orn-devsim COMMAND [ARG...]\n"
	"Platform simulator: the wireless driver, the flow driver /dev/kestflow and a\n"
	"/dev/sdwan stand-in, served to programs run with LD_PRELOAD=libornsim.so.\n"
	"Socket: /tmp/.orn-devsim.sock, or $ORN_DEVSIM_SOCK.\n"
	"\n"
	"  start [--foreground]     start the daemon (returns once it answers)\n"
	"  stop                     stop it\n"
	"  reset                    forget all simulated state and fault rules\n"
	"  log [--clear]            print the request log, one line per request\n"
	"  clear-log                empty the request log\n"
	"  batch                    the commands of standard input, one per line\n"
	"                           (words split at blanks), until one fails\n"
	"\n"
	"Wireless driver (interfaces mtk<radio><bss>):\n"
	"  iface                    one line per interface seen so far\n"
	"  iface IFNAME             its state, then 'set KEY=VALUE' per set-command key\n"
	"  iface IFNAME [ssid=TEXT] [channel=N] [bssid=MAC] [rate=BPS] [authmode=N]\n"
	"               [phymask=N] [bw=N] [radioon=0|1] [sub52d=N] [sub716=TEXT]\n"
	"                           channel, phymask, bw, radioon are the radio's\n"
	"  sta add IFNAME MAC [rssi=N] [txrate=N] [rxrate=N] [phymask=N] [bw=N]\n"
	"                     [byte7=N] [flaga=N] [flagb=N]   add or update a station\n"
	"  sta fill IFNAME N [FIELD=N...]   add N stations 02:5a:<r>:<b>:<hi>:<lo>\n"
	"  sta del IFNAME MAC | sta clear IFNAME | sta list IFNAME\n"
	"\n"
	"Flow driver:\n"
	"  client add MAC [ip=A.B.C.D] [value8=N] [inrate=N] [outrate=N] [total1=N]\n"
	"                 [total2=N]   a client record; one whose MAC is a station of\n"
	"                              some interface is not listed as wired\n"
	"  client del MAC | client clear\n"
	"  ifcnt INDEX [tx=N] [rx=N] [mc_tx=N] [mc_rx=N]   counters, INDEX 0..17\n"
	"  totals [sta_tx=N] [sta_rx=N]\n"
	"  count N|auto             the client count (auto: number of client records)\n"
	"  flow                     print limits, switches, lists, clients, counters\n"
	"\n"
	"/dev/sdwan stand-in (used when no real /dev/sdwan exists, or with\n"
	"ORN_DEVSIM_SDWAN=1; never with ORN_DEVSIM_SDWAN=0):\n"
	"  sdwan                    print nets and netifs\n"
	"  sdwan log                the module's log lines (refusals and their reasons)\n"
	"  sdwan netif WAN IDX KEY=VALUE...   set status fields: state (name or number),\n"
	"                           peer_ip, my_ip, peer_ip6, peer_port, my_port, gateway,\n"
	"                           dns0, dns1, token, session_id, peer_mtu, mtu,\n"
	"                           peer_encrypt, encrypt, peer_flag9, maxdelay, mindelay,\n"
	"                           curdelay, auth_time, established_time, rx_time and\n"
	"                           the counters rxpkts, rxbytes, txpkts, txbytes, ...\n"
	"  sdwan net WAN KEY=VALUE...   ipid, gatewaymac, gatewayvalid, skbholds,\n"
	"                           rxpkts, txpkts\n"
	"\n"
	"Faults (REQUEST as named in the log; kestflow or sdwan: every request on\n"
	"that device; open: the open of a device):\n"
	"  fail REQUEST [IFNAME|DEVICE]\n"
	"  fail set [KEY] [IFNAME]  a set command (of one key) fails with EINVAL\n"
	"  fail get [SUB] [IFNAME]  a get sub-command (e.g. 0x511) fails\n"
	"  unfail ... | unfail all\n";

int connect_sim(const char *path, bool quiet)
{
	sockaddr_un addr{};
	addr.sun_family = AF_UNIX;
	snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path);
	int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
	if (s < 0 || connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) < 0) {
		if (!quiet)
			fprintf(stderr, "orn-devsim: not running (connect %s: %s)\n", path,
				strerror(errno));
		if (s >= 0)
			close(s);
		return -1;
	}
	timeval tv{10, 0};
	setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
	return s;
}

alignas(8) char g_msg[sizeof(devsim_hdr) + DEVSIM_MAX_DATA];

// One command line to the daemon; returns its exit status, -1 on transport
// errors (reported).
int command(const std::string &words, uint32_t arg, std::string &text, uint32_t *arg_out)
{
	const char *path = devsim_sock_path();
	int s = connect_sim(path, false);
	if (s < 0)
		return -1;
	devsim_hdr h{};
	h.magic = DEVSIM_MAGIC;
	h.kind = DEVSIM_CLI;
	h.arg0 = arg;
	h.len = static_cast<uint32_t>(words.size());
	if (words.size() > DEVSIM_MAX_DATA - 1) {
		fprintf(stderr, "orn-devsim: command line too long\n");
		close(s);
		return 2;
	}
	memcpy(g_msg, &h, sizeof(h));
	memcpy(g_msg + sizeof(h), words.data(), words.size());
	ssize_t n = -1;
	if (send(s, g_msg, sizeof(h) + words.size(), MSG_NOSIGNAL) >= 0)
		n = recv(s, g_msg, sizeof(g_msg), 0);
	close(s);
	if (n < static_cast<ssize_t>(sizeof(h))) {
		fprintf(stderr, "orn-devsim: no answer from %s (%s)\n", path,
			n < 0 ? strerror(errno) : "connection closed");
		return -1;
	}
	memcpy(&h, g_msg, sizeof(h));
	text.assign(g_msg + sizeof(h), static_cast<size_t>(n) - sizeof(h));
	if (arg_out)
		*arg_out = h.arg0;
	return h.result;
}

int cmd_start(bool foreground)
{
	const char *path = devsim_sock_path();
	int s = connect_sim(path, true);
	if (s >= 0) {
		close(s);
		fprintf(stderr, "orn-devsim: already running on %s\n", path);
		return 0;
	}
	if (foreground)
		return server_run(path, -1);
	int p[2];
	if (pipe2(p, O_CLOEXEC) < 0) {
		perror("orn-devsim: pipe");
		return 1;
	}
	pid_t pid = fork();
	if (pid < 0) {
		perror("orn-devsim: fork");
		return 1;
	}
	if (pid == 0) {
		// Away from the caller's session and output, so a caller that
		// reads our output to its end is not kept waiting.
		close(p[0]);
		setsid();
		int null = open("/dev/null", O_RDWR);
		if (null >= 0) {
			dup2(null, 0);
			dup2(null, 1);
			dup2(null, 2);
			if (null > 2)
				close(null);
		}
		_exit(server_run(path, p[1]));
	}
	close(p[1]);
	char buf[600];
	ssize_t n;
	do
		n = read(p[0], buf, sizeof(buf) - 1);
	while (n < 0 && errno == EINTR);
	close(p[0]);
	if (n == 1 && buf[0] == 'R')
		return 0;
	buf[n > 0 ? n : 0] = 0;
	fprintf(stderr, "%s\n", n > 1 ? buf + 1 : "orn-devsim: daemon did not start");
	return 1;
}

int cmd_log(bool clear)
{
	std::string chunk;
	uint32_t offset = 0, next = 0;
	for (;;) {
		int rc = command("__log", offset, chunk, &next);
		if (rc != 0)
			return rc < 0 ? 1 : rc;
		if (chunk.empty())
			break;
		fwrite(chunk.data(), 1, chunk.size(), stdout);
		offset = next;
	}
	fflush(stdout);
	// Lines logged while we printed stay for the next reader.
	if (clear && command("__logdrop", offset, chunk, nullptr) != 0)
		return 1;
	return 0;
}

// One request per line of standard input, so that setting up hundreds of
// stations costs one process, not hundreds. Ends at the first command that
// fails, with its status, naming the line.
int cmd_batch()
{
	char line[4096];
	unsigned n = 0;
	while (fgets(line, sizeof(line), stdin)) {
		n++;
		std::string words;
		for (char *w = strtok(line, " \t\r\n"); w; w = strtok(nullptr, " \t\r\n")) {
			words += w;
			words.push_back('\0');
		}
		if (words.empty())
			continue;
		std::string out;
		int rc = command(words, 0, out, nullptr);
		if (rc != 0) {
			if (rc > 0)
				fwrite(out.data(), 1, out.size(), stderr);
			fprintf(stderr, "orn-devsim: batch line %u failed\n", n);
			return rc < 0 ? 1 : rc;
		}
		fwrite(out.data(), 1, out.size(), stdout);
	}
	return 0;
}

}  // namespace

int main(int argc, char **argv)
{
	if (argc < 2) {
		fputs(kHelp, stderr);
		return 2;
	}
	std::string cmd = argv[1];
	if (cmd == "--help" || cmd == "-h" || cmd == "help") {
		fputs(kHelp, stdout);
		return 0;
	}
	if (cmd == "start")
		return cmd_start(argc > 2 && (strcmp(argv[2], "--foreground") == 0 ||
					      strcmp(argv[2], "-f") == 0));
	if (cmd == "log")
		return cmd_log(argc > 2 && strcmp(argv[2], "--clear") == 0);
	if (cmd == "batch")
		return cmd_batch();
	if (cmd == "stop") {
		std::string out;
		return command("stop", 0, out, nullptr) == 0 ? 0 : 1;
	}
	std::string words;
	for (int i = 1; i < argc; i++) {
		words += argv[i];
		words.push_back('\0');
	}
	std::string out;
	int rc = command(words, 0, out, nullptr);
	if (rc < 0)
		return 1;
	fwrite(out.data(), 1, out.size(), rc == 0 ? stdout : stderr);
	return rc;
}
