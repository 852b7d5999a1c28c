// The data-frame table and the transmission pass of each heartbeat; the
// cloud gate; the cloud's name query and its answer.
#include <cstring>

#include "runtime/core.h"
#include "runtime/ossock.h"
#include "sac/client.h"
#include "sac/dns.h"

sac_dfrm_txop sac_dfrm_txops[SAC_DFRM_COUNT] = {
	{SAC_MSG_HELLO, "cloud", sac_msg_encode_cloud, nullptr, nullptr, 0, 0, 0},
	{SAC_MSG_AP, "ap", sac_msg_encode_rdinfo_frm, nullptr, nullptr, 0, 0, 0},
	{SAC_MSG_STA, "sta", sac_msg_encode_stainfo_by_vap, nullptr, nullptr, 0, 0, 0},
	{SAC_MSG_TASK_RESP, "task", apd_sac_msg_encode_taskinfo, sac_msg_task_done, nullptr, 0, 0,
	 0},
	{SAC_MSG_ETHCLNT, "ethclnt", apd_sac_msg_encode_ethclnt, nullptr, nullptr, 0, 0, 0},
	{SAC_MSG_SDWNETIF, "sdwnetif", sac_msg_encode_sdwan_netif_frm, nullptr, nullptr, 0, 0, 0},
	{SAC_MSG_SDWACL, "sdwacl", sac_msg_encode_sdwan_acl_frm, nullptr, nullptr, 0, 0, 0},
};

namespace {

// An encoder that keeps asking for more frames is cut off here: more than
// the largest station list (65536-byte buffer, 34 records a frame) needs.
constexpr int FRAMES_PER_ENTRY = 256;

uint16_t type_bit(uint8_t type)
{
	switch (type) {
	case SAC_MSG_AP: return 1u << 0;
	case SAC_MSG_STA: return 1u << 1;
	case SAC_MSG_ETHCLNT: return 1u << 2;
	case SAC_MSG_SDWNETIF: return 1u << 3;
	case SAC_MSG_SDWACL: return 1u << 4;
	default: return 0;
	}
}

constexpr uint16_t KNOWN_BITS = 0x1f;

// A report the cloud asked for that has nothing to send when its turn
// comes counts as sent, so the request never outlives the report: the
// cloud heartbeat goes only while no request is left.
void request_done(sac_ctx *ctx, const sac_dfrm_txop &e)
{
	sac_msg *msg = ctx->msg;
	uint16_t bit = type_bit(e.type);
	if (!bit || ctx->cloudip == 0 || !sac_judge_request_data_mask(msg, e.type))
		return;
	msg->cloudevnt = uint16_t(msg->cloudevnt & ~bit);
	apd_log(APD_LOG_NOTICE, "cloud request %s has nothing to send", e.name);
}

// Request bits that name no report are done as soon as reports are due.
void unknown_requests_done(sac_ctx *ctx)
{
	sac_msg *msg = ctx->msg;
	uint16_t unknown = uint16_t(msg->cloudevnt & ~KNOWN_BITS);
	if (!unknown || ctx->cloudip == 0 || msg->clouddata != 1)
		return;
	msg->cloudevnt = uint16_t(msg->cloudevnt & KNOWN_BITS);
	apd_log(APD_LOG_NOTICE, "cloud request mask %x names no report", unsigned(unknown));
}

}  // namespace

bool sac_judge_request_data_mask(const sac_msg *msg, uint8_t type)
{
	if (type == SAC_MSG_HELLO)
		return msg->cloudhb == 1;
	if (type == SAC_MSG_TASK_RESP)
		return true;
	uint16_t bit = type_bit(type);
	return bit && msg->clouddata == 1 && (msg->cloudevnt & bit);
}

void sac_call_data_txfunc(sac_ctx *ctx)
{
	sac_msg *msg = ctx->msg;
	uint8_t *t = ctx->tbuf;
	for (sac_dfrm_txop &e : sac_dfrm_txops) {
		for (int frame = 0; frame < FRAMES_PER_ENTRY; ++frame) {
			memset(t, 0, SAC_BUF_LEN);
			APD_DEBUG("data TX [%p] : %s %p %p %p", static_cast<void *>(&e), e.name,
				  reinterpret_cast<void *>(e.func), reinterpret_cast<void *>(e.success),
				  reinterpret_cast<void *>(e.fail));
			uint32_t len = 0;
			int res = e.func ? e.func(msg, t + SAC_HDR_LEN, SAC_PAYLOAD_MAX, &len)
					 : SAC_ENC_NONE;
			if (res == SAC_ENC_NONE) {
				if (frame == 0)
					request_done(ctx, e);
				break;
			}
			if (len > SAC_PAYLOAD_MAX) {
				e.failcnt++;
				if (res == SAC_ENC_MORE)
					continue;
				break;
			}
			APD_DEBUG("%s:data txfrm type %d, length %u", e.name, int(e.type), len);
			sac_msg_encode_hdr(msg, t, e.type, uint16_t(len));
			size_t total = len + SAC_HDR_LEN;

			ssize_t sac_res = -1;
			if (ctx->sm == SAC_SM_RUN && ctx->sacip != ctx->cloudip &&
			    e.type != SAC_MSG_HELLO) {
				sac_res = os_socket_sendto_v4(ctx->udpsock, ctx->sacip, ctx->port, t, total);
				if (size_t(sac_res) == total) {
					ctx->scnt++;
					ctx->sbytes += uint32_t(total);
				}
			}
			ssize_t cloud_res = -1;
			if (ctx->cloudip != 0) {
				bool open = sac_judge_request_data_mask(msg, e.type);
				APD_DEBUG("sac report data type %u evnt %u mask %u", unsigned(e.type),
					  unsigned(msg->cloudevnt), unsigned(open));
				if (open) {
					sac_msg_set_cloud_mac(msg, t);
					sac_msg_mask_cloud_copy(e.type, t + SAC_HDR_LEN, len);
					cloud_res = os_socket_sendto_v4(ctx->udpsock, ctx->cloudip, ctx->port,
									t, total);
				}
			}

			bool cloud_ok = cloud_res >= 0 && size_t(cloud_res) == total;
			bool sac_ok = sac_res >= 0 && size_t(sac_res) == total;
			if (cloud_ok) {
				ctx->cloud_scnt++;
				ctx->cloud_sbytes += uint32_t(total);
				msg->cloudevnt = uint16_t(msg->cloudevnt & ~type_bit(e.type));
			}
			if (cloud_ok || sac_ok) {
				e.cnt++;
				e.bytes += len;
				if (e.success)
					e.success(msg);
			} else {
				e.failcnt++;
				if (e.fail)
					e.fail(msg);
			}
			APD_DEBUG("%s wants send %u actually send cloud:%d sac:%d ", e.name,
				  unsigned(total), int(cloud_res), int(sac_res));
			if (res != SAC_ENC_MORE)
				break;
		}
	}
	unknown_requests_done(ctx);
}

void sac_send_dns_request(sac_ctx *ctx)
{
	if (ctx->clouddns == 0 || ctx->cloudhost[0] == '\0' || ctx->cloudsock < 0)
		return;
	uint16_t id = uint16_t(os_uptime());
	size_t n = sac_dns_build_query(ctx->cloudhost, id, ctx->dnsquery, sizeof ctx->dnsquery);
	if (!n)
		return;
	ctx->dnsqlen = uint32_t(n);
	if (size_t(os_socket_sendto_v4(ctx->cloudsock, ctx->clouddns, SAC_DNS_PORT, ctx->dnsquery,
				       n)) != n)
		APD_DEBUG("sac send dns request packet failed");
}

void sac_handle_dns_response(void *arg)
{
	sac_ctx *ctx = static_cast<sac_ctx *>(arg);
	uint8_t buf[SAC_DNS_BUF_LEN] = {};
	uint32_t src = 0;
	uint16_t sport = 0;
	ssize_t n = os_socket_recvfrom_v4(ctx->cloudsock, &src, &sport, buf, sizeof buf);
	if (n <= 0 || src != ctx->clouddns || sport != SAC_DNS_PORT || ctx->dnsqlen == 0)
		return;
	uint32_t ip = 0;
	int res = sac_dns_parse_answer(buf, size_t(n), ctx->dnsquery, ctx->dnsqlen, &ip);
	if (res < 0)
		return;
	ctx->cloudip = res == 1 ? ip : 0;
}
