// Parsers of the reports other access points send the VAC: access point
// report (radios and VAP entries), station report and wired-client report.
// Every read stays inside the payload length, which the receive path has
// already bounded by the bytes received.
#include <cstring>

#include "runtime/bytes.h"
#include "runtime/config.h"
#include "vac/vac.h"

namespace {

constexpr size_t AP_HEAD = 64;
constexpr size_t RADIO_BLOCK = 12;
constexpr size_t VAP_ENTRY = 20;
constexpr size_t STA_BLOCK = 12;
constexpr size_t STA_RECORD = 40;
constexpr size_t ETH_HEAD = 16;
constexpr size_t ETH_RECORD = 32;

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
	unsigned s = left >= VAP_ENTRY ? p[1] : 0;
	unsigned k = left >= VAP_ENTRY ? p[13] : 0;
	if (left < VAP_ENTRY + s + k) {
		VAC_DEBUG("vac parse wlan info error:%u:%u:%u!", unsigned(left), s, k);
		return 0;
	}
	unsigned amode = p[0];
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
	unsigned widx = p[12];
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
	memcpy(v->bssid, p + 14, 6);
	v->widx = uint8_t(widx);
	v->authmode = uint8_t(amode);
	v->vlan = get_be16(p + 2);
	v->hide = p[4];
	v->maxsta = p[5];
	v->isolate = p[6];
	return VAP_ENTRY + s + k;
}

enum rd_result { RD_SKIPPED, RD_TAKEN, RD_BAD };

// The radio block at *pp for radio `expect`; advances *pp and *left past
// the block and its good entries when the block is this radio's.
rd_result vac_parse_rdinfo(vac_ctx *ctx, vac_ap *ap, unsigned expect, const uint8_t **pp,
			   size_t *left)
{
	const uint8_t *b = *pp;
	if (*left < RADIO_BLOCK || b[0] != expect)
		return RD_SKIPPED;
	unsigned cnt = b[4];
	if (cnt > VAC_VAP_MAX) {
		VAC_DEBUG("parse wifi num error:%u", cnt);
		return RD_BAD;
	}
	uint8_t cls = vac_product_class(vac_ap_product(ap));
	unsigned mode = b[7];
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
	rd->ridx = b[0];
	rd->status = b[1];
	rd->chan = b[2];
	rd->txpwr = b[3];
	rd->wlcnt = b[4];
	rd->flowcnt = b[5];
	rd->noise = int8_t(b[6]);
	rd->mode = b[7];
	rd->chanuse = b[8];
	rd->bitrate = get_be16(b + 10);
	*pp = e;
	*left = rem;
	return RD_TAKEN;
}

void copy_text(char *dst, size_t size, const uint8_t *src)
{
	memcpy(dst, src, size);
	dst[size - 1] = 0;
}

}  // namespace

bool vac_parse_apinfo(vac_ctx *ctx, vac_ap *ap, const uint8_t *p, size_t len)
{
	if (len < AP_HEAD) {
		VAC_DEBUG("recv ap heart data error!");
		return false;
	}
	unsigned rcnt = p[0];
	if (rcnt > VAC_RADIO_MAX) {
		VAC_DEBUG("parse ap radio num error:%d", int(rcnt));
		return false;
	}
	char prd[17];
	memcpy(prd, p + 16, 16);
	prd[16] = 0;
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
	ap->version = get_be16(p + 2);
	ap->release = get_be16(p + 4);
	ap->date = get_be32(p + 8);
	ap->uptime = get_be32(p + 12);
	copy_text(ap->devsn, sizeof ap->devsn, p + 32);
	copy_text(ap->devrn, sizeof ap->devrn, p + 45);
	return true;
}

bool vac_parse_wlan_stainfo(vac_ctx *ctx, vac_ap *ap, const uint8_t *p, size_t len)
{
	if (len == 0)
		return false;
	unsigned blocks = p[0];
	if (blocks > 16) {
		VAC_DEBUG("parse vap num:%u error!", blocks);
		return false;
	}
	uint16_t apid = uint16_t(vac_apid(ctx, ap));
	size_t left = len - 1;
	const uint8_t *b = p + 1;
	uint32_t now = ctx->now();
	for (unsigned i = 0; i < blocks; ++i) {
		// vac_parse_stainfo_each_vap
		if (left < STA_BLOCK) {
			VAC_DEBUG("vac parse pre stainfo buf short!");
			return true;
		}
		left -= STA_BLOCK;
		unsigned ridx = b[0], widx = b[1];
		if (ridx >= VAC_RADIO_MAX || widx >= VAC_VAP_MAX) {
			VAC_DEBUG("vac decode stainfo error ridx:%u widx:%u", ridx, widx);
			return false;
		}
		size_t n = get_be16(b + 2);
		if (n * STA_RECORD > left) {
			VAC_DEBUG("vac decode sta len error:%u", unsigned(n));
			return false;
		}
		const uint8_t *rec = b + STA_BLOCK;
		vac_radio *rd = &ap->radios[ridx];
		for (size_t j = 0; j < n; ++j, rec += STA_RECORD) {
			const uint8_t *mac = rec + 8;
			uint32_t ip = get_stored32(rec + 16);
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
			st->extra = rec[3];
			st->rssi = int8_t(rec[0]);
			st->flag = rec[1];
			st->mode = rec[2];
			st->txrate = get_be16(rec + 4);
			st->rxrate = get_be16(rec + 6);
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
	size_t n = get_be16(p);
	if (n * ETH_RECORD > len - ETH_HEAD)
		return false;
	uint16_t apid = uint16_t(vac_apid(ctx, ap));
	uint32_t now = ctx->now();
	const uint8_t *rec = p + ETH_HEAD;
	for (size_t i = 0; i < n; ++i, rec += ETH_RECORD) {
		const uint8_t *mac = rec;
		uint32_t ip = get_stored32(rec + 12);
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
		st->inbps = get_be32(rec + 16);
		st->outbps = get_be32(rec + 20);
		st->total1 = get_be32(rec + 24);
		st->total2 = get_be32(rec + 28);
	}
	return true;
}
