// The cloud reporter's context, its start and stop, and the timer that
// sends one report every two minutes. It depends on nothing of the
// controller link but the flow driver the message layer has opened.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <kestflow.h>

#include "cloud/cm.h"
#include "runtime/conf.h"
#include "runtime/config.h"
#include "runtime/core.h"
#include "runtime/ossock.h"
#include "runtime/sysinfo.h"
#include "sac/msg.h"

namespace {

cm_ctx g_cm;
bool g_sys_held;  // this module holds the identity (sys_load)
constexpr const char *CM_TIMER = "cloud";

uint32_t flow_count()
{
	uint32_t count = 0;
	if (apd_flow_ioctl(KESTFLOW_GRP_CLIENT, KESTFLOW_CLNT_COUNT, &count, sizeof count) != 0)
		count = 0;
	return count;
}

}  // namespace

cm_ctx *cm_get()
{
	return &g_cm;
}

void apd_cm_deinit()
{
	core_timer_del(CM_TIMER);
	cm_crypto_release();
	free(g_cm.buf);
	memset(&g_cm, 0, sizeof g_cm);
	if (g_sys_held)
		sys_unload();
	g_sys_held = false;
}

int apd_cm_init()
{
	memset(&g_cm, 0, sizeof g_cm);
	// The report and the identity interface's MAC come from the identity;
	// without one the fields stay empty.
	if (!g_sys_held)
		g_sys_held = sys_load() != nullptr;
	APD_DEBUG("cm buffer size %d:%d", int(CM_BODY_LEN), int(CM_BODY_LEN));
	g_cm.buf = static_cast<uint8_t *>(calloc(1, CM_REPORT_LEN));
	if (!g_cm.buf) {
		APD_DEBUG("alloc tx buffer failed");
		apd_cm_deinit();
		return APD_ERR_NOMEM;
	}
	g_cm.body_len = uint16_t(CM_BODY_LEN);
	if (sys_get_ifmac(g_cm.mac, sizeof g_cm.mac, SYS_IF_IDENTITY) != 0) {
		APD_DEBUG("get mac failed");
		apd_cm_deinit();
		return 9;
	}
	g_cm.server = apd_conf_get()->cloud_report_ip;
	if (core_timer_add(CM_TIMER, CM_PERIOD, cm_timer_handle, &g_cm) != 0) {
		APD_DEBUG("cloud add timer failed");
		apd_cm_deinit();
		return 9;
	}
	return APD_OK;
}

void cm_timer_handle(void *arg)
{
	cm_ctx *ctx = static_cast<cm_ctx *>(arg);
	APD_DEBUG("cloud timer handler");
	if (!ctx || !ctx->buf)
		return;
	if (!ctx->server) {
		APD_DEBUG("cloud report server not set");
		return;
	}
	int sock = os_socket_udp_init();
	if (sock < 0) {
		APD_DEBUG("socket created failed");
		return;
	}
	uint32_t seq = ++ctx->seq;
	APD_DEBUG("cm head:%s %u %u %u", "APC", seq, unsigned(CM_CODE), unsigned(ctx->body_len));

	const sys_info *sys = sys_get();
	cm_fields f = {};
	f.count = flow_count();
	memcpy(f.mac, ctx->mac, 6);
	if (sys) {
		f.ver = sys->ver;
		f.sp = sys->sp;
		f.date = sys->date;
		f.prd = sys->prd;
		f.sn = sys->sn;
		f.rn = sys->rn;
	}
	f.uptime = uint32_t(os_uptime());
	cm_build_report(ctx->buf, seq, f);
	APD_DEBUG("cm data: %02x:%02x:%02x:%02x:%02x:%02x 0x%x 0x%x %u %u %u %s %s %s", f.mac[0],
		  f.mac[1], f.mac[2], f.mac[3], f.mac[4], f.mac[5], unsigned(f.ver),
		  unsigned(f.sp), f.date, f.uptime, f.count, reinterpret_cast<char *>(ctx->buf + 32),
		  reinterpret_cast<char *>(ctx->buf + 44), reinterpret_cast<char *>(ctx->buf + 57));
	if (cm_encrypt(ctx->buf) == APD_OK)
		os_socket_sendto_v4(sock, ctx->server, CM_PORT, ctx->buf, CM_REPORT_LEN);
	else
		APD_DEBUG("cm encrypt failed");
	close(sock);
}

static int cm_module_init(const apd_cfg *) { return apd_cm_init(); }
CORE_MODULE(CORE_MODULE_CM, cm_module_init, apd_cm_deinit);
