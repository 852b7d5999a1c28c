// The LAN address record, its section "lan" of the settings store and the
// inspection commands that change it. All of it runs under apd_lock, so
// the core thread sees the four fields change together.
#include <arpa/inet.h>

#include <cstring>

#include "inventory/lan.h"
#include "runtime/config.h"
#include "runtime/crb.h"
#include "runtime/ipc.h"
#include "runtime/ossock.h"
#include "text_copy.h"

namespace {

lan_addr g_lan;

void set_fields(uint32_t ip, uint32_t nm, uint32_t gw)
{
	g_lan.ip = ip;
	g_lan.nm = nm;
	g_lan.gw = gw;
	g_lan.broadcast = ip | ~nm;
}

void store_addr(const char *key, uint32_t addr)
{
	char text[INET_ADDRSTRLEN];
	os_inet_ntop(addr, text, sizeof text);
	crb_set("lan", key, text);
}

// The name field of a request: 16 bytes, read within them.
void request_name(const ipc_msg *req, char (&name)[16])
{
	text_copy_field(name, sizeof name, ipc_req_text(req), sizeof name);
}

int ipc_lan_add(ipc_ctx *, const ipc_msg *req)
{
	char name[16];
	request_name(req, name);
	apd_eth_add_intf(name, ipc_req_u32(req, 16), ipc_req_u32(req, 20), ipc_req_u32(req, 24));
	return 0;
}

int ipc_lan_del(ipc_ctx *, const ipc_msg *req)
{
	char name[16];
	request_name(req, name);
	apd_eth_del_intf(name);
	return 0;
}

int ipc_lan_ipv6(ipc_ctx *, const ipc_msg *req)
{
	apd_eth_ipv6_sw(ipc_req_u8(req, 0));
	return 0;
}

}  // namespace

void apd_eth_load()
{
	set_fields(crb_get_addr("lan", "ip"), crb_get_addr("lan", "nm"), crb_get_addr("lan", "gw"));
}

void apd_eth_add_intf(const char *name, uint32_t ip, uint32_t nm, uint32_t gw)
{
	APD_DEBUG("add interface %s %x %x %x", name, ip, nm, gw);
	set_fields(ip, nm, gw);
	store_addr("ip", ip);
	store_addr("nm", nm);
	store_addr("gw", gw);
	apd_log(APD_LOG_INFO, "%s ip changed: %x %x %x %x", name, g_lan.ip, g_lan.nm, g_lan.gw,
		g_lan.broadcast);
}

void apd_eth_del_intf(const char *name)
{
	APD_DEBUG("del interface %s", name);
	memset(&g_lan, 0, sizeof g_lan);
}

void apd_eth_ipv6_sw(uint8_t on)
{
	crb_set("lan", "ipv6_sw", on ? "1" : "0");
}

const lan_addr *apd_eth_get_addr() { return &g_lan; }

void apd_eth_dump(ipc_ctx *ctx)
{
	ipc_printf(ctx, "eth: %08x %08x %08x %08x\n", g_lan.ip, g_lan.nm, g_lan.gw,
		   g_lan.broadcast);
}

IPC_COMMAND(IPC_CMD_LAN_ADD, ipc_lan_add);
IPC_COMMAND(IPC_CMD_LAN_DEL, ipc_lan_del);
IPC_COMMAND(IPC_CMD_IPV6, ipc_lan_ipv6);
IPC_DUMP(IPC_DUMP_ETH, apd_eth_dump);
