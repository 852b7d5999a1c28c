// The fuzz targets' agent state; see agent_state.h.
#include "agent_state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "inventory/lan.h"
#include "runtime/crb.h"
#include "runtime/sysinfo.h"

const uint8_t fuzz_mac[6] = {0x02, 0x6f, 0x72, 0x00, 0x00, 0x01};
const uint8_t fuzz_lanmac[6] = {0x02, 0x6f, 0x72, 0x00, 0x00, 0x02};

namespace {

uint32_t fake_now() { return 1000000; }
long no_send(int, uint32_t, uint16_t, const uint8_t *, size_t len) { return long(len); }

}  // namespace

extern "C" FILE *__wrap_popen(const char *, const char *)
{
	errno = EPERM;
	return nullptr;
}

sac_ctx *fuzz_agent_reset()
{
	sac_deinit();
	free_sections();
	vac_ctx *vac = vac_get();
	vac_deinit_tables(vac);
	static uint8_t vac_tbuf[VAC_BUF_LEN];
	*vac = vac_ctx{};
	vac->fd = -1;
	vac->tbuf = vac_tbuf;
	vac->now = fake_now;
	vac->send = no_send;
	vac->state = 1;
	if (vac_init_tables(vac))
		return nullptr;

	apd_eth_add_intf("br-lan", FUZZ_LOCAL_IP, 0x00ffffff, 0x0201a8c0);
	apd_cfg cfg = {};
	cfg.port = 5247;
	cfg.hb = 10;
	cfg.tmcnt = 3;
	if (sac_state_init(&cfg))
		return nullptr;
	sac_ctx *ctx = sac_get();
	sys_info *sys = sys_get();
	memset(sys, 0, sizeof *sys);
	snprintf(sys->prd, sizeof sys->prd, "KIV-Q600");
	ctx->msg = sac_msg_init_bare(0, sys);
	if (!ctx->msg)
		return nullptr;
	memcpy(ctx->msg->mac, fuzz_mac, 6);
	memcpy(ctx->msg->lanmac, fuzz_lanmac, 6);
	ctx->msg->lan = apd_eth_get_addr();
	ctx->msg->vd = ctx->sacvd;
	ctx->cloudsw = 1;
	return ctx;
}
