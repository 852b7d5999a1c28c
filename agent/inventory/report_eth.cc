// The wired-client report: the flow driver's list of wired clients, fetched
// once and sent 32 bytes a client over as many payloads as it needs.
#include <cstring>

#include "inventory/report.h"
#include "inventory/sta.h"
#include "runtime/config.h"
#include "sac/msg.h"

namespace {

void put_client(uint8_t *rec, const uint8_t *src)
{
	clnt_values c;
	clnt_record_values(src, &c);
	memcpy(rec + RPT_CLNT_MAC.off, src, RPT_CLNT_MAC.len);
	wire_put<RPT_CLNT_VALUE8>(rec, c.value8);
	put_stored32(rec + RPT_CLNT_IP.off, c.ip);
	wire_put<RPT_CLNT_INBPS>(rec, c.inbps);
	wire_put<RPT_CLNT_OUTBPS>(rec, c.outbps);
	wire_put<RPT_CLNT_TOTAL1>(rec, c.total1);
	wire_put<RPT_CLNT_TOTAL2>(rec, c.total2);
}

}  // namespace

int apd_sac_msg_encode_ethclnt(sac_msg *msg, uint8_t *out, uint32_t capacity, uint32_t *len)
{
	if (!msg || !out || capacity < RPT_ETH_HEAD_LEN || !msg->ethclnt)
		return SAC_ENC_NONE;
	memset(out, 0, capacity);
	int result = SAC_ENC_LAST;
	uint16_t n = 0;
	bool have = true;
	if (!msg->ethclntload) {
		// Sharing the station buffer: a partly sent station list is lost
		// here and fetched again from its VAP's start.
		if (msg->ethclnt == msg->stabuf && msg->loaded) {
			msg->loaded = 0;
			msg->ridx = msg->vidx = 0;
		}
		if (apd_flow_get_clients(msg->ethclnt, msg->ethbuflen) != 0) {
			APD_DEBUG("load clnt all %p %u failed", static_cast<void *>(msg->ethclnt),
				  msg->ethbuflen);
			have = false;
		} else {
			msg->ethreslen = 0;
			msg->ethhdllen = msg->ethbuflen;
		}
	}
	uint32_t room = capacity - RPT_ETH_HEAD_LEN;
	uint8_t *rec = out + RPT_ETH_HEAD_LEN;
	while (have) {
		if (msg->ethhdllen < CLNT_REC_LEN || msg->ethreslen > msg->ethbuflen - CLNT_REC_LEN) {
			msg->ethclntload = 0;
			break;
		}
		if (room < RPT_ETH_REC_LEN) {
			msg->ethclntload = 1;
			APD_DEBUG("buffer %u not enough %u %u", capacity, room, unsigned(n));
			result = SAC_ENC_MORE;
			break;
		}
		const uint8_t *src = msg->ethclnt + msg->ethreslen;
		if (sta_mac_zero(src)) {
			APD_DEBUG("zero mac");
			msg->ethclntload = 0;
			break;
		}
		put_client(rec, src);
		rec += RPT_ETH_REC_LEN;
		room -= RPT_ETH_REC_LEN;
		++n;
		msg->ethreslen += CLNT_REC_LEN;
		msg->ethhdllen -= CLNT_REC_LEN;
	}
	kestflow_ifcnt wan, lan;
	kestflow_statotal tot;
	apd_flow_get_ifcnt(FLOW_IF_WAN, &wan);
	apd_flow_get_ifcnt(FLOW_IF_LAN, &lan);
	apd_flow_get_statotal(&tot);
	wire_put<RPT_ETH_CNT>(out, n);
	wire_put<RPT_ETH_WAN_RX>(out, wan.rx);
	wire_put<RPT_ETH_WAN_TX>(out, wan.tx);
	wire_put<RPT_ETH_LAN_TX>(out, lan.tx);
	wire_put<RPT_ETH_LAN_RX>(out, lan.rx);
	wire_put<RPT_ETH_WAN_MC_TX>(out, wan.mc_tx);
	wire_put<RPT_ETH_WAN_MC_RX>(out, wan.mc_rx);
	wire_put<RPT_ETH_STA_TX>(out, tot.sta_tx);
	wire_put<RPT_ETH_STA_RX>(out, tot.sta_rx);
	*len = RPT_ETH_HEAD_LEN + uint32_t(n) * RPT_ETH_REC_LEN;
	APD_DEBUG("ethclnt tlen:%u cnt:%u wan_rx:%u wan_tx:%u lan_tx:%u lan_rx:%u wan_mc_tx:%u "
		  "wan_mc_rx:%u sta_tx:%u sta_rx:%u",
		  *len, unsigned(n), unsigned(wan.rx), unsigned(wan.tx), unsigned(lan.tx),
		  unsigned(lan.rx), unsigned(wire_get<RPT_ETH_WAN_MC_TX>(out)),
		  unsigned(wire_get<RPT_ETH_WAN_MC_RX>(out)), unsigned(wire_get<RPT_ETH_STA_TX>(out)),
		  unsigned(wire_get<RPT_ETH_STA_RX>(out)));
	return result;
}
