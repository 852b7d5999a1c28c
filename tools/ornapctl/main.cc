// ornapctl: the client of ornapd's inspection socket. One subcommand per
// inspection command; prints the text of every reply message.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reply.h"
#include "runtime/ipc_msg.h"

namespace {

const char usage_text[] =
	"Usage: ornapctl [-s SOCKET] COMMAND [ARG...]\n"
	"Inspect and adjust a running ornapd through " "/tmp/.ornapd.sock.\n"
	"\n"
	"  dump                          every table of the agent\n"
	"  lan add IFNAME IP MASK GW     LAN interface address added or changed\n"
	"  lan del IFNAME                LAN interface address removed\n"
	"  sac ip ADDR                   controller address\n"
	"  sac domain NAME               controller domain (at most 31 characters)\n"
	"  sac verify TEXT               controller verification string (at most 15)\n"
	"  inject TEXT                   store TEXT as a task answer\n"
	"  reload wl|sdwan               rebuild the wireless inventory or SD-WAN info\n"
	"  cloud on|off                  cloud reporting switch\n"
	"  ipv6 on|off                   IPv6 forwarding switch (next start)\n"
	"  vlan ID                       LAN VLAN (0 to 4094)\n"
	"  mode N                        access point mode (0 to 255)\n"
	"  auto on|off                   controller auto discovery\n"
	"  vac state on|off              virtual controller processing\n"
	"  vac count                     virtual controller counters\n"
	"  vac cmd APLIST COMMAND...     hand a command to access points (APLIST like ,0,3 or ,-1)\n"
	"  vac ap online|offline         access point records\n"
	"  vac radio                     radios of the access points\n"
	"  vac vap                       VAPs of the access points\n"
	"  vac sta [APID|all]            stations, of one access point or all\n"
	"  vac del APID|all              delete access point records\n"
	"  vac task                      task states\n"
	"  rollback [show]               pending configuration change, its deadline, last rollback\n"
	"  rollback confirm|now          keep the pending change / roll it back now\n"
	"\n"
	"Exit status: 0 done, 1 ornapd not reachable, 2 bad arguments.\n";

struct request {
	ipc_msg msg{};
	bool until_end = false;  // read to the end marker (dump) or to the close
};

[[noreturn]] void bad(const char *fmt, const char *arg = "")
{
	fprintf(stderr, "ornapctl: ");
	fprintf(stderr, fmt, arg);
	fprintf(stderr, "\nTry 'ornapctl --help'.\n");
	exit(2);
}

void put_text(request &r, const char *text, size_t max, const char *what)
{
	size_t n = strlen(text);
	if (n > max) {
		fprintf(stderr, "ornapctl: %s is longer than %zu characters\n", what, max);
		exit(2);
	}
	memcpy(r.msg.text, text, n);
	r.msg.len = static_cast<uint16_t>(n + 1);
}

uint8_t parse_switch(const char *v)
{
	if (!strcmp(v, "on") || !strcmp(v, "1"))
		return 1;
	if (!strcmp(v, "off") || !strcmp(v, "0"))
		return 0;
	bad("expected on or off, not '%s'", v);
}

unsigned long parse_num(const char *v, unsigned long max, const char *what)
{
	char *end = nullptr;
	errno = 0;
	unsigned long n = strtoul(v, &end, 10);
	if (!*v || *end || errno || n > max || v[0] == '-') {
		fprintf(stderr, "ornapctl: %s must be a number from 0 to %lu, not '%s'\n", what,
			max, v);
		exit(2);
	}
	return n;
}

uint32_t parse_ip(const char *v, const char *what)
{
	struct in_addr a;
	if (inet_pton(AF_INET, v, &a) != 1) {
		fprintf(stderr, "ornapctl: %s '%s' is not an IPv4 address\n", what, v);
		exit(2);
	}
	return a.s_addr;
}

void put_byte(request &r, uint8_t b)
{
	r.msg.text[0] = static_cast<char>(b);
	r.msg.len = 1;
}

void put_u32(request &r, size_t off, uint32_t v)
{
	memcpy(r.msg.text + off, &v, 4);
}

std::string join(int argc, char **argv, int from)
{
	std::string s;
	for (int i = from; i < argc; i++) {
		if (i > from)
			s += ' ';
		s += argv[i];
	}
	return s;
}

void need(int argc, int n, const char *form)
{
	if (argc != n)
		bad("usage: ornapctl %s", form);
}

request build_vac(int argc, char **argv)
{
	request r;
	if (argc < 2)
		bad("vac needs a subcommand");
	const char *sub = argv[1];
	if (!strcmp(sub, "state")) {
		need(argc, 3, "vac state on|off");
		r.msg.type = IPC_CMD_VAC_STATE;
		put_byte(r, parse_switch(argv[2]));
	} else if (!strcmp(sub, "count")) {
		need(argc, 2, "vac count");
		r.msg.type = IPC_CMD_VAC_COUNT;
	} else if (!strcmp(sub, "cmd")) {
		if (argc < 4)
			bad("usage: ornapctl vac cmd APLIST COMMAND...");
		r.msg.type = IPC_CMD_VAC_CMD;
		std::string list = argv[2], cmd = join(argc, argv, 3);
		if (list.size() > IPC_VAC_LIST_LEN - 1)
			bad("access point list is longer than 47 characters");
		if (cmd.size() > IPC_VAC_CMD_LEN - 1)
			bad("command is longer than 199 characters");
		memcpy(r.msg.text, list.c_str(), list.size());
		memcpy(r.msg.text + IPC_VAC_LIST_LEN, cmd.c_str(), cmd.size());
		r.msg.len = IPC_VAC_LIST_LEN + IPC_VAC_CMD_LEN;
	} else if (!strcmp(sub, "ap")) {
		need(argc, 3, "vac ap online|offline");
		r.msg.type = IPC_CMD_VAC_AP;
		if (!strcmp(argv[2], "online"))
			put_byte(r, 1);
		else if (!strcmp(argv[2], "offline"))
			put_byte(r, 0);
		else
			bad("expected online or offline, not '%s'", argv[2]);
	} else if (!strcmp(sub, "radio")) {
		need(argc, 2, "vac radio");
		r.msg.type = IPC_CMD_VAC_RADIO;
	} else if (!strcmp(sub, "vap")) {
		need(argc, 2, "vac vap");
		r.msg.type = IPC_CMD_VAC_VAP;
	} else if (!strcmp(sub, "sta") || !strcmp(sub, "del")) {
		bool sta = !strcmp(sub, "sta");
		if (sta ? (argc != 2 && argc != 3) : argc != 3)
			bad(sta ? "usage: ornapctl vac sta [APID|all]" : "usage: ornapctl vac del APID|all");
		r.msg.type = sta ? IPC_CMD_VAC_STA : IPC_CMD_VAC_DEL;
		uint8_t id = 16;
		if (argc == 3 && strcmp(argv[2], "all"))
			id = static_cast<uint8_t>(parse_num(argv[2], 15, "access point id"));
		put_byte(r, id);
	} else if (!strcmp(sub, "task")) {
		need(argc, 2, "vac task");
		r.msg.type = IPC_CMD_VAC_TASK;
	} else {
		bad("unknown vac subcommand '%s'", sub);
	}
	return r;
}

request build(int argc, char **argv)
{
	request r;
	const char *c = argv[0];
	if (!strcmp(c, "dump")) {
		need(argc, 1, "dump");
		r.msg.type = IPC_CMD_DUMP;
		r.until_end = true;
	} else if (!strcmp(c, "lan")) {
		if (argc >= 2 && !strcmp(argv[1], "add")) {
			need(argc, 6, "lan add IFNAME IP MASK GW");
			r.msg.type = IPC_CMD_LAN_ADD;
			if (strlen(argv[2]) > 15 || !argv[2][0])
				bad("interface name '%s' must have 1 to 15 characters", argv[2]);
			memcpy(r.msg.text, argv[2], strlen(argv[2]));
			put_u32(r, 16, parse_ip(argv[3], "address"));
			put_u32(r, 20, parse_ip(argv[4], "netmask"));
			put_u32(r, 24, parse_ip(argv[5], "gateway"));
			r.msg.len = 28;
		} else if (argc >= 2 && !strcmp(argv[1], "del")) {
			need(argc, 3, "lan del IFNAME");
			r.msg.type = IPC_CMD_LAN_DEL;
			if (strlen(argv[2]) > 15 || !argv[2][0])
				bad("interface name '%s' must have 1 to 15 characters", argv[2]);
			memcpy(r.msg.text, argv[2], strlen(argv[2]));
			r.msg.len = 16;
		} else {
			bad("usage: ornapctl lan add IFNAME IP MASK GW | lan del IFNAME");
		}
	} else if (!strcmp(c, "sac")) {
		if (argc != 3)
			bad("usage: ornapctl sac ip ADDR | sac domain NAME | sac verify TEXT");
		if (!strcmp(argv[1], "ip")) {
			r.msg.type = IPC_CMD_SAC_IP;
			put_u32(r, 0, parse_ip(argv[2], "controller address"));
			r.msg.len = 4;
		} else if (!strcmp(argv[1], "domain")) {
			r.msg.type = IPC_CMD_SAC_DOMAIN;
			put_text(r, argv[2], 31, "controller domain");
		} else if (!strcmp(argv[1], "verify")) {
			r.msg.type = IPC_CMD_SAC_VERIFY;
			put_text(r, argv[2], 15, "verification string");
		} else {
			bad("unknown sac setting '%s'", argv[1]);
		}
	} else if (!strcmp(c, "inject")) {
		if (argc < 2)
			bad("usage: ornapctl inject TEXT");
		r.msg.type = IPC_CMD_INJECT;
		put_text(r, join(argc, argv, 1).c_str(), IPC_MSG_TEXT - 1, "text");
	} else if (!strcmp(c, "reload")) {
		need(argc, 2, "reload wl|sdwan");
		if (!strcmp(argv[1], "wl"))
			r.msg.type = IPC_CMD_RELOAD_WL;
		else if (!strcmp(argv[1], "sdwan"))
			r.msg.type = IPC_CMD_RELOAD_SDWAN;
		else
			bad("expected wl or sdwan, not '%s'", argv[1]);
	} else if (!strcmp(c, "cloud") || !strcmp(c, "ipv6") || !strcmp(c, "auto")) {
		if (argc != 2)
			bad("usage: ornapctl %s on|off", c);
		r.msg.type = !strcmp(c, "cloud") ? IPC_CMD_CLOUD
			     : !strcmp(c, "ipv6") ? IPC_CMD_IPV6
						  : IPC_CMD_AUTO;
		put_byte(r, parse_switch(argv[1]));
	} else if (!strcmp(c, "vlan")) {
		need(argc, 2, "vlan ID");
		r.msg.type = IPC_CMD_VLAN;
		put_u32(r, 0, static_cast<uint32_t>(parse_num(argv[1], 4094, "VLAN")));
		r.msg.len = 4;
	} else if (!strcmp(c, "mode")) {
		need(argc, 2, "mode N");
		r.msg.type = IPC_CMD_MODE;
		put_byte(r, static_cast<uint8_t>(parse_num(argv[1], 255, "mode")));
	} else if (!strcmp(c, "vac")) {
		r = build_vac(argc, argv);
	} else if (!strcmp(c, "rollback")) {
		if (argc > 2)
			bad("usage: ornapctl rollback [show|confirm|now]");
		const char *sub = argc == 2 ? argv[1] : "show";
		r.msg.type = IPC_CMD_ROLLBACK;
		if (!strcmp(sub, "show"))
			put_byte(r, 0);
		else if (!strcmp(sub, "confirm"))
			put_byte(r, 1);
		else if (!strcmp(sub, "now"))
			put_byte(r, 2);
		else
			bad("expected show, confirm or now, not '%s'", sub);
	} else {
		bad("unknown command '%s'", c);
	}
	return r;
}

bool read_full(int fd, void *p, size_t n)
{
	char *c = static_cast<char *>(p);
	size_t got = 0;
	while (got < n) {
		struct pollfd pf = {fd, POLLIN, 0};
		if (poll(&pf, 1, 10000) <= 0)
			return false;
		ssize_t r = recv(fd, c + got, n - got, 0);
		if (r <= 0)
			return false;
		got += static_cast<size_t>(r);
	}
	return true;
}

int talk(const char *path, const request &r)
{
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0) {
		perror("ornapctl: socket");
		return 1;
	}
	struct sockaddr_un sa = {};
	sa.sun_family = AF_UNIX;
	if (strlen(path) >= sizeof(sa.sun_path)) {
		fprintf(stderr, "ornapctl: socket path too long\n");
		return 2;
	}
	strcpy(sa.sun_path, path);
	if (connect(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof(sa)) != 0) {
		if (errno == ENOENT || errno == ECONNREFUSED)
			fprintf(stderr, "ornapctl: ornapd is not running (cannot connect to %s: %s)\n",
				path, strerror(errno));
		else
			fprintf(stderr, "ornapctl: cannot connect to %s: %s\n", path, strerror(errno));
		close(fd);
		return 1;
	}
	if (send(fd, &r.msg, sizeof(r.msg), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(r.msg))) {
		fprintf(stderr, "ornapctl: send to %s failed: %s\n", path, strerror(errno));
		close(fd);
		return 1;
	}
	ipc_msg m;
	bool ended = false;
	while (read_full(fd, &m, sizeof(m))) {
		const char *text;
		size_t n;
		if (ornapctl_reply_text(m, &text, &n)) {
			ended = true;
			break;
		}
		fwrite(text, 1, n, stdout);
	}
	close(fd);
	if (r.until_end && !ended) {
		fprintf(stderr, "ornapctl: ornapd closed the connection before the end of the dump\n");
		return 1;
	}
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	const char *path = IPC_SOCK_PATH;
	int i = 1;
	for (; i < argc && argv[i][0] == '-'; i++) {
		if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
			fputs(usage_text, stdout);
			return 0;
		}
		if (!strcmp(argv[i], "-s") && i + 1 < argc) {
			path = argv[++i];
			continue;
		}
		bad("unknown option '%s'", argv[i]);
	}
	if (i >= argc) {
		fputs(usage_text, stderr);
		return 2;
	}
	request r = build(argc - i, argv + i);
	return talk(path, r);
}
