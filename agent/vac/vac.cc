// Start and stop of the VAC: tables, the UDP socket on port 8065, the
// buffers and the timer "vac"; the module's place in the agent.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/config.h"
#include "runtime/core.h"
#include "runtime/ossock.h"
#include "vac/vac.h"

namespace {

vac_ctx g_vac;

uint32_t wall_clock() { return uint32_t(time(nullptr)); }

long udp_send(int fd, uint32_t ip, uint16_t port, const uint8_t *buf, size_t len)
{
	if (fd < 0)
		return -1;
	return long(os_socket_sendto_v4(fd, ip, port, buf, len));
}

int vac_init_udp(vac_ctx *ctx)
{
	ctx->fd = os_socket_udp_init();
	if (ctx->fd < 0) {
		VAC_DEBUG("open udp socket server failed!");
		return APD_ERR_SOCKET;
	}
	if (os_socket_bind_v4(ctx->fd, ctx->port, 0)) {
		VAC_DEBUG("bind udp socket server failed!");
		return APD_ERR_BIND;
	}
	ctx->rbuf = static_cast<uint8_t *>(calloc(1, VAC_BUF_LEN));
	if (!ctx->rbuf) {
		VAC_DEBUG("rx buf malloc %d failed", int(VAC_BUF_LEN));
		return APD_ERR_NOMEM;
	}
	ctx->tbuf = static_cast<uint8_t *>(calloc(1, VAC_BUF_LEN));
	if (!ctx->tbuf) {
		VAC_DEBUG("tx buf malloc %d failed", int(VAC_BUF_LEN));
		return APD_ERR_NOMEM;
	}
	int err = core_fd_add(ctx->fd, vac_handle_recv, ctx);
	if (err) {
		VAC_DEBUG("udp fd add to dispatch failed %d", err);
		return err;
	}
	ctx->fdwork = 1;
	return 0;
}

int vac_init_timer(vac_ctx *ctx)
{
	int err = core_timer_add("vac", ctx->period, vac_timer_handle, ctx);
	if (err) {
		VAC_DEBUG("add sac hb timer failed %d", err);
		return err;
	}
	ctx->tmwork = 1;
	return 0;
}

// The agent's start takes the VAC's code modulo 256, as an exit status
// would.
int module_init(const apd_cfg *cfg) { return apd_vac_init(cfg->vac_on) % 256; }

}  // namespace

CORE_MODULE(CORE_MODULE_VAC, module_init, apd_vac_deinit);

vac_ctx *vac_get() { return &g_vac; }

int apd_vac_init(uint8_t on)
{
	vac_ctx *ctx = &g_vac;
	apd_vac_deinit();
	ctx->state = on ? 1 : 0;
	ctx->send = udp_send;
	ctx->now = wall_clock;
	bool ok = false;
	switch (vac_init_tables(ctx)) {
	case VAC_INIT_APTABLE:
		VAC_DEBUG("ap hash table init failed!");
		break;
	case VAC_INIT_OFFAP:
		VAC_DEBUG("offline ap hash table init failed!");
		break;
	case VAC_INIT_STA:
		VAC_DEBUG("sta hash table init failed!");
		break;
	case VAC_INIT_TASK:
		VAC_DEBUG("vac init task list failed!");
		break;
	default:
		if (vac_init_udp(ctx))
			VAC_DEBUG("udp init failed!");
		else if (vac_init_timer(ctx))
			VAC_DEBUG("vac timer init failed!");
		else
			ok = true;
		break;
	}
	if (!ok) {
		apd_vac_deinit();
		return APD_ERR_VAC;
	}
	return 0;
}

void apd_vac_deinit()
{
	vac_ctx *ctx = &g_vac;
	if (ctx->tmwork)
		core_timer_del("vac");
	ctx->tmwork = 0;
	if (ctx->fd >= 0) {
		if (ctx->fdwork)
			core_fd_del(ctx->fd);
		close(ctx->fd);
	}
	ctx->fd = -1;
	ctx->fdwork = 0;
	free(ctx->rbuf);
	free(ctx->tbuf);
	ctx->rbuf = ctx->tbuf = nullptr;
	vac_deinit_tables(ctx);
	ctx->seen = 0;
	ctx->full = 0;
	ctx->sport = 0;
}
