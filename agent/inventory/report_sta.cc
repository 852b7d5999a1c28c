// The station report: for every present VAP a block with its counters and
// the records of its stations, continued over as many payloads as the
// list needs. The cursors in sac_msg survive between calls and heartbeats.
#include <cstring>

#include "inventory/report.h"
#include "inventory/sta.h"
#include "inventory/wl.h"
#include "runtime/config.h"
#include "runtime/sysinfo.h"
#include "sac/msg.h"

namespace {

enum fill_end { FILL_DONE, FILL_FULL };

// Fetches the VAP's station list into the station buffer; false when the
// driver query fails.
bool load_stations(sac_msg *msg, const char *ifname)
{
	if (!msg->stabuf)
		return false;
	// Without an inventory at start the wired-client list shares this
	// buffer; a new station list overwrites it, so fetch that one again.
	if (msg->ethclnt == msg->stabuf)
		msg->ethclntload = 0;
	memset(msg->stabuf, 0, msg->stabuflen);
	int got = apd_wl_get_stalist(ifname, msg->stabuf, msg->stabuflen);
	if (got < 0)
		return false;
	msg->hdllen = 0;
	msg->reslen = sta_list_usable(msg->stabuf, msg->stabuflen, got);
	return true;
}

void put_station(uint8_t *rec, const sta_entry &e, const clnt_values &c)
{
	wire_put<RPT_STA_RSSI>(rec, uint8_t(e.rssi));
	wire_put<RPT_STA_FLAG>(rec, e.flag);
	wire_put<RPT_STA_PHYMODE>(rec, e.phymode);
	wire_put<RPT_STA_EXTRA>(rec, e.byte7);
	wire_put<RPT_STA_TXRATE>(rec, e.txrate);
	wire_put<RPT_STA_RXRATE>(rec, e.rxrate);
	memcpy(rec + RPT_STA_MAC.off, e.mac, RPT_STA_MAC.len);
	put_stored32(rec + RPT_STA_IP.off, c.ip);
	wire_put<RPT_STA_VALUE8>(rec, c.value8);
	wire_put<RPT_STA_INBPS>(rec, c.inbps);
	wire_put<RPT_STA_OUTBPS>(rec, c.outbps);
	wire_put<RPT_STA_TOTAL1>(rec, c.total1);
	wire_put<RPT_STA_TOTAL2>(rec, c.total2);
}

}  // namespace

// Writes station records of the loaded list at `at` within `room` bytes;
// *records counts them.
int sac_msg_encode_stainfo_fill(sac_msg *msg, const char *ifname, uint8_t *at, uint32_t room,
				uint16_t *records)
{
	*records = 0;
	for (;;) {
		if (msg->reslen <= 0) {
			msg->loaded = 0;
			return FILL_DONE;
		}
		if (room < RPT_STA_REC_LEN) {
			msg->loaded = 1;
			APD_DEBUG("buffer not enough vap=%s bufleft=%u cnt=%u", ifname, room,
				  unsigned(*records));
			return FILL_FULL;
		}
		sta_entry e;
		if (!sta_list_entry(msg->stabuf, msg->stabuflen, msg->hdllen, &e) ||
		    sta_mac_zero(e.mac)) {
			APD_DEBUG("wireless station mac is zero mac");
			msg->loaded = 0;
			return FILL_DONE;
		}
		kestflow_client rec;
		apd_flow_get_client(e.mac, &rec);
		clnt_values c;
		clnt_record_values(reinterpret_cast<const uint8_t *>(&rec), &c);
		uint8_t *p = at + uint32_t(*records) * RPT_STA_REC_LEN;
		put_station(p, e, c);
		const uint8_t *ip = reinterpret_cast<const uint8_t *>(&c.ip);
		APD_DEBUG("%02x:%02x:%02x:%02x:%02x:%02x %d %u %u %u %uMbps %uMbps %x %u %u %u %u %u",
			  e.mac[0], e.mac[1], e.mac[2], e.mac[3], e.mac[4], e.mac[5], int(e.rssi),
			  unsigned(e.flag), unsigned(e.phymode), unsigned(e.byte7),
			  unsigned(e.txrate), unsigned(e.rxrate),
			  unsigned(ip[0] << 24 | ip[1] << 16 | ip[2] << 8 | ip[3]), c.value8,
			  c.inbps, c.outbps, c.total1, c.total2);
		room -= RPT_STA_REC_LEN;
		++*records;
		msg->reslen -= 1;
		msg->hdllen += 1;
	}
}

int sac_msg_encode_stainfo_by_vap(sac_msg *msg, uint8_t *out, uint32_t capacity, uint32_t *len)
{
	if (!msg || !out || capacity == 0)
		return SAC_ENC_NONE;
	if (!msg->wl) {
		if (msg->sys && msg->sys->maxrdcnt != 0)
			msg->wl = apd_wl_load();
		if (!msg->wl) {
			apd_log(APD_LOG_WARNING, "sac msg wl lost");
			return SAC_ENC_NONE;
		}
	}
	const wl_table *t = msg->wl;
	memset(out, 0, capacity);
	uint8_t count = 0;
	uint32_t length = RPT_STA_HEAD_LEN;
	uint32_t space = capacity - RPT_STA_HEAD_LEN;
	uint8_t *pos = out + RPT_STA_HEAD_LEN;

	for (int r = msg->ridx; r < WL_RADIO_MAX; ++r) {
		if (!t->radios[r].present)
			continue;
		for (int v = r == msg->ridx ? msg->vidx : 0; v < WL_VAP_MAX; ++v) {
			if (!apd_wl_vap_present(t, unsigned(r), unsigned(v)))
				continue;
			const wl_vap &vap = t->radios[r].vaps[v];
			if (space < RPT_STA_VAP_LEN) {
				APD_DEBUG("buflen %u too small %zu", space, size_t(RPT_STA_VAP_LEN));
				msg->ridx = uint8_t(r);
				msg->vidx = uint8_t(v);
				wire_put<RPT_STA_BLOCKS>(out, count);
				*len = length;
				return SAC_ENC_MORE;
			}
			if (!vap.ssid[0]) {
				APD_DEBUG("vap[%s] is invalid wlan", vap.ifname);
				continue;
			}
			if (!msg->loaded && !load_stations(msg, vap.ifname)) {
				APD_DEBUG("%s load sta failed", vap.ifname);
				continue;
			}
			kestflow_ifcnt ifc;
			kestflow_statotal tot;
			apd_flow_get_ifcnt(uint32_t(r * WL_VAP_MAX + v), &ifc);
			apd_flow_get_statotal(&tot);
			APD_DEBUG("%s load sta num %lu : %d : %d", vap.ifname,
				  static_cast<unsigned long>(sta_list_count(msg->stabuf)),
				  int(msg->reslen), int(msg->hdllen));

			uint16_t records = 0;
			int end = sac_msg_encode_stainfo_fill(msg, vap.ifname, pos + RPT_STA_VAP_LEN,
							      space - RPT_STA_VAP_LEN, &records);
			uint32_t blen = RPT_STA_VAP_LEN + uint32_t(records) * RPT_STA_REC_LEN;
			wire_put<RPT_STAVAP_RIDX>(pos, uint32_t(r));
			wire_put<RPT_STAVAP_VIDX>(pos, uint32_t(v));
			wire_put<RPT_STAVAP_CNT>(pos, records);
			wire_put<RPT_STAVAP_TX>(pos, ifc.tx);
			wire_put<RPT_STAVAP_RX>(pos, ifc.rx);
			wire_put<RPT_STAVAP_MC_RX>(pos, ifc.mc_rx);
			wire_put<RPT_STAVAP_MC_TX>(pos, ifc.mc_tx);
			wire_put<RPT_STAVAP_STA_TX>(pos, tot.sta_tx);
			wire_put<RPT_STAVAP_STA_RX>(pos, tot.sta_rx);
			APD_DEBUG("[tlen %u]pre info: ridx=%u widx=%u if_tx=%u if_rx=%u mc_rx=%u "
				  "mc_tx=%u sta_tx=%u sta_rx=%u sta_cnt=%u",
				  blen, unsigned(r), unsigned(v), unsigned(ifc.tx), unsigned(ifc.rx),
				  unsigned(wire_get<RPT_STAVAP_MC_RX>(pos)),
				  unsigned(wire_get<RPT_STAVAP_MC_TX>(pos)),
				  unsigned(wire_get<RPT_STAVAP_STA_TX>(pos)),
				  unsigned(wire_get<RPT_STAVAP_STA_RX>(pos)), unsigned(records));
			++count;
			length += blen;
			if (end == FILL_FULL) {
				msg->ridx = uint8_t(r);
				msg->vidx = uint8_t(v);
				wire_put<RPT_STA_BLOCKS>(out, count);
				*len = length;
				return SAC_ENC_MORE;
			}
			pos += blen;
			space -= blen;
		}
	}
	msg->ridx = 0;
	msg->vidx = 0;
	wire_put<RPT_STA_BLOCKS>(out, count);
	*len = length;
	return SAC_ENC_LAST;
}
