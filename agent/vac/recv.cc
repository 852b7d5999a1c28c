// The VAC's receive path: header checks, finding or taking the sender's
// record, the payload by type, and the reply (hello or pending task).
#include <arpa/inet.h>

#include <cstring>

#include "runtime/config.h"
#include "runtime/ossock.h"
#include "sac/wire.h"
#include "vac/vac.h"

namespace {

bool hdr_ok(const uint8_t *buf, size_t len, uint32_t src, sac_hdr *h)
{
	if (!sac_hdr_magic_ok(buf, len) || !sac_hdr_get(buf, len, h))
		return false;
	if (h->type < SAC_MSG_AP || h->type > SAC_MSG_SDWACL)
		return false;
	if (h->ip == 0 || vac_mac_zero(h->mac))
		return false;
	// Replies go to the header's address: only the sender may name it.
	if (h->ip != src)
		return false;
	// A payload that claims more than arrived is not read at all.
	return h->len <= len - SAC_HDR_LEN;
}

bool send_all(vac_ctx *ctx, uint32_t ip, const uint8_t *buf, size_t len, long *sent)
{
	*sent = ctx->send ? ctx->send(ctx->fd, ip, ctx->sport, buf, len) : -1;
	return *sent == long(len);
}

}  // namespace

bool vac_reply_hello(vac_ctx *ctx, const uint8_t *hdr)
{
	sac_hdr in;
	if (!sac_hdr_get(hdr, SAC_HDR_LEN, &in))
		return false;
	// Header only: the sender's address and MAC, magic and sequence 0.
	sac_hdr h = {};
	h.ip = in.ip;
	h.type = SAC_MSG_HELLO;
	h.version = SAC_VERSION;
	memcpy(h.mac, in.mac, 6);
	uint8_t *t = ctx->tbuf;
	sac_hdr_put(t, SAC_HDR_LEN, h);
	long sent;
	if (!send_all(ctx, h.ip, t, SAC_HDR_LEN, &sent)) {
		VAC_DEBUG("vac send hello failed!");
		return false;
	}
	return true;
}

int vac_handle_datagram(vac_ctx *ctx, const uint8_t *buf, size_t len, uint32_t src,
			uint16_t sport)
{
	if (!ctx->state)
		return VAC_RX_OFF;
	ctx->sport = sport;
	sac_hdr h;
	if (!hdr_ok(buf, len, src, &h)) {
		apd_log(APD_LOG_INFO, "vac recv invalid msg hdr!");
		return VAC_RX_INVALID;
	}
	ctx->seen = 1;
	uint8_t type = h.type;
	if (type == SAC_MSG_DISC_REQ) {
		vac_reply_hello(ctx, buf);
		return VAC_RX_HELLO;
	}

	const uint8_t *mac = h.mac;
	bool online = true, taken = false;
	vac_ap *ap = vac_ap_lookup(ctx, true, mac);
	if (!ap) {
		online = false;
		ap = vac_ap_lookup(ctx, false, mac);
	}
	if (!ap) {
		ap = vac_ap_alloc(ctx);
		if (!ap)
			ap = vac_ap_take_offline(ctx, mac);
		if (!ap) {
			ctx->full++;
			VAC_DEBUG("ap malloc mem failed!");
			return VAC_RX_FULL;
		}
		taken = true;
		memcpy(ap->mac, mac, 6);
		ap->birth = ctx->now();
	}

	const uint8_t *payload = buf + SAC_HDR_LEN;
	size_t plen = h.len;
	bool ok;
	switch (type) {
	case SAC_MSG_AP:
		ok = vac_parse_apinfo(ctx, ap, payload, plen);
		break;
	case SAC_MSG_STA:
		ok = vac_parse_wlan_stainfo(ctx, ap, payload, plen);
		break;
	case SAC_MSG_TASK_RESP:
		ok = vac_parse_task_answer(ctx, ap, payload, plen);
		break;
	case SAC_MSG_ETHCLNT:
		ok = vac_parse_ethclnt(ctx, ap, payload, plen);
		break;
	case SAC_MSG_SDWNETIF:
	case SAC_MSG_SDWACL:
		ok = true;
		break;
	default:
		ok = false;
		break;
	}
	ap->ltime = ctx->now();
	ap->devip = ntohl(h.ip);
	ap->cfgtime = h.cfg;

	if (!ok) {
		VAC_DEBUG("vac parse ap message type :%u failed!", unsigned(type));
		if (taken)
			vac_ap_release(ctx, ap);
		return VAC_RX_REJECTED;
	}
	if (!online) {
		if (!taken)
			vac_ap_remove(ctx, false, ap);
		ap->flags = uint8_t((ap->flags & ~VAC_AP_ANNOUNCED) | VAC_AP_ONLINE);
		vac_ap_insert(ctx, true, ap);
	}
	if (ap->pending_task < VAC_TASK_NONE && vac_task_slot_in_use(ctx, ap->pending_task))
		vac_send_cmd_pkt(ctx, ap);
	else
		vac_reply_hello(ctx, buf);
	return VAC_RX_ACCEPTED;
}

void vac_handle_recv(void *arg)
{
	vac_ctx *ctx = static_cast<vac_ctx *>(arg);
	memset(ctx->rbuf, 0, VAC_BUF_LEN);
	uint32_t src = 0;
	uint16_t sport = 0;
	ssize_t n = os_socket_recvfrom_v4(ctx->fd, &src, &sport, ctx->rbuf, VAC_BUF_LEN);
	if (n <= 0) {
		apd_log(APD_LOG_INFO, "vac recv wrong heart beat info[%d]", int(n));
		return;
	}
	vac_handle_datagram(ctx, ctx->rbuf, size_t(n), src, sport);
}
