// The SAC client's settings from the inspection socket, its dump, and the
// registration of the client as a module of the agent.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

#include "runtime/core.h"
#include "runtime/crb.h"
#include "runtime/ipc.h"
#include "sac/client.h"

void sac_set_ip(uint32_t ip)
{
	sac_ctx *ctx = sac_get();
	if (!ctx || ip == ctx->sacip)
		return;
	ctx->sacip = ip;
	sac_enter_discovery(ctx);
	sac_save_cfg(ctx);
}

void sac_set_domain(const char *dm)
{
	sac_ctx *ctx = sac_get();
	if (!ctx || !dm || strlen(dm) >= SAC_DM_LEN || strncmp(dm, ctx->sacdm, SAC_DM_LEN) == 0)
		return;
	strcpy(ctx->sacdm, dm);
	sac_enter_discovery(ctx);
	crb_set("sac", "sdm", ctx->sacdm);
}

void sac_set_verify(const char *vd)
{
	sac_ctx *ctx = sac_get();
	if (!ctx || !vd || strlen(vd) >= SAC_VD_LEN)
		return;
	strcpy(ctx->sacvd, vd);
	size_t n = strlen(ctx->sacvd);
	ctx->msg->vdlen = uint8_t(n ? n + 1 : 0);
	sac_enter_discovery(ctx);
	sac_save_cfg(ctx);
}

void sac_set_cloud(uint8_t on)
{
	sac_ctx *ctx = sac_get();
	if (!ctx)
		return;
	ctx->cloudsw = on;
	ctx->msg->cloudsw = on;
	ctx->cloudip = 0;
	sac_save_cfg(ctx);
}

void sac_set_vlan(uint32_t vlan)
{
	sac_ctx *ctx = sac_get();
	if (!ctx)
		return;
	ctx->lanvlan = uint16_t(vlan);
	ctx->msg->lanvlan = ctx->lanvlan;
	sac_save_cfg(ctx);
}

void sac_set_mode(uint8_t mode)
{
	sac_ctx *ctx = sac_get();
	if (!ctx)
		return;
	ctx->apmode = mode;
	ctx->msg->apmode = mode;
	sac_save_cfg(ctx);
}

void sac_set_auto(uint8_t on)
{
	sac_ctx *ctx = sac_get();
	if (!ctx)
		return;
	ctx->autodisc = on;
	sac_save_cfg(ctx);
}

void sac_dump(ipc_ctx *ipc)
{
	const sac_ctx *c = sac_get();
	ipc_printf(ipc, "sac info:\n");
	if (!c)
		return;
	auto h = [](uint32_t ip) { return unsigned(ntohl(ip)); };
	const char *sm = sac_sm_name(c->sm);
	ipc_printf(ipc, "port=%u,hbprd=%u,to=%u,miss=%d,sm=%s\n", unsigned(c->port),
		   unsigned(c->hbprd), unsigned(c->to), int(c->miss), sm);
	ipc_printf(ipc,
		   "tmwork=%u,udpsock=%d,tocnt=%u,sacdm=%s,sacip=%08x,localip=%08x,sacvd=%s,"
		   "rbuf=%p,tbuf=%p\n",
		   unsigned(c->tmwork), int(c->udpsock), unsigned(c->tocnt), c->sacdm, h(c->sacip),
		   h(sac_msg_local_ip(c->msg)), apd_secret_shown(c->sacvd),
		   static_cast<const void *>(c->rbuf), static_cast<const void *>(c->tbuf));
	ipc_printf(ipc, "hb=%lu,scnt=%lu,sbytes=%lu,rcnt=%lu,rbytes=%lu,discnt=%lu,auto=%u\n",
		   static_cast<unsigned long>(c->hb), static_cast<unsigned long>(c->scnt),
		   static_cast<unsigned long>(c->sbytes), static_cast<unsigned long>(c->rcnt),
		   static_cast<unsigned long>(c->rbytes), static_cast<unsigned long>(c->discnt),
		   unsigned(c->autodisc));
	ipc_printf(ipc, "cloudip=%08x, cloud domain=%s, apmode=%u, cloudsw=%u\n", h(c->cloudip),
		   c->cloudhost, unsigned(c->apmode), unsigned(c->cloudsw));
	ipc_printf(ipc, "sac dfrm txops:\n");
	for (const sac_dfrm_txop &e : sac_dfrm_txops)
		ipc_printf(ipc, "%s: func=%x cnt=%llu bytes=%llu failcnt=%llu\n", e.name,
			   unsigned(reinterpret_cast<uintptr_t>(e.func)),
			   static_cast<unsigned long long>(e.cnt),
			   static_cast<unsigned long long>(e.bytes),
			   static_cast<unsigned long long>(e.failcnt));
}

namespace {

int sac_module_init(const apd_cfg *cfg) { return apd_sac_init(cfg); }
CORE_MODULE(CORE_MODULE_SAC, sac_module_init, sac_deinit);

// Text payload of a request, at most `max` characters (else refused).
const char *req_text(const ipc_msg *req, size_t max)
{
	const char *t = ipc_req_text(req);
	return strnlen(t, IPC_MSG_TEXT) <= max ? t : nullptr;
}

int ipc_sac_ip(ipc_ctx *, const ipc_msg *req)
{
	sac_set_ip(ipc_req_u32(req, 0));
	return 0;
}
int ipc_sac_domain(ipc_ctx *, const ipc_msg *req)
{
	if (const char *t = req_text(req, SAC_DM_LEN - 1))
		sac_set_domain(t);
	return 0;
}
int ipc_sac_verify(ipc_ctx *, const ipc_msg *req)
{
	if (const char *t = req_text(req, SAC_VD_LEN - 1))
		sac_set_verify(t);
	return 0;
}
int ipc_sac_inject(ipc_ctx *, const ipc_msg *req)
{
	sac_msg_inject_resp(ipc_req_text(req));
	return 0;
}
int ipc_sac_reload_wl(ipc_ctx *, const ipc_msg *)
{
	sac_msg_reload_wl();
	return 0;
}
int ipc_sac_reload_sdwan(ipc_ctx *, const ipc_msg *)
{
	sac_msg_reload_sdwan();
	return 0;
}
int ipc_sac_cloud(ipc_ctx *, const ipc_msg *req)
{
	sac_set_cloud(ipc_req_u8(req, 0));
	return 0;
}
int ipc_sac_vlan(ipc_ctx *, const ipc_msg *req)
{
	sac_set_vlan(ipc_req_u32(req, 0));
	return 0;
}
int ipc_sac_mode(ipc_ctx *, const ipc_msg *req)
{
	sac_set_mode(ipc_req_u8(req, 0));
	return 0;
}
int ipc_sac_auto(ipc_ctx *, const ipc_msg *req)
{
	sac_set_auto(ipc_req_u8(req, 0));
	return 0;
}

IPC_COMMAND(IPC_CMD_SAC_IP, ipc_sac_ip);
IPC_COMMAND(IPC_CMD_SAC_DOMAIN, ipc_sac_domain);
IPC_COMMAND(IPC_CMD_SAC_VERIFY, ipc_sac_verify);
IPC_COMMAND(IPC_CMD_INJECT, ipc_sac_inject);
IPC_COMMAND(IPC_CMD_RELOAD_WL, ipc_sac_reload_wl);
IPC_COMMAND(IPC_CMD_RELOAD_SDWAN, ipc_sac_reload_sdwan);
IPC_COMMAND(IPC_CMD_CLOUD, ipc_sac_cloud);
IPC_COMMAND(IPC_CMD_VLAN, ipc_sac_vlan);
IPC_COMMAND(IPC_CMD_MODE, ipc_sac_mode);
IPC_COMMAND(IPC_CMD_AUTO, ipc_sac_auto);
IPC_DUMP(IPC_DUMP_SAC, sac_dump);
IPC_DUMP(IPC_DUMP_SAC_MSG, sac_msg_dump);

}  // namespace
