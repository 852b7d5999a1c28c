// The access point report: identity head, then each present radio's block
// and the entries of its VAPs whose driver ESSID matches the configuration.
#include <cstdio>
#include <cstring>

#include "inventory/report.h"
#include "inventory/wl.h"
#include "runtime/config.h"
#include "runtime/ossock.h"
#include "runtime/sysinfo.h"
#include "sac/msg.h"
#include "text_copy.h"

namespace {

// The lowest VAP in the mask with a configured SSID; -1 when none.
int query_vap(const wl_radio &r)
{
	for (int v = 0; v < WL_VAP_MAX; ++v)
		if ((r.vap_mask & (1u << v)) && r.vaps[v].ssid[0])
			return v;
	return -1;
}

// Text into its field, terminated inside it: at most len - 1 characters.
void put_text(uint8_t *rec, wire_field f, const char *src)
{
	text_copy(reinterpret_cast<char *>(rec + f.off), f.len, src);
}

void encode_head(const sac_msg *msg, uint8_t *out, uint8_t radios)
{
	wire_put<RPT_AP_RADIOS>(out, radios);
	wire_put<RPT_AP_FLAGS>(out, (msg->cloudsw ? 1 : 0) | (msg->apmode ? 2 : 0));
	wire_put<RPT_AP_LANVLAN>(out, msg->lanvlan);
	wire_put<RPT_AP_UPTIME>(out, uint32_t(os_uptime()));
	if (const sys_info *s = msg->sys) {
		wire_put<RPT_AP_VER>(out, s->ver);
		wire_put<RPT_AP_SP>(out, s->sp);
		wire_put<RPT_AP_DATE>(out, s->date);
		put_text(out, RPT_AP_PRD, s->prd);
		put_text(out, RPT_AP_SN, s->sn);
		put_text(out, RPT_AP_RN, s->rn);
	}
}

}  // namespace

// Writes the entries of radio r behind its block at `at`; returns the bytes
// written and the number of entries in *count. `space` is what is left.
uint32_t sac_msg_encode_vapinfo_frm(const wl_table *t, int r, uint8_t *at, uint32_t space,
				    uint8_t *count)
{
	const wl_radio &radio = t->radios[r];
	uint32_t written = 0;
	*count = 0;
	for (int v = 0; v < WL_VAP_MAX; ++v) {
		const wl_vap &vap = radio.vaps[v];
		if (!apd_wl_vap_present(t, unsigned(r), unsigned(v)) || !vap.ssid[0])
			continue;
		char essid[RPT_AP_ESSID_BUF] = {};
		apd_wl_get_essid(vap.ifname, essid, sizeof essid);
		uint32_t s = uint32_t(strlen(essid)) + 1;
		if (s == 1 || memcmp(essid, vap.ssid, s) != 0) {
			APD_DEBUG("%s:is invalid ssid ifname", vap.ifname);
			continue;
		}
		uint8_t amode = wl_parse_vap_authmode(vap.ifname);
		uint32_t k = wl_authmode_sends_key(amode) ? uint32_t(strlen(vap.key)) + 1 : 0;
		uint32_t need = RPT_AP_VAP_FIXED + s + k;
		if (need > space) {
			APD_DEBUG("format wlan %s not enough %u/%u/%u", vap.ifname, space, need,
				  written);
			break;
		}
		uint8_t *e = at + written;
		uint8_t flags = (vap.isolate & 0xff) ? 1 : 0;
		wire_put<RPT_VAP_AUTHMODE>(e, amode);
		wire_put<RPT_VAP_SLEN>(e, s);
		wire_put<RPT_VAP_VLAN>(e, vap.vlan);
		wire_put<RPT_VAP_HIDDEN>(e, vap.hidden);
		wire_put<RPT_VAP_MAXSTA>(e, vap.maxsta);
		wire_put<RPT_VAP_FLAGS>(e, flags);
		wire_put<RPT_VAP_KICKRSSI>(e, uint8_t(vap.kickrssi));
		wire_put<RPT_VAP_REJECTRSSI>(e, uint8_t(vap.rejectrssi));
		wire_put<RPT_VAP_IDX>(e, uint32_t(v));
		wire_put<RPT_VAP_KLEN>(e, k);
		uint8_t *bssid = e + RPT_VAP_BSSID.off;
		if (apd_wl_get_bssid(vap.ifname, bssid, RPT_VAP_BSSID.len) != 0)
			memset(bssid, 0, RPT_VAP_BSSID.len);
		memcpy(e + RPT_AP_VAP_FIXED, essid, s);
		if (k)
			memcpy(e + RPT_AP_VAP_FIXED + s, vap.key, k);
		APD_DEBUG("wlan %s: %d-%d %02x:%02x:%02x:%02x:%02x:%02x %s %u %s %u %u %s %u %u %02x",
			  vap.ifname, r, v, bssid[0], bssid[1], bssid[2], bssid[3], bssid[4],
			  bssid[5], essid, s, wl_authmode_name(amode), unsigned(vap.vlan), k,
			  wl_key_mask(vap.key), unsigned(vap.hidden), unsigned(vap.maxsta),
			  unsigned(flags));
		space -= need;
		written += need;
		++*count;
	}
	return written;
}

int sac_msg_encode_rdinfo_frm(sac_msg *msg, uint8_t *out, uint32_t capacity, uint32_t *len)
{
	if (!msg || !out || capacity == 0)
		return SAC_ENC_NONE;
	if (capacity < RPT_AP_HEAD_LEN) {
		*len = 0;
		return SAC_ENC_NONE;
	}
	if (msg->wl && apd_wl_uci_changed()) {
		// looked at once a heartbeat: a VAP that a task changed is in the
		// next report; the rebuilt list invalidates the station cursors
		APD_DEBUG("%s changed: wireless inventory rebuilt", wl_uci_path);
		apd_wl_free();
		msg->wl = nullptr;
		msg->loaded = 0;
		msg->ridx = msg->vidx = 0;
	}
	if (!msg->wl && msg->sys && msg->sys->maxrdcnt != 0)
		msg->wl = apd_wl_load();
	const wl_table *t = msg->wl;
	memset(out, 0, capacity);

	uint32_t space = capacity - RPT_AP_HEAD_LEN;
	uint32_t pos = RPT_AP_HEAD_LEN;
	uint8_t blocks = 0;
	for (int r = 0; t && r < WL_RADIO_MAX; ++r) {
		const wl_radio &radio = t->radios[r];
		if (!radio.present)
			continue;
		int q = query_vap(radio);
		if (space < RPT_AP_RADIO_LEN)
			break;
		space -= RPT_AP_RADIO_LEN;
		uint8_t *blk = out + pos;
		uint8_t entries = 0;
		uint32_t written =
			sac_msg_encode_vapinfo_frm(t, r, blk + RPT_AP_RADIO_LEN, space, &entries);
		space -= written;

		const char *qif = q >= 0 ? radio.vaps[q].ifname : "";
		// Status and power as apd_wl_radio_status and apd_wl_get_txpower
		// give them, read from the table this report is built from.
		uint8_t status = radio.disabled == 0 ? 1 : 0;
		uint8_t channel = 0, power = 0, phymode = 0, chanuse = 1;
		uint16_t bitrate = 0;
		int8_t noise = int8_t(apd_wl_get_noise(qif));
		int flowcnt = apd_wl_get_flowcnt(qif);
		if (q >= 0) {
			channel = uint8_t(apd_wl_get_channel(qif));
			power = uint8_t(radio.txpower);
			phymode = apd_wl_get_phymode(qif);
			chanuse = uint8_t(apd_wl_get_chanuse(qif));
			bitrate = uint16_t(apd_wl_get_bitrate(qif));
		}
		wire_put<RPT_RADIO_IDX>(blk, uint32_t(r));
		wire_put<RPT_RADIO_STATUS>(blk, status);
		wire_put<RPT_RADIO_CHAN>(blk, channel);
		wire_put<RPT_RADIO_TXPWR>(blk, power);
		wire_put<RPT_RADIO_VAPS>(blk, entries);
		wire_put<RPT_RADIO_FLOWCNT>(blk, uint32_t(flowcnt));
		wire_put<RPT_RADIO_NOISE>(blk, uint8_t(noise));
		wire_put<RPT_RADIO_PHYMODE>(blk, phymode);
		wire_put<RPT_RADIO_CHANUSE>(blk, chanuse);
		wire_put<RPT_RADIO_BITRATE>(blk, bitrate);
		APD_DEBUG("radio %s[%s]%u: %d %u %u %udBm %ddBm %s %u %u %u%%", radio.name, qif,
			  unsigned(entries), r, unsigned(status), unsigned(channel), unsigned(power),
			  int(noise), wl_phymode_name(phymode), unsigned(flowcnt), unsigned(bitrate),
			  unsigned(chanuse));
		pos += RPT_AP_RADIO_LEN + written;
		++blocks;
	}
	// The count names the blocks that follow. It is the inventory's radio
	// count, except when two VAP-0 names of one radio (mtk0 and mtk00)
	// were both counted: a receiver must never look for a block not sent.
	encode_head(msg, out, blocks);
	*len = pos;
	return SAC_ENC_LAST;
}
