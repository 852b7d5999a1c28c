// Stand-in for the tunnel module's control device /dev/sdwan on machines
// without the module: nets and netifs kept from the nine commands with the
// module's checks. Refused commands change nothing and still return 0;
// the reason goes to a kernel-style log of its own.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sdwan_ioctl.h>

#include "devices.h"

namespace {

constexpr uint16_t MTU_DEFAULT = 1436;
constexpr uint32_t MINDELAY_START = 5000000;

struct sd_netif {
	bool used;
	char name[SDWAN_IFNAME_LEN];
	sdwan_netif_conf conf;		// as configured
	sdwan_netif_stat st;		// what status reports (host order ports)
};

struct sd_net {
	char name[SDWAN_IFNAME_LEN];	// empty: slot unused
	sdwan_net_stat st;
	sd_netif netif[SDWAN_MAX_NETIFS];
};

sd_net g_net[SDWAN_MAX_NETS];
uint32_t g_netcnt;
struct timespec g_loaded;
std::string g_kmsg[256];
size_t g_nkmsg;

void kmsg(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void kmsg(const char *fmt, ...)
{
	char buf[256];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	g_kmsg[g_nkmsg++ % std::size(g_kmsg)] = buf;
}

// The module's password mask in its log lines, whatever the length.
constexpr const char *PASS_MASK = "********";
constexpr unsigned NETIF_MIN_MTU = 68;
// What a tunnel packet wraps around the inner one: its own header, UDP, and
// the outer IPv4 or IPv6 header.
constexpr unsigned WRAP_IP4 = 8 + 8 + 20, WRAP_IP6 = 8 + 8 + 40;

// A text field must end within its bytes, or the record is refused.
template <size_t N> bool terminated(const char (&field)[N])
{
	return strnlen(field, N) < N;
}

bool text_ok(bool ok, const char *cmd)
{
	if (!ok)
		kmsg("%s record text field not terminated", cmd);
	return ok;
}

sd_net *find_net(const char *name)
{
	for (sd_net &n : g_net)
		if (strcmp(n.name, name) == 0)
			return &n;
	return nullptr;
}

bool zero(const uint8_t *p, size_t n)
{
	for (size_t i = 0; i < n; i++)
		if (p[i])
			return false;
	return true;
}

void net_store(sd_net &n, const sdwan_net_conf &c)
{
	memcpy(n.st.ip, c.wanip, 4);
	memcpy(n.st.nexthop, c.wangw, 4);
	memcpy(n.st.dns, c.dns, 4);
	memcpy(n.st.ip6, c.wanip6, 16);
	memcpy(n.st.nexthop6, c.wangw6, 16);
	memcpy(n.st.dns6, c.dns6, 16);
	n.st.gatewayvalid = !zero(c.wanip, 4) && c.l3;
	n.st.l3 = static_cast<uint8_t>(c.l3);
}

// The stored l3 is the whole 32-bit value; status shows its low byte.
uint32_t g_l3[SDWAN_MAX_NETS];

void net_set(sd_net &n, const sdwan_net_conf &c)
{
	int slot = static_cast<int>(&n - g_net);
	if (memcmp(n.st.ip, c.wanip, 4) || memcmp(n.st.nexthop, c.wangw, 4) || g_l3[slot] != c.l3 ||
	    memcmp(n.st.ip6, c.wanip6, 16) || memcmp(n.st.nexthop6, c.wangw6, 16)) {
		net_store(n, c);
		g_l3[slot] = c.l3;
	}
}

void net_add(sdwan_net_conf &c)
{
	if (sd_net *n = find_net(c.ifname)) {
		net_set(*n, c);
		return;
	}
	sd_net *n = !g_net[0].name[0] ? &g_net[0] : !g_net[1].name[0] ? &g_net[1] : nullptr;
	if (!n) {
		kmsg("wan interface %s alloc failed", c.ifname);
		return;
	}
	*n = sd_net{};
	int slot = static_cast<int>(n - g_net);
	n->st.reserved = 0xffff;
	n->st.netidx = static_cast<uint8_t>(slot);
	snprintf(n->name, sizeof(n->name), "%s", c.ifname);
	net_store(*n, c);
	g_l3[slot] = c.l3;
	g_netcnt++;
	kmsg("attach sdwan net to %s", c.ifname);
}

void net_rmv(const sdwan_net_conf &c)
{
	sd_net *n = find_net(c.ifname);
	if (!n)
		kmsg("remove sdwan net %s not exist", c.ifname);
	else if (n->st.ifcnt)
		kmsg("remove sdwan net %s netif count %d", c.ifname, n->st.ifcnt);
	else {
		kmsg("detach sdwan net from %s", c.ifname);
		*n = sd_net{};
		g_netcnt--;
	}
}

bool net_status(sdwan_net_stat &s)
{
	if (!s.wandev[0]) {
		kmsg("net update stats none name");
		return false;
	}
	sd_net *n = find_net(s.wandev);
	if (!n) {
		kmsg("net update stats %s not exist", s.wandev);
		return false;
	}
	char wandev[SDWAN_IFNAME_LEN];
	memcpy(wandev, s.wandev, sizeof(wandev));
	s = n->st;
	memcpy(s.wandev, wandev, sizeof(wandev));
	s.panic_if = 0;
	return true;
}

unsigned if_mtu(const char *name)
{
	struct ifreq ifr = {};
	snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", name);
	int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return 0;
	int r = ioctl(fd, SIOCGIFMTU, &ifr);
	close(fd);
	return r == 0 ? static_cast<unsigned>(ifr.ifr_mtu) : 0;
}

// A netif's MTU: 68 up to what the WAN device (a device of the net's name,
// when there is one) leaves after the wrapping; 0 keeps the default.
bool netif_mtu_ok(const sdwan_netif_conf &c)
{
	if (!c.mtu)
		return true;
	unsigned max = 65535;
	if (find_net(c.ifname) && if_nametoindex(c.ifname)) {
		unsigned wrap = zero(c.peerip, 4) ? WRAP_IP6 : WRAP_IP4;
		unsigned wan = if_mtu(c.ifname);
		max = wan > wrap ? wan - wrap : 0;
	}
	if (c.mtu >= NETIF_MIN_MTU && c.mtu <= max)
		return true;
	kmsg("sdwan netif mtu %u out of range %u..%u", c.mtu, NETIF_MIN_MTU, max);
	return false;
}

// The checks shared by NETIF_ADD and NETIF_SET, in the module's order.
bool netif_params_ok(const sdwan_netif_conf &c, const char *cmd)
{
	if (!text_ok(terminated(c.ifname) && terminated(c.peerdomain) && terminated(c.user) &&
			     terminated(c.pass),
		     cmd))
		return false;
	if (!c.ifname[0])
		kmsg("none wan device indicated");
	else if (c.ifidx < 0 || c.ifidx >= SDWAN_MAX_NETIFS)
		kmsg("sdwan netif index %d out of range", c.ifidx);
	else if (!c.user[0] || !c.pass[0])
		kmsg("username: %s or password %s not setted", c.user, c.pass[0] ? PASS_MASK : "");
	else if (!c.peerdomain[0] && zero(c.peerip, 4) && zero(c.peerip6, 16))
		kmsg("server domain %s or server IP %s not setted", c.peerdomain,
		     sim_ip4(c.peerip).c_str());
	else if (!c.peerport)
		kmsg("server port not setted");
	else
		return netif_mtu_ok(c);
	return false;
}

void session_reset(sdwan_netif_stat &s)
{
	memset(s.my_ip, 0, 4);
	memset(s.gateway, 0, 4);
	memset(s.dns0, 0, 4);
	memset(s.dns1, 0, 4);
	s.token = s.session_id = 0;
	s.peer_mtu = 0;
	s.peer_encrypt = 0;
	s.curdelay = s.maxdelay = 0;
	s.mindelay = MINDELAY_START;
	s.auth_time = s.established_time = s.rx_time = 0;
}

void netif_store(sd_netif &f, const sdwan_netif_conf &c)
{
	f.conf = c;
	sdwan_netif_stat &s = f.st;
	memcpy(s.peer_ip, c.peerip, 4);
	memcpy(s.peer_ip6, c.peerip6, 16);
	s.peer_port = ntohs(c.peerport);
	s.encrypt = c.encrypt;
	memcpy(s.peer_domain, c.peerdomain, sizeof(s.peer_domain));
	memcpy(s.username, c.user, sizeof(s.username));
	memcpy(s.password, c.pass, sizeof(s.password));
	session_reset(s);
}

void netif_add(const sdwan_netif_conf &c)
{
	if (!netif_params_ok(c, "SDWAN_NETIF_ADD")) {
		kmsg("add netif param invalid");
		return;
	}
	char name[64];
	snprintf(name, sizeof(name), "%s.ulok%d", c.ifname, c.ifidx);
	if (strlen(name) >= SDWAN_IFNAME_LEN) {
		kmsg("sdwan netif name %s too long", name);
		kmsg("add sdwan %s index %d alloc failed", c.ifname, c.ifidx);
		return;
	}
	sd_net *n = find_net(c.ifname);
	bool taken = if_nametoindex(name) != 0;
	for (const sd_net &m : g_net)
		for (const sd_netif &f : m.netif)
			taken |= f.used && strcmp(f.name, name) == 0;
	if (taken) {
		kmsg("sdwan netif ifname %s already exist", name);
		kmsg("add sdwan %s index %d alloc failed", c.ifname, c.ifidx);
		return;
	}
	kmsg("sdwan netif interface %s registed", name);
	const char *refusal = nullptr;
	if (!n)
		refusal = "is not attached";
	else if (n->netif[c.ifidx].used)
		refusal = "conflict";
	else if (n->st.ifcnt >= SDWAN_MAX_NETIFS)
		refusal = "full";
	if (refusal) {
		if (strcmp(refusal, "conflict") == 0)
			kmsg("add sdwan netif conflict");
		else if (n)
			kmsg("add sdwan %s netif is full", c.ifname);
		else
			kmsg("add sdwan netif %s is not attached", c.ifname);
		kmsg("sdwan net interface %s unregister", name);
		return;
	}
	sd_netif &f = n->netif[c.ifidx];
	f = sd_netif{};
	f.used = true;
	snprintf(f.name, sizeof(f.name), "%s", name);
	netif_store(f, c);
	f.st.netifidx = static_cast<uint32_t>(c.ifidx);
	f.st.mtu = c.mtu ? c.mtu : MTU_DEFAULT;
	f.st.my_port = static_cast<uint16_t>(60000 + 1000 * n->st.netidx + 100 * c.ifidx + 1);
	f.st.state = c.peerdomain[0] ? SDWAN_NETIF_INIT : SDWAN_NETIF_INIT1;
	n->st.ifcnt++;
}

void netif_rmv(const sdwan_netif_conf &c)
{
	sd_net *n = nullptr;
	if (!text_ok(terminated(c.ifname), "SDWAN_NETIF_RMV"))
		return;
	if (c.ifidx < 0 || c.ifidx >= SDWAN_MAX_NETIFS)
		kmsg("remove sdwan %s netif %d outof range", c.ifname, c.ifidx);
	else if (!(n = find_net(c.ifname)))
		kmsg("remove sdwan net %s is not attached", c.ifname);
	else if (!n->netif[c.ifidx].used)
		kmsg("remove sdwan %s netif %d not exist", c.ifname, c.ifidx);
	else {
		kmsg("sdwan net interface %s unregister", n->netif[c.ifidx].name);
		n->netif[c.ifidx] = sd_netif{};
		n->st.ifcnt--;
	}
}

void netif_set(const sdwan_netif_conf &c)
{
	if (!netif_params_ok(c, "SDWAN_NETIF_SET")) {
		if (terminated(c.ifname))
			kmsg("set sdwan %s netif %d outof range", c.ifname, c.ifidx);
		return;
	}
	sd_net *n = find_net(c.ifname);
	if (!n) {
		kmsg("set sdwan netif %s is not attached", c.ifname);
		return;
	}
	sd_netif &f = n->netif[c.ifidx];
	if (!f.used) {
		kmsg("set sdwan %s netif %d not exist", c.ifname, c.ifidx);
		return;
	}
	const sdwan_netif_conf &o = f.conf;
	if (!memcmp(o.peerip, c.peerip, 4) && o.peerport == c.peerport && o.encrypt == c.encrypt &&
	    !strcmp(o.user, c.user) && !strcmp(o.pass, c.pass) &&
	    !strcmp(o.peerdomain, c.peerdomain) && !memcmp(o.peerip6, c.peerip6, 16))
		return;
	netif_store(f, c);	// the device MTU stays; the configured one is only kept
}

bool netif_status(sdwan_netif_stat &s)
{
	uint32_t idx = s.netifidx;
	sd_net *n = nullptr;
	if (!text_ok(terminated(s.netifname), "SDWAN_NETIF_STATUS"))
		return false;
	if (!s.netifname[0] || idx >= SDWAN_MAX_NETIFS)
		kmsg("update stats invalid params");
	else if (!(n = find_net(s.netifname)))
		kmsg("update stats %s not attached", s.netifname);
	else if (!n->netif[idx].used)
		kmsg("update stats %s netif %u not exist", s.netifname, idx);
	else {
		sdwan_netif_stat in = s;
		s = n->netif[idx].st;
		memcpy(s.netifname, n->netif[idx].name, sizeof(s.netifname));
		s.netifidx = idx;
		s.reserved3 = 0;
		memcpy(s.reserved1, in.reserved1, sizeof(s.reserved1));
		memcpy(s.reserved2, in.reserved2, sizeof(s.reserved2));
		return true;
	}
	return false;
}

std::string pass_text(const char *pass)
{
	size_t n = strnlen(pass, SDWAN_PASS_LEN);
	return std::string(n ? PASS_MASK : "") + " passlen=" + std::to_string(n);
}

std::string netif_conf_text(const sdwan_netif_conf &c, bool full)
{
	char buf[512];
	if (!full) {
		snprintf(buf, sizeof(buf), "ifname=%s ifidx=%d", sim_escape(c.ifname).c_str(), c.ifidx);
		return buf;
	}
	snprintf(buf, sizeof(buf),
		 "ifname=%s ifidx=%d encrypt=%u mtu=%u peerip=%s peerip6=%s peerport=%u domain=%s "
		 "user=%s pass=%s",
		 sim_escape(c.ifname).c_str(), c.ifidx, c.encrypt, c.mtu, sim_ip4(c.peerip).c_str(),
		 sim_ip6(c.peerip6).c_str(), ntohs(c.peerport), sim_escape(c.peerdomain).c_str(),
		 sim_escape(c.user).c_str(), pass_text(c.pass).c_str());
	return buf;
}

std::string net_conf_text(const sdwan_net_conf &c, bool full)
{
	char buf[512];
	if (!full) {
		snprintf(buf, sizeof(buf), "ifname=%s", sim_escape(c.ifname).c_str());
		return buf;
	}
	snprintf(buf, sizeof(buf), "ifname=%s l3=%u wanip=%s wangw=%s dns=%s wanip6=%s wangw6=%s dns6=%s",
		 sim_escape(c.ifname).c_str(), c.l3, sim_ip4(c.wanip).c_str(),
		 sim_ip4(c.wangw).c_str(), sim_ip4(c.dns).c_str(), sim_ip6(c.wanip6).c_str(),
		 sim_ip6(c.wangw6).c_str(), sim_ip6(c.dns6).c_str());
	return buf;
}

struct sd_cmd {
	uint32_t value;
	const char *name;
	uint32_t size;
};
constexpr sd_cmd kCmds[] = {
	{SDWAN_NET_ADD, "SDWAN_NET_ADD", sizeof(sdwan_net_conf)},
	{SDWAN_NET_RMV, "SDWAN_NET_RMV", sizeof(sdwan_net_conf)},
	{SDWAN_NET_SET, "SDWAN_NET_SET", sizeof(sdwan_net_conf)},
	{SDWAN_NET_STATUS, "SDWAN_NET_STATUS", sizeof(sdwan_net_stat)},
	{SDWAN_NETIF_ADD, "SDWAN_NETIF_ADD", sizeof(sdwan_netif_conf)},
	{SDWAN_NETIF_RMV, "SDWAN_NETIF_RMV", sizeof(sdwan_netif_conf)},
	{SDWAN_NETIF_SET, "SDWAN_NETIF_SET", sizeof(sdwan_netif_conf)},
	{SDWAN_NETIF_STATUS, "SDWAN_NETIF_STATUS", sizeof(sdwan_netif_stat)},
	{SDWAN_STATUS, "SDWAN_STATUS", sizeof(sdwan_status)},
};

uint32_t ticks()
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<uint32_t>(now.tv_sec - g_loaded.tv_sec);
}

// Status fields a test may set on a netif: name, offset, size (0: IPv4
// address, 16: IPv6 address).
struct stat_field {
	const char *name;
	size_t off;
	int size;
};
#define SF(f, n) {#f, offsetof(sdwan_netif_stat, f), n}
constexpr stat_field kStatFields[] = {
	SF(peer_ip, 0), SF(my_ip, 0), SF(peer_ip6, 16), SF(peer_port, 2), SF(my_port, 2),
	SF(gateway, 0), SF(dns0, 0), SF(dns1, 0), SF(token, 4), SF(session_id, 4),
	SF(peer_mtu, 2), SF(mtu, 2), SF(peer_encrypt, 1), SF(encrypt, 1), SF(peer_flag9, 1),
	SF(maxdelay, 4), SF(mindelay, 4), SF(curdelay, 4), SF(auth_time, 4),
	SF(established_time, 4), SF(rx_time, 4),
};
#undef SF
constexpr const char *kCounters[SDWAN_NETIF_COUNTERS] = {
	"rxpkts", "rxbytes", "txpkts", "txbytes", "dnsqueries", "dnsreplies", "authreqs",
	"authoks", "authrejects", "keepalives", "keepalivereplies", "closes", "txdrops",
	"addrerrs", "tokenerrs", "dnserrs", "ctrlerrs", "tlverrs", "datatimeouts", "authtimeouts",
	"nodns", "wannotready", "unknowntypes",
};

int set_stat_field(sdwan_netif_stat &s, const char *k, const char *v)
{
	long long n;
	if (strcmp(k, "state") == 0) {
		for (uint32_t i = 0; i <= SDWAN_NETIF_CLOSED; i++)
			if (strcmp(v, sdwan_netif_state_name(i)) == 0) {
				s.state = i;
				return 0;
			}
		if (!sim_parse_num(v, 0, UINT32_MAX, n))
			return 2;
		s.state = static_cast<uint32_t>(n);
		return 0;
	}
	for (int i = 0; i < SDWAN_NETIF_COUNTERS; i++)
		if (strcmp(k, kCounters[i]) == 0) {
			if (!sim_parse_num(v, 0, UINT32_MAX, n))
				return 2;
			s.counters[i] = static_cast<uint32_t>(n);
			return 0;
		}
	for (const stat_field &f : kStatFields) {
		if (strcmp(k, f.name) != 0)
			continue;
		uint8_t *p = reinterpret_cast<uint8_t *>(&s) + f.off;
		if (f.size == 0)
			return sim_parse_ip4(v, p) ? 0 : 2;
		if (f.size == 16)
			return sim_parse_ip6(v, p) ? 0 : 2;
		if (!sim_parse_num(v, 0, (1ll << (8 * f.size)) - 1, n))
			return 2;
		uint32_t u = static_cast<uint32_t>(n);
		uint16_t u16 = static_cast<uint16_t>(n);
		if (f.size == 4)
			memcpy(p, &u, 4);
		else if (f.size == 2)
			memcpy(p, &u16, 2);
		else
			*p = static_cast<uint8_t>(n);
		return 0;
	}
	return 2;
}

int set_net_field(sd_net &n, const char *k, const char *v)
{
	long long x;
	if (strcmp(k, "gatewaymac") == 0)
		return sim_parse_mac(v, n.st.gatewaymac) ? 0 : 2;
	if (!sim_parse_num(v, 0, UINT32_MAX, x))
		return 2;
	uint32_t u = static_cast<uint32_t>(x);
	if (strcmp(k, "ipid") == 0 && x <= 0xffff)
		n.st.ipid = static_cast<uint16_t>(x);
	else if (strcmp(k, "gatewayvalid") == 0 && x <= 0xffff)
		n.st.gatewayvalid = static_cast<uint16_t>(x);
	else if (strcmp(k, "skbholds") == 0)
		n.st.skbholds = u;
	else if (strcmp(k, "rxpkts") == 0)
		n.st.rxpkts = u;
	else if (strcmp(k, "txpkts") == 0)
		n.st.txpkts = u;
	else
		return 2;
	return 0;
}

void print_state(sim_out &out)
{
	out.printf("status netcnt=%u ticks=%u\n", g_netcnt, ticks());
	for (const sd_net &n : g_net) {
		if (!n.name[0])
			continue;
		const sdwan_net_stat &s = n.st;
		out.printf("net %u %s l3=%u ip=%s nexthop=%s dns=%s ip6=%s nexthop6=%s dns6=%s "
			   "gatewayvalid=%u ifcnt=%u\n",
			   s.netidx, n.name, g_l3[s.netidx], sim_ip4(s.ip).c_str(),
			   sim_ip4(s.nexthop).c_str(), sim_ip4(s.dns).c_str(), sim_ip6(s.ip6).c_str(),
			   sim_ip6(s.nexthop6).c_str(), sim_ip6(s.dns6).c_str(), s.gatewayvalid, s.ifcnt);
		for (const sd_netif &f : n.netif) {
			if (!f.used)
				continue;
			const sdwan_netif_stat &t = f.st;
			out.printf("netif %s %u %s state=%s peerip=%s peerip6=%s peerport=%u myport=%u "
				   "domain=%s user=%s pass=%s encrypt=%u mtu=%u confmtu=%u\n",
				   n.name, t.netifidx, f.name, sdwan_netif_state_name(t.state),
				   sim_ip4(t.peer_ip).c_str(), sim_ip6(t.peer_ip6).c_str(), t.peer_port,
				   t.my_port, sim_escape(t.peer_domain).c_str(),
				   sim_escape(t.username).c_str(), pass_text(t.password).c_str(),
				   t.encrypt, t.mtu, f.conf.mtu);
		}
	}
}

sd_netif *netif_arg(const char *wan, const char *idx, sim_out &out)
{
	sd_net *n = find_net(wan);
	long long i;
	if (!n || !sim_parse_num(idx, 0, SDWAN_MAX_NETIFS - 1, i) || !n->netif[i].used) {
		out.printf("sdwan: no netif %s %s\n", wan, idx);
		return nullptr;
	}
	return &n->netif[i];
}

}  // namespace

size_t sdwan_request(devsim_hdr &h, uint8_t *data, size_t len)
{
	const sd_cmd *cmd = nullptr;
	for (const sd_cmd &c : kCmds)
		if (c.value == h.req)
			cmd = &c;
	if (!cmd) {
		sim_log("/dev/sdwan unknown cmd=%#x", h.req);
		sim_fail(h, ENOTTY);
		return 0;
	}
	if (len != cmd->size) {
		sim_log("/dev/sdwan %s len=%zu", cmd->name, len);
		sim_fail(h, EFAULT);
		return 0;
	}
	std::string args;
	switch (cmd->value) {
	case SDWAN_NET_ADD:
	case SDWAN_NET_SET:
	case SDWAN_NET_RMV:
		args = " " + net_conf_text(*reinterpret_cast<sdwan_net_conf *>(data),
					   cmd->value != SDWAN_NET_RMV);
		break;
	case SDWAN_NET_STATUS:
		args = " wandev=" + sim_bounded(reinterpret_cast<char *>(data), SDWAN_IFNAME_LEN);
		break;
	case SDWAN_NETIF_ADD:
	case SDWAN_NETIF_SET:
	case SDWAN_NETIF_RMV:
		args = " " + netif_conf_text(*reinterpret_cast<sdwan_netif_conf *>(data),
					     cmd->value != SDWAN_NETIF_RMV);
		break;
	case SDWAN_NETIF_STATUS: {
		const auto *s = reinterpret_cast<sdwan_netif_stat *>(data);
		args = " ifname=" + sim_bounded(s->netifname, SDWAN_IFNAME_LEN) +
		       " ifidx=" + std::to_string(s->netifidx);
		break;
	}
	}
	sim_log("/dev/sdwan %s%s", cmd->name, args.c_str());
	if (sim_fault(cmd->name, nullptr, "/dev/sdwan")) {
		sim_fail(h, EFAULT);	// as a failed copy
		return 0;
	}
	switch (cmd->value) {
	case SDWAN_NET_ADD:
	case SDWAN_NET_SET:
	case SDWAN_NET_RMV: {
		auto &c = *reinterpret_cast<sdwan_net_conf *>(data);
		sdwan_net_conf k = c;	// the module acts on its own copy
		if (!text_ok(terminated(k.ifname), cmd->name))
			break;
		if (!k.ifname[0])
			kmsg("none wan device indicated");
		else if (cmd->value == SDWAN_NET_ADD)
			net_add(k);
		else if (cmd->value == SDWAN_NET_RMV)
			net_rmv(k);
		else if (sd_net *n = find_net(k.ifname))
			net_set(*n, k);
		else
			kmsg("wan interface %s not attached", k.ifname);
		break;
	}
	case SDWAN_NET_STATUS: {
		auto &s = *reinterpret_cast<sdwan_net_stat *>(data);
		sdwan_net_stat k = s;
		if (text_ok(terminated(k.wandev), cmd->name) && net_status(k))
			s = k;
		break;
	}
	case SDWAN_NETIF_ADD:
	case SDWAN_NETIF_SET:
	case SDWAN_NETIF_RMV: {
		sdwan_netif_conf k = *reinterpret_cast<sdwan_netif_conf *>(data);
		if (cmd->value == SDWAN_NETIF_ADD)
			netif_add(k);
		else if (cmd->value == SDWAN_NETIF_SET)
			netif_set(k);
		else
			netif_rmv(k);
		break;
	}
	case SDWAN_NETIF_STATUS: {
		auto &s = *reinterpret_cast<sdwan_netif_stat *>(data);
		sdwan_netif_stat k = s;
		if (netif_status(k))
			s = k;	// a refusal sends the record back as it came
		break;
	}
	case SDWAN_STATUS: {
		sdwan_status st{g_netcnt, 1, ticks()};
		memcpy(data, &st, sizeof(st));
		break;
	}
	}
	h.result = 0;
	return len;
}

void sdwan_reset()
{
	for (sd_net &n : g_net)
		n = sd_net{};
	g_netcnt = 0;
	g_nkmsg = 0;
	clock_gettime(CLOCK_MONOTONIC, &g_loaded);
}

// sdwan | sdwan log | sdwan netif WAN IDX k=v... | sdwan net WAN k=v...
int sdwan_cli(int argc, char **argv, sim_out &out)
{
	if (argc == 0) {
		print_state(out);
		return 0;
	}
	if (strcmp(argv[0], "log") == 0) {
		size_t first = g_nkmsg > std::size(g_kmsg) ? g_nkmsg - std::size(g_kmsg) : 0;
		for (size_t i = first; i < g_nkmsg; i++)
			out.printf("%s\n", g_kmsg[i % std::size(g_kmsg)].c_str());
		return 0;
	}
	if (strcmp(argv[0], "netif") == 0 && argc >= 3) {
		sd_netif *f = netif_arg(argv[1], argv[2], out);
		if (!f)
			return 1;
		sdwan_netif_stat s = f->st;
		for (int i = 3; i < argc; i++) {
			char *k, *v;
			if (!sim_kv(argv[i], k, v) || set_stat_field(s, k, v)) {
				out.printf("sdwan netif: bad setting %s\n", argv[i]);
				return 2;
			}
		}
		f->st = s;
		return 0;
	}
	if (strcmp(argv[0], "net") == 0 && argc >= 2) {
		sd_net *n = find_net(argv[1]);
		if (!n || !argv[1][0]) {
			out.printf("sdwan: no net %s\n", argv[1]);
			return 1;
		}
		sd_net copy = *n;
		for (int i = 2; i < argc; i++) {
			char *k, *v;
			if (!sim_kv(argv[i], k, v) || set_net_field(copy, k, v)) {
				out.printf("sdwan net: bad setting %s\n", argv[i]);
				return 2;
			}
		}
		*n = copy;
		return 0;
	}
	out.printf("usage: sdwan [log | netif WAN IDX key=value... | net WAN key=value...]\n");
	return 2;
}
