// Parsers of the reports other access points send the VAC: access point
// report (radios and VAP entries), station report and wired-client report.
// Every read stays inside the payload length, which the receive path has
// already bounded by the bytes received.
#include <cstring>

#include "inventory/report_layout.h"
#include "runtime/config.h"
#include "text_copy.h"
#include "vac/vac.h"

namespace {

constexpr size_t AP_HEAD = RPT_AP_HEAD_LEN;
constexpr size_t RADIO_BLOCK = RPT_AP_RADIO_LEN;
constexpr size_t VAP_ENTRY = RPT_AP_VAP_FIXED;
constexpr size_t STA_BLOCK = RPT_STA_VAP_LEN;
constexpr size_t STA_RECORD = RPT_STA_REC_LEN;
constexpr size_t ETH_HEAD = RPT_ETH_HEAD_LEN;
constexpr size_t ETH_RECORD = RPT_ETH_REC_LEN;

void dec(uint8_t &v)
{
	if (v)
		v--;
}

bool key_len_ok(unsigned k) { return k == 0 || k == 1 || (k >= 9 && k <= 32); }

// One VAP entry at p with `left` bytes left for this radio; the bytes it
// takes, or 0 when the entry is bad.
size_t vac_parse_wlaninfo(vac_ctx *ctx, vac_radio *rd, const uint8_t *p, size_t left)
{
	unsigned s = left >= VAP_ENTRY ? wire_get<RPT_VAP_SLEN>(p) : 0;
	unsigned k = left >= VAP_ENTRY ? wire_get<RPT_VAP_KLEN>(p) : 0;
	if (left < VAP_ENTRY + s + k) {
		VAC_DEBUG("vac parse wlan info error:%u:%u:%u!", unsigned(left), s, k);
		return 0;
	}
	unsigned amode = wire_get<RPT_VAP_AUTHMODE>(p);
	if (amode > 7 || (amode != 0 && k == 0)) {
		VAC_DEBUG("vac get wlan info amode %u keylen %u!", amode, k);
		return 0;
	}
	if (s < 2 || s > 32) {
		VAC_DEBUG("vac parse wlan ssidlen:%u error!", s);
		return 0;
	}
	if (!key_len_ok(k)) {
		VAC_DEBUG("vac parse wlan ssid keylen:%u error!", k);
		return 0;
	}
	const uint8_t *ssid = p + VAP_ENTRY;
	if (ssid[0] == 0 || ssid[s - 1] != 0) {
		VAC_DEBUG("vac parse wlan ssid name:%.*s error!", int(s),
			  reinterpret_cast<const char *>(ssid));
		return 0;
	}
	// A key, like the SSID, ends with its terminator inside its length.
	if (k && ssid[s + k - 1] != 0) {
		VAC_DEBUG("vac parse wlan ssid keylen:%u error!", k);
		return 0;
	}
	unsigned widx = wire_get<RPT_VAP_IDX>(p);
	if (widx >= VAC_VAP_MAX) {
		VAC_DEBUG("vac parse wlan idx :%u error!", widx);
		return 0;
	}
	vac_vap *v = &rd->vaps[widx];
	v->uptime = ctx->now();
	memset(v->ssid, 0, sizeof v->ssid);
	memcpy(v->ssid, ssid, s);
	v->ssidlen = uint8_t(s);
	memset(v->key, 0, sizeof v->key);
	if (k > 1)
		memcpy(v->key, ssid + s, k);
	v->keylen = uint8_t(k);
	memcpy(v->bssid, p + RPT_VAP_BSSID.off, RPT_VAP_BSSID.len);
	v->widx = uint8_t(widx);
	v->authmode = uint8_t(amode);
	v->vlan = uint16_t(wire_get<RPT_VAP_VLAN>(p));
	v->hide = uint8_t(wire_get<RPT_VAP_HIDDEN>(p));
	v->maxsta = uint8_t(wire_get<RPT_VAP_MAXSTA>(p));
	v->isolate = uint8_t(wire_get<RPT_VAP_FLAGS>(p));
	return VAP_ENTRY + s + k;
}

enum rd_result { RD_SKIPPED, RD_TAKEN, RD_BAD };

// The radio block at *pp for radio `expect`; advances *pp and *left past
// the block and its good entries when the block is this radio's.
rd_result vac_parse_rdinfo(vac_ctx *ctx, vac_ap *ap, unsigned expect, const uint8_t **pp,
			   size_t *left)
{
	const uint8_t *b = *pp;
	if (*left < RADIO_BLOCK || wire_get<RPT_RADIO_IDX>(b) != expect)
		return RD_SKIPPED;
	unsigned cnt = wire_get<RPT_RADIO_VAPS>(b);
	if (cnt > VAC_VAP_MAX) {
		VAC_DEBUG("parse wifi num error:%u", cnt);
		return RD_BAD;
	}
	uint8_t cls = vac_product_class(vac_ap_product(ap));
	unsigned mode = wire_get<RPT_RADIO_PHYMODE>(b);
	if (mode > (cls ? 17u : 11u)) {
		VAC_DEBUG("parse wifi type: %u phymode error:%u", unsigned(cls), mode);
		return RD_BAD;
	}
	vac_radio *rd = &ap->radios[expect];
	size_t rem = *left - RADIO_BLOCK;
	const uint8_t *e = b + RADIO_BLOCK;
	if (cnt && cnt * VAP_ENTRY > rem) {
		VAC_DEBUG("vac get wlan info error!");
	} else {
		for (unsigned i = 0; i < cnt; ++i) {
			size_t used = vac_parse_wlaninfo(ctx, rd, e, rem);
			if (!used)
				break;
			e += used;
			rem -= used;
		}
	}
	rd->ridx = uint8_t(wire_get<RPT_RADIO_IDX>(b));
	rd->status = uint8_t(wire_get<RPT_RADIO_STATUS>(b));
	rd->chan = uint8_t(wire_get<RPT_RADIO_CHAN>(b));
	rd->txpwr = uint8_t(wire_get<RPT_RADIO_TXPWR>(b));
	rd->wlcnt = uint8_t(cnt);
	rd->flowcnt = uint8_t(wire_get<RPT_RADIO_FLOWCNT>(b));
	rd->noise = int8_t(wire_get<RPT_RADIO_NOISE>(b));
	rd->mode = uint8_t(mode);
	rd->chanuse = uint8_t(wire_get<RPT_RADIO_CHANUSE>(b));
	rd->bitrate = uint16_t(wire_get<RPT_RADIO_BITRATE>(b));
	*pp = e;
	*left = rem;
	return RD_TAKEN;
}

// The report's texts are kept in buffers as long as their fields: always
// terminated inside them.
static_assert(sizeof(vac_ap::devsn) == RPT_AP_SN.len && sizeof(vac_ap::devrn) == RPT_AP_RN.len);

}  // namespace

bool vac_parse_apinfo(vac_ctx *ctx, vac_ap *ap, const uint8_t *p, size_t len)
{
	if (len < AP_HEAD) {
		VAC_DEBUG("recv ap heart data error!");
		return false;
	}
	unsigned rcnt = wire_get<RPT_AP_RADIOS>(p);
	if (rcnt > VAC_RADIO_MAX) {
		VAC_DEBUG("parse ap radio num error:%d", int(rcnt));
		return false;
	}
	char prd[RPT_AP_PRD.len + 1];
	text_copy_field(prd, sizeof prd, p + RPT_AP_PRD.off, RPT_AP_PRD.len);
	if (!prd[0]) {
		VAC_DEBUG("parse prd type error!");
		return false;
	}
	uint8_t idx = vac_product_lookup(prd);
	ap->flags = uint8_t((ap->flags & 0x03) | idx << 2);
	if (!idx) {
		VAC_DEBUG("vac not find:%s", prd);
		return false;
	}
	size_t left = len - AP_HEAD;
	if (rcnt * RADIO_BLOCK > left) {
		VAC_DEBUG("parse ap radio num error:%u", rcnt);
		return false;
	}
	ap->radio_count = uint8_t(rcnt);
	// At most radio-count blocks; a block for another radio leaves the
	// expected one as it was.
	const uint8_t *b = p + AP_HEAD;
	unsigned taken = 0;
	for (unsigned r = 0; r < VAC_RADIO_MAX && taken < rcnt; ++r) {
		rd_result res = vac_parse_rdinfo(ctx, ap, r, &b, &left);
		if (res == RD_BAD) {
			VAC_DEBUG("parse ap radio info error!");
			return false;
		}
		if (res == RD_TAKEN)
			taken++;
	}
	ap->version = uint16_t(wire_get<RPT_AP_VER>(p));
	ap->release = uint16_t(wire_get<RPT_AP_SP>(p));
	ap->date = wire_get<RPT_AP_DATE>(p);
	ap->uptime = wire_get<RPT_AP_UPTIME>(p);
	text_copy_field(ap->devsn, sizeof ap->devsn, p + RPT_AP_SN.off, RPT_AP_SN.len);
	text_copy_field(ap->devrn, sizeof ap->devrn, p + RPT_AP_RN.off, RPT_AP_RN.len);
	return true;
}

bool vac_parse_wlan_stainfo(vac_ctx *ctx, vac_ap *ap, const uint8_t *p, size_t len)
{
	if (len == 0)
		return false;
	unsigned blocks = wire_get<RPT_STA_BLOCKS>(p);
	if (blocks > 16) {
		VAC_DEBUG("parse vap num:%u error!", blocks);
		return false;
	}
	uint16_t apid = uint16_t(vac_apid(ctx, ap));
	size_t left = len - RPT_STA_HEAD_LEN;
	const uint8_t *b = p + RPT_STA_HEAD_LEN;
	uint32_t now = ctx->now();
	for (unsigned i = 0; i < blocks; ++i) {
		// vac_parse_stainfo_each_vap
		if (left < STA_BLOCK) {
			VAC_DEBUG("vac parse pre stainfo buf short!");
			return true;
		}
		left -= STA_BLOCK;
		unsigned ridx = wire_get<RPT_STAVAP_RIDX>(b), widx = wire_get<RPT_STAVAP_VIDX>(b);
		if (ridx >= VAC_RADIO_MAX || widx >= VAC_VAP_MAX) {
			VAC_DEBUG("vac decode stainfo error ridx:%u widx:%u", ridx, widx);
			return false;
		}
		size_t n = wire_get<RPT_STAVAP_CNT>(b);
		if (n * STA_RECORD > left) {
			VAC_DEBUG("vac decode sta len error:%u", unsigned(n));
			return false;
		}
		const uint8_t *rec = b + STA_BLOCK;
		vac_radio *rd = &ap->radios[ridx];
		for (size_t j = 0; j < n; ++j, rec += STA_RECORD) {
			const uint8_t *mac = rec + RPT_STA_MAC.off;
			uint32_t ip = get_stored32(rec + RPT_STA_IP.off);
			if (vac_mac_zero(mac) || ip == 0)
				continue;
			vac_sta *st = vac_sta_lookup(ctx, mac);
			if (!st) {
				st = vac_sta_alloc(ctx);
				if (!st)
					continue;
				memcpy(st->mac, mac, 6);
				vac_sta_insert(ctx, st);
				ap->stanum++;
				rd->stacnt++;
				rd->vaps[widx].stanum++;
			} else if (!st->wireless) {
				// A wired client now seen on a radio: it counted at its
				// access point only.
				if (st->apid != apid) {
					dec(ctx->aps[st->apid].stanum);
					ap->stanum++;
					st->jumpap++;
				}
				rd->stacnt++;
				rd->vaps[widx].stanum++;
			} else if (st->apid != apid) {
				vac_ap *old = &ctx->aps[st->apid];
				ap->stanum++;
				rd->stacnt++;
				rd->vaps[widx].stanum++;
				dec(old->stanum);
				dec(old->radios[st->ridx].stacnt);
				dec(old->radios[st->ridx].vaps[st->widx].stanum);
				st->jumpap++;
			} else if (st->ridx != ridx) {
				rd->stacnt++;
				rd->vaps[widx].stanum++;
				dec(ap->radios[st->ridx].stacnt);
				dec(ap->radios[st->ridx].vaps[st->widx].stanum);
				st->jumpwifi++;
			} else if (st->widx != widx) {
				rd->vaps[widx].stanum++;
				dec(rd->vaps[st->widx].stanum);
				st->jumpwifi++;
			}
			st->apid = apid;
			st->ridx = uint8_t(ridx);
			st->widx = uint8_t(widx);
			st->wireless = 1;
			st->ltime = now;
			st->ip = ip;
			st->extra = uint8_t(wire_get<RPT_STA_EXTRA>(rec));
			st->rssi = int8_t(wire_get<RPT_STA_RSSI>(rec));
			st->flag = uint8_t(wire_get<RPT_STA_FLAG>(rec));
			st->mode = uint8_t(wire_get<RPT_STA_PHYMODE>(rec));
			st->txrate = uint16_t(wire_get<RPT_STA_TXRATE>(rec));
			st->rxrate = uint16_t(wire_get<RPT_STA_RXRATE>(rec));
		}
		left -= n * STA_RECORD;
		b = rec;
	}
	return true;
}

bool vac_parse_ethclnt(vac_ctx *ctx, vac_ap *ap, const uint8_t *p, size_t len)
{
	if (len < ETH_HEAD)
		return false;
	size_t n = wire_get<RPT_ETH_CNT>(p);
	if (n * ETH_RECORD > len - ETH_HEAD)
		return false;
	uint16_t apid = uint16_t(vac_apid(ctx, ap));
	uint32_t now = ctx->now();
	const uint8_t *rec = p + ETH_HEAD;
	for (size_t i = 0; i < n; ++i, rec += ETH_RECORD) {
		const uint8_t *mac = rec + RPT_CLNT_MAC.off;
		uint32_t ip = get_stored32(rec + RPT_CLNT_IP.off);
		if (vac_mac_zero(mac) || ip == 0)
			continue;
		vac_sta *st = vac_sta_lookup(ctx, mac);
		if (st && st->wireless)
			continue;
		if (!st) {
			st = vac_sta_alloc(ctx);
			if (!st)
				return false;
			memcpy(st->mac, mac, 6);
			st->wireless = 0;
			st->ridx = st->widx = 0;
			vac_sta_insert(ctx, st);
			ap->stanum++;
		} else if (st->apid != apid) {
			// A wired client behind another access point now: the count moves.
			dec(ctx->aps[st->apid].stanum);
			ap->stanum++;
		}
		st->apid = apid;
		st->ltime = now;
		st->ip = ip;
		st->inbps = wire_get<RPT_CLNT_INBPS>(rec);
		st->outbps = wire_get<RPT_CLNT_OUTBPS>(rec);
		st->total1 = wire_get<RPT_CLNT_TOTAL1>(rec);
		st->total2 = wire_get<RPT_CLNT_TOTAL2>(rec);
	}
	return true;
}
