// Status of nets and netifs from /dev/sdwan as key=value lines; the netif
// password is shown as a mask only.
#include <arpa/inet.h>

#include <cstring>

#include "cmd_arg.h"
#include "debug.h"
#include "sdwan.h"

namespace {

const char *dotted(const uint8_t addr[4], char buf[INET_ADDRSTRLEN])
{
	return inet_ntop(AF_INET, addr, buf, INET_ADDRSTRLEN);
}

void print_addr(cmd_arg *arg, const char *key, const uint8_t addr[4])
{
	char buf[INET_ADDRSTRLEN];
	cmd_arg_printf(arg, "%s=%s\n", key, dotted(addr, buf));
}

} // namespace

void sdwan_show_netinfo(cmd_arg *arg, const sdwan_args &a)
{
	if (!a.ifname || !*a.ifname) {
		MNG_LOG(DBG_ERR, "sdwan show netinfo error!");
		return;
	}
	sdwan_net_stat st;
	std::memset(&st, 0, sizeof(st));
	std::strncpy(st.wandev, a.ifname, sizeof(st.wandev) - 1);
	if (sdwan_ioctl(SDWAN_NET_STATUS, &st) < 0) {
		MNG_LOG(DBG_ERR, "sdwan get netinfo error!");
		return;
	}
	const uint8_t *m = st.gatewaymac;
	cmd_arg_printf(arg, "wandev=%.*s\n", int(sizeof(st.wandev)), st.wandev);
	cmd_arg_printf(arg, "l3=%d\n", int(int8_t(st.l3)));
	print_addr(arg, "ip", st.ip);
	print_addr(arg, "nexthop", st.nexthop);
	print_addr(arg, "dns", st.dns);
	cmd_arg_printf(arg, "ipid=%u\n", st.ipid);
	cmd_arg_printf(arg, "gatewaymac=%02x:%02x:%02x:%02x:%02x:%02x\n", m[0], m[1], m[2], m[3],
		       m[4], m[5]);
	cmd_arg_printf(arg, "gatewayvalid=%d\n", st.gatewayvalid);
	cmd_arg_printf(arg, "ifcnt=%d\n", st.ifcnt);
	cmd_arg_printf(arg, "netidx=%d\n", st.netidx);
	cmd_arg_printf(arg, "skbholds=%u\n", st.skbholds);
	cmd_arg_printf(arg, "rxpkts=%u\n", st.rxpkts);
	cmd_arg_printf(arg, "txpkts=%u\n", st.txpkts);
	cmd_arg_printf(arg, "panic_if=%u\n", st.panic_if);
}

void sdwan_show_netif(cmd_arg *arg, const sdwan_args &a)
{
	if (!a.ifname || !*a.ifname) {
		MNG_LOG(DBG_ERR, "sdwan show netinfo error!");
		return;
	}
	if (a.ifidx < 0 || a.ifidx >= SDWAN_MAX_NETIFS) {
		MNG_LOG(DBG_ERR, "sdwan show netif idx %d error!", a.ifidx);
		return;
	}
	sdwan_netif_stat st;
	std::memset(&st, 0, sizeof(st));
	std::strncpy(st.netifname, a.ifname, sizeof(st.netifname) - 1);
	st.netifidx = uint32_t(a.ifidx);
	if (sdwan_ioctl(SDWAN_NETIF_STATUS, &st) < 0) {
		MNG_LOG(DBG_ERR, "sdwan get netif error!");
		return;
	}
	cmd_arg_printf(arg, "wandev=%s\n", a.ifname);
	cmd_arg_printf(arg, "ifidx=%d\n", a.ifidx);
	cmd_arg_printf(arg, "netifname=%.*s\n", int(sizeof(st.netifname)), st.netifname);
	cmd_arg_printf(arg, "netifidx=%d\n", int(st.netifidx));
	cmd_arg_printf(arg, "state=%s\n", sdwan_netif_state_name(st.state));
	print_addr(arg, "peer_ip", st.peer_ip);
	print_addr(arg, "my_ip", st.my_ip);
	cmd_arg_printf(arg, "peer_port=%u\n", st.peer_port);
	cmd_arg_printf(arg, "my_port=%u\n", st.my_port);
	print_addr(arg, "gateway", st.gateway);
	print_addr(arg, "dns0", st.dns0);
	print_addr(arg, "dns1", st.dns1);
	cmd_arg_printf(arg, "token=%u\n", st.token);
	cmd_arg_printf(arg, "session_id=%u\n", st.session_id);
	cmd_arg_printf(arg, "peer_mtu=%u\n", st.peer_mtu);
	cmd_arg_printf(arg, "mtu=%u\n", st.mtu);
	cmd_arg_printf(arg, "peer_encrypt=%u\n", st.peer_encrypt);
	cmd_arg_printf(arg, "encrypt=%u\n", st.encrypt);
	cmd_arg_printf(arg, "maxdelay=%u\n", st.maxdelay);
	cmd_arg_printf(arg, "mindelay=%u\n", st.mindelay);
	cmd_arg_printf(arg, "curdelay=%u\n", st.curdelay);
	cmd_arg_printf(arg, "peer_domain=%.*s\n", int(sizeof(st.peer_domain)), st.peer_domain);
	cmd_arg_printf(arg, "username=%.*s\n", int(sizeof(st.username)), st.username);
	cmd_arg_printf(arg, "password=%s\n", st.password[0] ? CMD_ARG_MASK : "");
	cmd_arg_printf(arg, "rxpkts=%u\n", st.counters[SDWAN_CNT_RXPKTS]);
	cmd_arg_printf(arg, "rxbytes=%u\n", st.counters[SDWAN_CNT_RXBYTES]);
	cmd_arg_printf(arg, "txpkts=%u\n", st.counters[SDWAN_CNT_TXPKTS]);
	cmd_arg_printf(arg, "txbytes=%u\n", st.counters[SDWAN_CNT_TXBYTES]);
}
