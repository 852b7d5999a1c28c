// The SD-WAN sections of UCI "network": tunnel interfaces, their routes and
// source interfaces, and the access list. Malformed items are skipped; no
// item ever writes outside its field.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "inventory/sdwan_info.h"
#include "mac_text.h"
#include "runtime/config.h"
#include "text_copy.h"
#include "uci.h"

namespace {

// The option's value when it is a plain string; null when absent or a list.
const char *opt(const uci::section &s, std::string_view name)
{
	for (const uci::entry &e : s.entries())
		if (e.name == name)
			return !e.is_list && !e.values.empty() ? e.values[0].c_str() : nullptr;
	return nullptr;
}

const char *show(const char *s) { return s ? s : "(null)"; }

// Value of the leading decimal digits (0 when there are none), held at
// UINT32_MAX so that a long run of digits cannot wrap into a small value.
uint32_t lead_num(const char *s)
{
	uint64_t v = 0;
	for (; s && *s >= '0' && *s <= '9'; ++s) {
		v = v * 10 + uint64_t(*s - '0');
		if (v > UINT32_MAX)
			v = UINT32_MAX;
	}
	return uint32_t(v);
}

// Dotted IPv4 text to network order; 0 when the text is not an address.
uint32_t addr_num(const char *s)
{
	in_addr a;
	return s && inet_pton(AF_INET, s, &a) == 1 ? a.s_addr : 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_item_sep(char c) { return c == 'x' || c == ','; }

// Calls f(k, item) for every non-empty item of text, k counting from 0,
// while k < max; the item is a view into text.
template <typename Sep, typename F>
void split(const char *text, Sep is_sep, int max, F f)
{
	if (!text)
		return;
	int k = 0;
	const char *p = text;
	while (*p && k < max) {
		while (*p && is_sep(*p))
			++p;
		const char *b = p;
		while (*p && !is_sep(*p))
			++p;
		if (p > b)
			f(k++, std::string_view(b, size_t(p - b)));
	}
}

// Netif index named by a route's "dest": the digit value of its last
// character, 0 when that is not a digit.
unsigned dest_index(const char *dest)
{
	size_t n = strlen(dest);
	char c = n ? dest[n - 1] : '\0';
	return c >= '0' && c <= '9' ? unsigned(c - '0') : 0;
}

// Longest network item "a.b.c.d/len" taken; longer ones are skipped.
constexpr size_t NET_ITEM_MAX = 23;

// "address/length" into *addr and *mask; false leaves both unchanged.
bool parse_net_item(std::string_view item, uint32_t *addr, uint8_t *mask)
{
	size_t slash = item.find('/');
	if (item.size() > NET_ITEM_MAX || slash == std::string_view::npos)
		return false;
	char text[NET_ITEM_MAX + 1];
	memcpy(text, item.data(), item.size());
	text[item.size()] = '\0';
	text[slash] = '\0';
	*addr = addr_num(text);
	*mask = uint8_t(lead_num(text + slash + 1));
	return true;
}

uint8_t proto_code(std::string_view item)
{
	if (item == "tcp")
		return SDWAN_PROTO_TCP;
	if (item == "udp")
		return SDWAN_PROTO_UDP;
	return 0;
}

uint16_t port_num(std::string_view item)
{
	char text[16];
	size_t n = item.size() < sizeof text - 1 ? item.size() : sizeof text - 1;
	memcpy(text, item.data(), n);
	text[n] = '\0';
	return uint16_t(lead_num(text));
}

}  // namespace

bool sdwan_netif_configured(const sdwan_info *info, unsigned i)
{
	return info && i < SDWAN_NETIF_MAX && info->netifs[i].idx == i &&
	       info->netifs[i].wandev[0] != '\0';
}

void apd_net_copymac(sdwan_info *info, const char *text)
{
	if (!info || !text)
		return;
	bool end = false;
	const char *func = __func__;
	split(text, is_blank, SDWAN_MAC_MAX, [&](int k, std::string_view item) {
		if (end)
			return;
		mac_result r = mac_read(item, mac_mode::upper_list, info->maclist[k]);
		if (r.bad_char)
			APD_DEBUG_IN(func, "invalid char:%c", r.bad_char);
		if (r.status == mac_status::bad)
			end = true;
		else if (r.status == mac_status::skip)
			APD_DEBUG_IN(func, "mac %d has more than six groups, skipped", k);
	});
}

void uci_sdwan_netif_callback(void *args, const sdwan_uci_netif *s)
{
	auto *info = static_cast<sdwan_info *>(args);
	uint32_t i = lead_num(s->idx);
	if (i >= SDWAN_NETIF_MAX) {
		APD_DEBUG("netif section %s : idx %u is out of range", s->name, i);
		return;
	}
	sdwan_netif_cfg &n = info->netifs[i];
	n.idx = uint8_t(i);
	text_copy(n.wandev, s->wandev);
	n.auto_sw = s->auto_sw ? uint16_t(lead_num(s->auto_sw)) : 1;
	n.encrypt = lead_num(s->encrypt) != 0;
	n.mtu = uint16_t(lead_num(s->mtu));
	text_copy(n.username, s->username);
	text_copy(n.password, s->password);
	n.serverip = addr_num(s->serverip);
	text_copy(n.serverdomain, s->serverdomain);
	n.serverport = uint16_t(lead_num(s->serverport));
	n.rule = s->rule && strcmp(s->rule, "nat") != 0;
	n.backup = 0;
	if (s->backup && strcmp(s->backup, "none") != 0)
		for (const char *p = s->backup; *p; ++p)
			if (*p >= '0' && *p <= '7')
				n.backup |= uint8_t(1u << (*p - '0'));
}

void uci_sdwan_routeif_callback(void *args, const sdwan_uci_routeif *s)
{
	auto *info = static_cast<sdwan_info *>(args);
	if (!s->src)
		return;
	unsigned i = dest_index(s->dest);
	if (i >= SDWAN_NETIF_MAX) {
		APD_DEBUG("routeif section %s : dest %s names no netif", s->name, s->dest);
		return;
	}
	sdwan_netif_cfg &n = info->netifs[i];
	split(s->src, is_blank, SDWAN_SRCIF_MAX, [&](int k, std::string_view name) {
		if (name.size() >= SDWAN_IFNAME_LEN)
			return;
		memcpy(n.srcif[k], name.data(), name.size());
		n.srcif[k][name.size()] = '\0';
	});
	split(s->snet, is_item_sep, SDWAN_ROUTE_MAX, [&](int k, std::string_view item) {
		parse_net_item(item, &n.routes[k].snet, &n.routes[k].smask);
	});
	split(s->dnet, is_item_sep, SDWAN_ROUTE_MAX, [&](int k, std::string_view item) {
		parse_net_item(item, &n.routes[k].dnet, &n.routes[k].dmask);
	});
	split(s->proto, is_item_sep, SDWAN_ROUTE_MAX,
	      [&](int k, std::string_view item) { n.routes[k].proto = proto_code(item); });
	split(s->sport, is_item_sep, SDWAN_ROUTE_MAX,
	      [&](int k, std::string_view item) { n.routes[k].sport = port_num(item); });
	split(s->dport, is_item_sep, SDWAN_ROUTE_MAX,
	      [&](int k, std::string_view item) { n.routes[k].dport = port_num(item); });
}

void uci_sdwan_acl_callback(void *args, const sdwan_uci_acl *s)
{
	auto *info = static_cast<sdwan_info *>(args);
	info->mode = strcmp(s->mode, "allow") == 0;
	info->cnt = uint16_t(lead_num(s->cnt));
	apd_net_copymac(info, s->maclist);
}

namespace {

int walk(const uci::package &p, sdwan_netif_fn netif_cb, void *netif_args,
	 sdwan_routeif_fn route_cb, void *route_args, sdwan_acl_fn acl_cb, void *acl_args)
{
	for (const uci::section &s : p.sections()) {
		std::string name(s.name());
		if (s.type() == "sdwan-netif" && netif_cb) {
			sdwan_uci_netif n = {};
			n.name = name.c_str();
			n.idx = opt(s, "idx");
			if (!n.idx) {
				APD_DEBUG("sdwnetif section could not found idx option");
				continue;
			}
			n.wandev = opt(s, "wandev");
			n.auto_sw = opt(s, "auto");
			n.encrypt = opt(s, "encrypt");
			n.mtu = opt(s, "mtu");
			n.username = opt(s, "username");
			n.password = opt(s, "password");
			n.serverip = opt(s, "serverip");
			n.serverdomain = opt(s, "serverdomain");
			n.serverport = opt(s, "serverport");
			n.rule = opt(s, "rule");
			n.backup = opt(s, "backup");
			APD_DEBUG("netif section %s : dev=%s auto=%s encrypt=%s mtu=%s user=%s pass=%s "
				  "svrip=%s domain=%s svrport=%s rule=%s slave=%s",
				  n.name, show(n.wandev), show(n.auto_sw), show(n.encrypt), show(n.mtu),
				  show(n.username), n.password ? apd_secret_shown(n.password) : "(null)",
				  show(n.serverip), show(n.serverdomain), show(n.serverport), show(n.rule),
				  show(n.backup));
			netif_cb(netif_args, &n);
		} else if (s.type() == "sdwan-routeif" && route_cb) {
			sdwan_uci_routeif r = {};
			r.name = name.c_str();
			r.dest = opt(s, "dest");
			if (!r.dest) {
				APD_DEBUG("sdwroute section could not found dest option");
				continue;
			}
			r.src = opt(s, "src");
			r.snet = opt(s, "snet");
			r.dnet = opt(s, "dnet");
			r.proto = opt(s, "proto");
			r.sport = opt(s, "sport");
			r.dport = opt(s, "dport");
			APD_DEBUG("routeif section %s : srcif=%s snet=%s dnet=%s proto=%s sport=%s "
				  "dport=%s dest=%s",
				  r.name, show(r.src), show(r.snet), show(r.dnet), show(r.proto),
				  show(r.sport), show(r.dport), r.dest);
			route_cb(route_args, &r);
		} else if (s.type() == "sdwan-acl" && acl_cb) {
			sdwan_uci_acl a = {};
			a.name = name.c_str();
			a.mode = opt(s, "mode");
			if (!a.mode) {
				APD_DEBUG("sdwacl section could not found mode option");
				continue;
			}
			a.cnt = opt(s, "cnt");
			a.maclist = opt(s, "maclist");
			APD_DEBUG("netif section %s : mode=%s cnt=%s list=%s", a.name, a.mode,
				  show(a.cnt), show(a.maclist));
			acl_cb(acl_args, &a);
		}
	}
	return APD_OK;
}

}  // namespace

int uci_sdwan_walk_pkg(const char *pkg, sdwan_netif_fn netif_cb, void *netif_args,
		       sdwan_routeif_fn route_cb, void *route_args, sdwan_acl_fn acl_cb,
		       void *acl_args)
{
	if ((netif_cb && !netif_args) || (route_cb && !route_args))
		return APD_ERR_INVAL;
	uci::package p;
	uci::error err;
	if (!pkg || uci::load(pkg, p, err) != uci::UCI_OK) {
		APD_DEBUG("load uci %s failed: %s", show(pkg), err.message);
		return APD_ERR_UCI2;
	}
	return walk(p, netif_cb, netif_args, route_cb, route_args, acl_cb, acl_args);
}

int uci_sdwan_walk_text(const char *text, size_t len, sdwan_netif_fn netif_cb, void *netif_args,
			sdwan_routeif_fn route_cb, void *route_args, sdwan_acl_fn acl_cb,
			void *acl_args)
{
	if ((netif_cb && !netif_args) || (route_cb && !route_args))
		return APD_ERR_INVAL;
	uci::package p;
	uci::error err;
	if (!text || uci::parse(std::string_view(text, len), p, err) != uci::UCI_OK)
		return APD_ERR_UCI2;
	return walk(p, netif_cb, netif_args, route_cb, route_args, acl_cb, acl_args);
}

int uci_sdwan_walk(sdwan_netif_fn netif_cb, void *netif_args, sdwan_routeif_fn route_cb,
		   void *route_args, sdwan_acl_fn acl_cb, void *acl_args)
{
	return uci_sdwan_walk_pkg(SDWAN_UCI_PKG, netif_cb, netif_args, route_cb, route_args,
				  acl_cb, acl_args);
}
