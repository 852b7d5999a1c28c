// SAC client: start and stop, the heartbeat with its state machine, the
// discovery and join steps, and the SAC socket's receive path.
#include "sac/client.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "runtime/core.h"
#include "runtime/crb.h"
#include "runtime/ossock.h"
#include "sac/dns.h"
#include "sac/rollback.h"

namespace {

sac_ctx *g_sac;

uint32_t local_ip(const sac_ctx *ctx) { return sac_msg_local_ip(ctx->msg); }

void refresh_local(sac_ctx *ctx)
{
	if (ctx->msg)
		ctx->msg->lan = apd_eth_get_addr();
}

int open_sock(int32_t *fd, core_func cb, void *arg)
{
	*fd = os_socket_udp_init();
	if (*fd < 0)
		return APD_ERR_SOCKET;
	int err = core_fd_add(*fd, cb, arg);
	if (err) {
		APD_DEBUG("udp fd add to dispatch failed %d", err);
		return err;
	}
	return 0;
}

void close_sock(int32_t *fd)
{
	if (*fd < 0)
		return;
	core_fd_del(*fd);
	close(*fd);
	*fd = -1;
}

}  // namespace

void sac_enter_discovery(sac_ctx *ctx)
{
	// Each loss of the controller gets the broadcasts of a fresh start.
	if (ctx->sm == SAC_SM_JOIN || ctx->sm == SAC_SM_RUN)
		ctx->disticks = 0;
	ctx->sm = SAC_SM_DISCOVERY;
}

namespace {

void sac_reinit_udp(sac_ctx *ctx)
{
	close_sock(&ctx->udpsock);
	ctx->udpsock = os_socket_udp_init();
	if (ctx->udpsock < 0) {
		APD_DEBUG("udp socket open failed");
		return;
	}
	int err = core_fd_add(ctx->udpsock, sac_handle_recv, ctx);
	if (err)
		APD_DEBUG("udp fd add to dispatch failed %d", err);
}

// Verification string and domain as the settings store holds them.
void load_sac_strings(sac_ctx *ctx)
{
	const char *dm = crb_get("sac", "sdm");
	if (dm && strlen(dm) < SAC_DM_LEN)
		strcpy(ctx->sacdm, dm);
	const char *vd = crb_get("sac", "svd");
	if (vd && strlen(vd) < SAC_VD_LEN)
		strcpy(ctx->sacvd, vd);
	size_t n = strlen(ctx->sacvd);
	ctx->msg->vdlen = uint8_t(n ? n + 1 : 0);
	ctx->msg->vd = ctx->sacvd;
}

void sac_send_broadcast_pkt(sac_ctx *ctx)
{
	uint8_t *t = ctx->tbuf;
	memset(t, 0, SAC_BUF_LEN);
	uint32_t n = sac_msg_encode_disreq(ctx->msg, t + SAC_HDR_LEN, SAC_PAYLOAD_MAX);
	if (!n) {
		APD_DEBUG("encode sac discovery request failed");
		return;
	}
	sac_msg_encode_hdr(ctx->msg, t, SAC_MSG_DISC_REQ, uint16_t(n));
	uint32_t bcast = sac_msg_local_bcast(ctx->msg);
	size_t total = n + SAC_HDR_LEN;
	if (size_t(os_socket_sendto_v4(ctx->udpsock, bcast, ctx->port, t, total)) == total)
		apd_log(APD_LOG_INFO, "broadcast to discovery SAC %x %d", unsigned(bcast),
			int(total));
}

void sac_discorery_srv(sac_ctx *ctx)
{
	ctx->sacip = crb_get_addr("sac", "sip");
	load_sac_strings(ctx);
	refresh_local(ctx);
	if (local_ip(ctx) == 0)
		return;
	uint32_t d = ctx->disticks;
	if (d % ctx->hbprd == 0) {
		if (ctx->autodisc != 0 || d / ctx->hbprd <= 2)
			sac_send_broadcast_pkt(ctx);
	} else {
		if (ctx->sacip == 0 && ctx->sacdm[0])
			ctx->sacip = os_gethostbyname(ctx->sacdm);
		if (ctx->sacip != 0) {
			refresh_local(ctx);
			sac_save_cfg(ctx);
			ctx->sm = ctx->sacvd[0] ? SAC_SM_JOIN : SAC_SM_RUN;
			apd_log(APD_LOG_INFO, "discovery sac domain %s %x, local %x, %d", ctx->sacdm,
				unsigned(ctx->sacip), unsigned(local_ip(ctx)), int(ctx->sm));
		}
	}
	ctx->disticks++;
	APD_DEBUG("discovery:%x %x", unsigned(ctx->sacip), unsigned(local_ip(ctx)));
}

void sac_join_srv_req(sac_ctx *ctx)
{
	uint8_t *t = ctx->tbuf;
	memset(t, 0, SAC_BUF_LEN);
	uint32_t n = sac_msg_encode_joinreq(ctx->msg, ctx->sacip, t + SAC_HDR_LEN,
					    SAC_PAYLOAD_MAX);
	if (!n) {
		APD_DEBUG("encode sac join request failed");
		return;
	}
	sac_msg_encode_hdr(ctx->msg, t, SAC_MSG_JOIN_REQ, uint16_t(n));
	size_t total = n + SAC_HDR_LEN;
	if (size_t(os_socket_sendto_v4(ctx->udpsock, ctx->sacip, ctx->port, t, total)) == total) {
		ctx->joincnt++;
		apd_log(APD_LOG_INFO, "join to SAC %x %d", unsigned(ctx->sacip), int(total));
	}
}

}  // namespace

sac_ctx *sac_get() { return g_sac; }

const char *sac_sm_name(uint16_t sm)
{
	switch (sm) {
	case SAC_SM_DISCOVERY: return "DISCOVERY";
	case SAC_SM_JOIN: return "JOIN";
	case SAC_SM_RUN: return "RUN";
	default: return "UNKOWN";
	}
}

bool sac_addr_unicast(uint32_t ip, uint32_t bcast)
{
	uint32_t h = ntohl(ip);
	return h != 0 && (h >> 24) != 127 && h < 0xe0000000u && ip != bcast;
}

int sac_state_init(const apd_cfg *cfg)
{
	if (!cfg || !cfg->port || !cfg->hb || !cfg->tmcnt) {
		APD_DEBUG("invalid sac config: port %u hb %u tmcnt %u", cfg ? cfg->port : 0,
			  cfg ? cfg->hb : 0, cfg ? cfg->tmcnt : 0);
		return APD_ERR_INVAL;
	}
	sac_ctx *ctx = static_cast<sac_ctx *>(calloc(1, sizeof(sac_ctx)));
	if (!ctx) {
		APD_DEBUG("apd sac malloc space failed!");
		return APD_ERR_NOMEM;
	}
	g_sac = ctx;
	ctx->udpsock = ctx->cloudsock = -1;
	ctx->port = cfg->port;
	ctx->hbprd = cfg->hb;
	ctx->to = ctx->tocnt = cfg->tmcnt;
	ctx->sm = SAC_SM_DISCOVERY;
	ctx->rbuf = static_cast<uint8_t *>(calloc(1, SAC_BUF_LEN));
	if (!ctx->rbuf) {
		APD_DEBUG("rx buf malloc %d failed", int(SAC_BUF_LEN));
		sac_deinit();
		return APD_ERR_NOMEM;
	}
	ctx->tbuf = static_cast<uint8_t *>(calloc(1, SAC_BUF_LEN));
	if (!ctx->tbuf) {
		APD_DEBUG("tx buf malloc %d failed", int(SAC_BUF_LEN));
		sac_deinit();
		return APD_ERR_NOMEM;
	}
	return 0;
}

int apd_sac_init(const apd_cfg *cfg)
{
	int err = sac_state_init(cfg);
	if (err)
		return err;
	sac_ctx *ctx = g_sac;
	const apd_conf *conf = apd_conf_get();
	err = open_sock(&ctx->udpsock, sac_handle_recv, ctx);
	if (err)
		goto fail;
	err = open_sock(&ctx->cloudsock, sac_handle_dns_response, ctx);
	if (err)
		goto fail;

	ctx->autodisc = uint16_t(crb_get_num("sac", "auto"));
	ctx->cloudsw = crb_get("sac", "cloud") ? uint8_t(crb_get_num("sac", "cloud")) : 1;
	ctx->apmode = uint8_t(crb_get_num("sac", "mode"));
	ctx->lanvlan = uint16_t(crb_get_num("lan", "vlan"));
	strcpy(ctx->cloudhost, conf->cloud_host);
	ctx->clouddns = conf->cloud_dns;

	ctx->msg = apd_sac_msg_init(cfg->mem_mode);
	if (!ctx->msg) {
		err = APD_ERR_NOMEM;
		goto fail;
	}
	ctx->msg->cloudsw = ctx->cloudsw;
	ctx->msg->apmode = ctx->apmode;
	ctx->msg->lanvlan = ctx->lanvlan;
	load_sac_strings(ctx);
	apd_eth_load();
	refresh_local(ctx);

	ctx->sm = SAC_SM_DISCOVERY;
	err = core_timer_add("sachb", ctx->hbprd, sac_handle_hb_timer, ctx);
	if (err) {
		APD_DEBUG("add sac hb timer failed %d", err);
		goto fail;
	}
	ctx->tmwork = 1;
	sac_rollback_init(ctx);
	return 0;
fail:
	sac_deinit();
	return err;
}

void sac_deinit()
{
	sac_ctx *ctx = g_sac;
	if (!ctx)
		return;
	if (ctx->tmwork)
		core_timer_del("sachb");
	sac_rollback_deinit();
	if (ctx->msg)
		sac_msg_deinit();
	close_sock(&ctx->udpsock);
	close_sock(&ctx->cloudsock);
	free(ctx->rbuf);
	free(ctx->tbuf);
	free(ctx);
	g_sac = nullptr;
}

void sac_save_cfg(sac_ctx *ctx)
{
	char buf[32];
	os_inet_ntop(ctx->sacip, buf, sizeof buf);
	crb_set("sac", "sip", buf);
	os_inet_ntop(local_ip(ctx), buf, sizeof buf);
	crb_set("sac", "lip", buf);
	crb_set("sac", "svd", ctx->sacvd);
	crb_set("sac", "cloud", ctx->cloudsw ? "1" : "0");
	crb_set("sac", "mode", ctx->apmode ? "1" : "0");
	snprintf(buf, sizeof buf, "%u", unsigned(ctx->lanvlan));
	crb_set("lan", "vlan", buf);
	crb_set("sac", "auto", ctx->autodisc ? "1" : "0");
}

void sac_handle_hb_timer(void *arg)
{
	sac_ctx *ctx = static_cast<sac_ctx *>(arg);
	sac_msg *msg = ctx->msg;
	ctx->hb++;
	APD_DEBUG("sac heartbeat calling");
	sac_rollback_heartbeat(ctx);

	if (ctx->tocnt != 0 && ctx->sacip != 0) {
		ctx->tocnt--;
	} else {
		ctx->discnt++;
		apd_log(APD_LOG_WARNING, "sac lost %lu %x %x", static_cast<unsigned long>(ctx->discnt),
			unsigned(ctx->sacip), unsigned(local_ip(ctx)));
		ctx->tocnt = ctx->to;
		ctx->miss = 1;
		sac_enter_discovery(ctx);
		sac_reinit_udp(ctx);
	}

	if (msg->cloudhb >= 5u * msg->cloudfreq)
		msg->cloudhb = 0;
	if (msg->clouddata >= 2u * msg->cloudfreq)
		msg->clouddata = 0;
	msg->cloudhb++;
	msg->clouddata++;

	if (ctx->cloudsw) {
		if (ctx->cloudto != 0 && ctx->cloudip != 0) {
			ctx->cloudto--;
		} else {
			ctx->cloudip = 0;
			sac_send_dns_request(ctx);
			ctx->cloudto = ctx->to;
		}
	}

	switch (ctx->sm) {
	case SAC_SM_JOIN:
		APD_DEBUG("SAC State JOIN");
		if (ctx->sacip == 0) {
			sac_enter_discovery(ctx);
			sac_discorery_srv(ctx);
		} else {
			sac_join_srv_req(ctx);
		}
		break;
	case SAC_SM_RUN:
		APD_DEBUG("SAC State RUN");
		sac_call_data_txfunc(ctx);
		break;
	default:
		APD_DEBUG("SAC State DISCOVERY %d", int(ctx->sm));
		sac_discorery_srv(ctx);
		break;
	}
	if (ctx->cloudsw && ctx->sm != SAC_SM_RUN)
		sac_call_data_txfunc(ctx);
}

void sac_handle_recv(void *arg)
{
	sac_ctx *ctx = static_cast<sac_ctx *>(arg);
	memset(ctx->rbuf, 0, SAC_BUF_LEN);
	uint32_t src = 0;
	uint16_t sport = 0;
	ssize_t got = os_socket_recvfrom_v4(ctx->udpsock, &src, &sport, ctx->rbuf, SAC_BUF_LEN);
	sac_handle_datagram(ctx, got, src, sport);
}

void sac_handle_datagram(sac_ctx *ctx, ssize_t got, uint32_t src, uint16_t sport)
{
	uint8_t *r = ctx->rbuf;
	int len = int(got);
	if (got <= 0 || sport != ctx->port) {
		apd_log(APD_LOG_INFO, "wrong peer port recv[%d]:%u:%u", len, unsigned(ctx->port),
			unsigned(sport));
		return;
	}
	bool from_cloud = ctx->cloudip != 0 && src == ctx->cloudip;
	if (ctx->sm == SAC_SM_RUN && src != ctx->sacip && !(ctx->cloudsw && from_cloud)) {
		apd_log(APD_LOG_INFO, "wrong peer ip recv[%d]:%x:%x", len, unsigned(src),
			unsigned(ctx->sacip));
		return;
	}
	uint16_t plen = 0;
	uint8_t type = apd_sac_msg_decode_hdr(ctx->msg, r, size_t(got), &plen);
	APD_DEBUG("recv frm tlen %d frmtype %u frmlen %u", len, unsigned(type), unsigned(plen));

	if (from_cloud) {
		ctx->cloudto = ctx->to;
		ctx->cloud_rcnt++;
		ctx->cloud_rbytes += uint32_t(got);
	} else if (src == ctx->sacip) {
		ctx->tocnt = ctx->to;
		ctx->miss = 0;
		ctx->rcnt++;
		ctx->rbytes += uint32_t(got);
		sac_rollback_heard();
	}

	const uint8_t *payload = r + SAC_HDR_LEN;
	switch (type) {
	case SAC_MSG_DISC_RESP: {
		uint32_t ip = apd_sac_msg_decode_sac_disresp(ctx->msg, payload, plen);
		if (!ip || ctx->sm != SAC_SM_DISCOVERY)
			break;
		// Only the responder itself, at a unicast address that is not our
		// own, may become the SAC.
		if (ip != src || !sac_addr_unicast(ip, sac_msg_local_bcast(ctx->msg)) ||
		    ip == local_ip(ctx)) {
			apd_log(APD_LOG_INFO, "wrong peer ip recv[%d]:%x:%x", len, unsigned(src),
				unsigned(ip));
			break;
		}
		ctx->sm = SAC_SM_JOIN;
		ctx->sacip = ip;
		apd_log(APD_LOG_INFO, "discover sac ip %x to join", unsigned(ip));
		refresh_local(ctx);
		break;
	}
	case SAC_MSG_JOIN_RESP:
		// While joining, only the controller asked may answer.
		if (ctx->sm == SAC_SM_JOIN && src != ctx->sacip) {
			apd_log(APD_LOG_INFO, "wrong peer ip recv[%d]:%x:%x", len, unsigned(src),
				unsigned(ctx->sacip));
			break;
		}
		if (apd_sac_msg_decode_sac_joinresp(ctx->msg, payload, plen) &&
		    ctx->sm == SAC_SM_JOIN) {
			apd_log(APD_LOG_INFO, "sac %x ready to run", unsigned(ctx->sacip));
			ctx->sm = SAC_SM_RUN;
		} else {
			apd_log(APD_LOG_INFO, "join sac %x failed, begin to discovery",
				unsigned(ctx->sacip));
			sac_enter_discovery(ctx);
		}
		break;
	case SAC_MSG_HELLO:
		// With a verification string only an accepted join leads to RUN;
		// the request mask is taken either way.
		if (ctx->sm != SAC_SM_RUN && !from_cloud && !ctx->sacvd[0]) {
			ctx->sm = SAC_SM_RUN;
			ctx->sacip = src;
			apd_log(APD_LOG_INFO, "simple discovery sac ip %x", unsigned(src));
			refresh_local(ctx);
		}
		apd_sac_msg_decode_sac_hello(ctx->msg, payload, plen);
		break;
	default:
		if (type == SAC_MSG_TASK_REQ && ctx->sm != SAC_SM_RUN)
			break;
		apd_sac_msg_decode_datafrm(ctx->msg, type, r, payload, plen);
		break;
	}
}
