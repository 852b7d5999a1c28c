// The VAC's timer: access points silent for 30 s go offline, VAPs not
// reported for 15 s disappear, stations silent for 30 s are freed; then
// the task timeouts. Also the processing switch, record deletion and the
// record a new access point takes from a full table.
#include <cstring>

#include "runtime/config.h"
#include "vac/vac.h"

namespace {

void dec(uint8_t &v)
{
	if (v)
		v--;
}

bool older(uint32_t now, uint32_t then, uint32_t limit)
{
	return int64_t(now) - int64_t(then) > int64_t(limit);
}

void vac_record_online_event(const vac_ap *ap)
{
	const uint8_t *m = ap->mac;
	VAC_DEBUG("ap is online:%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4],
		  m[5]);
}

void vac_record_offline_event(const vac_ap *ap)
{
	const uint8_t *m = ap->mac;
	VAC_DEBUG("ap is offline:%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4],
		  m[5]);
}

void age_aps(vac_ctx *ctx, uint32_t now)
{
	for (int i = 0; i < ctx->ap_top; ++i) {
		vac_ap *ap = &ctx->aps[i];
		if (!(ap->flags & VAC_AP_ONLINE))
			continue;
		if (!(ap->flags & VAC_AP_ANNOUNCED)) {
			vac_record_online_event(ap);
			ap->flags |= VAC_AP_ANNOUNCED;
		}
		if (ctx->seen) {
			for (vac_radio &rd : ap->radios) {
				if (!rd.status)
					continue;
				for (vac_vap &v : rd.vaps) {
					if (v.ssidlen && older(now, v.uptime, VAC_VAP_TIMEOUT)) {
						v.ssidlen = 0;
						memset(v.ssid, 0, sizeof v.ssid);
					}
				}
			}
		}
		if (older(now, ap->ltime, VAC_AP_TIMEOUT)) {
			vac_record_offline_event(ap);
			vac_ap_remove(ctx, true, ap);
			ap->flags &= uint8_t(~(VAC_AP_ONLINE | VAC_AP_ANNOUNCED));
			vac_ap_insert(ctx, false, ap);
		}
	}
}

void age_stas(vac_ctx *ctx, uint32_t now)
{
	for (int i = 0; i < ctx->sta_top; ++i) {
		vac_sta *st = &ctx->stas[i];
		if (!st->inuse || !older(now, st->ltime, VAC_STA_TIMEOUT))
			continue;
		vac_ap *ap = &ctx->aps[st->apid];
		// Wired clients count at their access point too.
		dec(ap->stanum);
		if (st->wireless) {
			vac_radio &rd = ap->radios[st->ridx];
			dec(rd.stacnt);
			dec(rd.vaps[st->widx].stanum);
		}
		vac_sta_remove(ctx, st);
		vac_sta_release(ctx, st);
	}
}

}  // namespace

void vac_timer_handle(void *arg)
{
	vac_ctx *ctx = static_cast<vac_ctx *>(arg);
	if (!ctx->state)
		return;
	uint32_t now = ctx->now();
	age_aps(ctx, now);
	age_stas(ctx, now);
	vac_task_timer(ctx, now);
}

void vac_set_state(vac_ctx *ctx, uint8_t on) { ctx->state = on ? 1 : 0; }

namespace {

// Only a record in the offline table is freed: an online record stays, and
// a free one is not freed again.
void del_one(vac_ctx *ctx, vac_ap *ap)
{
	if (vac_mac_zero(ap->mac) || (ap->flags & VAC_AP_ONLINE))
		return;
	if (!vac_ap_remove(ctx, false, ap))
		return;
	vac_ap_release(ctx, ap);
}

}  // namespace

vac_ap *vac_ap_take_offline(vac_ctx *ctx, const uint8_t *mac)
{
	vac_ap *old = nullptr;
	for (int i = 0; i < ctx->ap_top; ++i) {
		vac_ap *ap = &ctx->aps[i];
		if (vac_mac_zero(ap->mac) || (ap->flags & VAC_AP_ONLINE))
			continue;
		if (!old || int64_t(ap->ltime) < int64_t(old->ltime))
			old = ap;
	}
	if (!old || !vac_ap_remove(ctx, false, old))
		return nullptr;
	int apid = vac_apid(ctx, old);
	const uint8_t *o = old->mac;
	apd_log(APD_LOG_INFO,
		"vac ap table full: record %d of %02x:%02x:%02x:%02x:%02x:%02x, offline since %u, "
		"taken by %02x:%02x:%02x:%02x:%02x:%02x",
		apid, o[0], o[1], o[2], o[3], o[4], o[5], unsigned(old->ltime), mac[0], mac[1], mac[2],
		mac[3], mac[4], mac[5]);
	// Nothing of the old access point passes to the new one.
	for (int i = 0; i < ctx->sta_top; ++i) {
		vac_sta *st = &ctx->stas[i];
		if (st->inuse && st->apid == apid && vac_sta_remove(ctx, st))
			vac_sta_release(ctx, st);
	}
	vac_task_forget_ap(ctx, old);
	vac_ap_release(ctx, old);
	return vac_ap_alloc(ctx);
}

void vac_del_ap(vac_ctx *ctx, uint8_t a)
{
	if (a < VAC_AP_MAX) {
		del_one(ctx, &ctx->aps[a]);
		return;
	}
	for (int i = 0; i < VAC_AP_MAX; ++i)
		del_one(ctx, &ctx->aps[i]);
}
