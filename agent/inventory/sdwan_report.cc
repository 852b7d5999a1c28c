// The SD-WAN reports to the controller: each configured netif with its live
// status, source interfaces and routes (type 11), and the access list of
// client MACs (type 12). Both are built anew on every heartbeat.
#include <cstring>

#include "inventory/report_layout.h"
#include "inventory/sdwan_info.h"
#include "runtime/bytes.h"
#include "runtime/config.h"
#include "sac/msg.h"
#include "text_copy.h"

namespace {

constexpr uint32_t HEAD_LEN = RPT_NETIF_HEAD_LEN;
constexpr uint32_t SRC_ENTRY_LEN = RPT_SRCIF_LEN;
constexpr uint32_t ROUTE_ENTRY_LEN = RPT_ROUTE_LEN;

// Length of a status text with its terminator, never past its field.
uint32_t text_len(const char *s, size_t field)
{
	return uint32_t(strnlen(s, field - 1) + 1);
}

void put_text(uint8_t *p, const char *s, uint32_t len)
{
	text_copy(reinterpret_cast<char *>(p), len, s);
}

bool route_used(const sdwan_route &r)
{
	return r.smask || r.dmask || r.proto;
}

// One netif block at out (space bytes free): its length, or 0 when the
// payload stops here (*stop set) or the netif is skipped.
uint32_t encode_netif(const sdwan_info *info, unsigned i, uint8_t *out, uint32_t space,
		      bool *stop)
{
	const sdwan_netif_cfg &cfg = info->netifs[i];
	if (space < HEAD_LEN) {
		APD_DEBUG("buffer is not enough");
		*stop = true;
		return 0;
	}
	if (!sdwan_netif_configured(info, i)) {
		APD_DEBUG("sdwan %s netif %u is closed", cfg.wandev[0] ? cfg.wandev : "none", i);
		return 0;
	}
	sdwan_netif_stat st;
	memset(&st, 0, sizeof st);
	memcpy(st.netifname, cfg.wandev, sizeof st.netifname);
	st.netifidx = i;
	if (apd_get_sdwan_netif_info(&st) != APD_OK) {
		APD_DEBUG("wandev %s read netif %u is error", cfg.wandev, i);
		*stop = true;
		return 0;
	}
	uint32_t u = text_len(st.username, sizeof st.username);
	uint32_t p = text_len(st.password, sizeof st.password);
	uint32_t d = text_len(st.peer_domain, sizeof st.peer_domain);
	if (HEAD_LEN + u + p + d > space) {
		APD_DEBUG("sdwan netif mem not enough:%u", space);
		*stop = true;
		return 0;
	}
	uint8_t *h = out;
	wire_put<RPT_NETIF_IDX>(h, st.netifidx);
	wire_put<RPT_NETIF_ENCRYPT>(h, st.encrypt);
	wire_put<RPT_NETIF_STATE>(h, uint32_t(st.state));
	wire_put<RPT_NETIF_BACKUP>(h, cfg.backup);
	wire_put<RPT_NETIF_RULE>(h, cfg.rule);
	wire_put<RPT_NETIF_AUTO>(h, uint32_t(cfg.auto_sw));
	wire_put<RPT_NETIF_ULEN>(h, u);
	wire_put<RPT_NETIF_PLEN>(h, p);
	wire_put<RPT_NETIF_DLEN>(h, d);
	wire_put<RPT_NETIF_MTU>(h, st.mtu);
	wire_put<RPT_NETIF_PEER_PORT>(h, st.peer_port);
	wire_put<RPT_NETIF_MY_PORT>(h, st.my_port);
	put_addr_reversed(h + RPT_NETIF_PEER_IP.off, get_stored32(st.peer_ip));
	put_addr_reversed(h + RPT_NETIF_MY_IP.off, get_stored32(st.my_ip));
	wire_put<RPT_NETIF_RXBYTES>(h, st.counters[SDWAN_CNT_RXBYTES]);
	wire_put<RPT_NETIF_TXBYTES>(h, st.counters[SDWAN_CNT_TXBYTES]);
	put_text(h + HEAD_LEN, st.username, u);
	put_text(h + HEAD_LEN + u, st.password, p);
	put_text(h + HEAD_LEN + u + p, st.peer_domain, d);
	if (u == 1 || p == 1)
		APD_DEBUG("sdwan netif usr or pass not set!");
	APD_DEBUG("sdwan netif info:idx=%u, ifname=%s, state=%u, svrip=%u, svrport=%u, mtu=%u, "
		  "auto_sw=%u, user=%s, pass=%s, domain=%s",
		  i, st.netifname, st.state, wire_get<RPT_NETIF_PEER_IP>(h), unsigned(st.peer_port),
		  unsigned(st.mtu), unsigned(cfg.auto_sw), st.username, p > 1 ? APD_SECRET_MASK : "",
		  st.peer_domain);
	uint32_t pos = HEAD_LEN + u + p + d;
	space -= pos;

	// A block needs both count bytes; one that cannot have them is not
	// sent at all, so the count never names a block the bytes lack.
	if (space == 0) {
		APD_DEBUG("sdwan srcif mem not enough:%u", 0u);
		memset(out, 0, pos);
		*stop = true;
		return 0;
	}
	uint8_t *scount = out + pos++;
	--space;
	unsigned s = 0;
	while (s < SDWAN_SRCIF_MAX && space >= SRC_ENTRY_LEN) {
		const char *name = cfg.srcif[s];
		if (strnlen(name, 4) < 4) {
			APD_DEBUG("sdwan srcif is end!");
			break;
		}
		uint8_t *e = out + pos;
		if (strncmp(name, "eth", 3) != 0) {
			wire_put<RPT_SRCIF_WIRELESS>(e, 1);
			wire_put<RPT_SRCIF_RADIO>(e, uint8_t(name[3]));
			wire_put<RPT_SRCIF_VAP>(e, uint8_t(name[4]));
		}
		APD_DEBUG("sdwan route if idx %u type %u ridx %u widx %u", i,
			  wire_get<RPT_SRCIF_WIRELESS>(e), wire_get<RPT_SRCIF_RADIO>(e),
			  wire_get<RPT_SRCIF_VAP>(e));
		pos += SRC_ENTRY_LEN;
		space -= SRC_ENTRY_LEN;
		++s;
	}
	*scount = uint8_t(s);

	if (space == 0) {
		APD_DEBUG("sdwan routeif mem not enough!");
		memset(out, 0, pos);
		*stop = true;
		return 0;
	}
	uint8_t *rcount = out + pos++;
	--space;
	unsigned n = space / ROUTE_ENTRY_LEN;
	if (n > SDWAN_ROUTE_MAX)
		n = SDWAN_ROUTE_MAX;
	unsigned r = 0;
	for (; r < n; ++r) {
		const sdwan_route &rt = cfg.routes[r];
		if (!route_used(rt))
			break;
		uint8_t *e = out + pos;
		wire_put<RPT_ROUTE_SMASK>(e, rt.smask);
		wire_put<RPT_ROUTE_DMASK>(e, rt.dmask);
		wire_put<RPT_ROUTE_PROTO>(e, rt.proto);
		wire_put<RPT_ROUTE_SPORT>(e, rt.sport);
		wire_put<RPT_ROUTE_DPORT>(e, rt.dport);
		put_addr_reversed(e + RPT_ROUTE_SNET.off, rt.snet);
		put_addr_reversed(e + RPT_ROUTE_DNET.off, rt.dnet);
		APD_DEBUG("sdwan route info:seq=%u, smask=%u, dmask=%u, sport=%u, dport=%u, "
			  "srcip=%u, dstip=%u",
			  r, rt.smask, rt.dmask, unsigned(rt.sport), unsigned(rt.dport),
			  wire_get<RPT_ROUTE_SNET>(e), wire_get<RPT_ROUTE_DNET>(e));
		pos += ROUTE_ENTRY_LEN;
	}
	*rcount = uint8_t(r);
	return pos;
}

}  // namespace

int sac_msg_encode_sdwan_netif_info_frm(const sdwan_info *info, uint8_t *out, uint32_t capacity,
					uint32_t *len)
{
	if (capacity == 0)
		return SAC_ENC_NONE;
	memset(out, 0, capacity);
	uint8_t count = 0;
	uint32_t length = 1;
	for (unsigned i = 0; i < SDWAN_NETIF_MAX; ++i) {
		bool stop = false;
		uint32_t n = encode_netif(info, i, out + length, capacity - length, &stop);
		if (n) {
			++count;
			length += n;
		}
		if (stop)
			break;
	}
	out[0] = count;
	*len = length;
	APD_DEBUG("sdwan netif %u %u", length, unsigned(count));
	return SAC_ENC_LAST;
}

int sac_msg_encode_sdwan_netif_acl_frm(const sdwan_info *info, uint8_t *out, uint32_t capacity,
				       uint32_t *len)
{
	static const uint8_t zero[6] = {};
	if (capacity < 4)
		return SAC_ENC_NONE;
	memset(out, 0, capacity);
	uint32_t length = 4;
	if (info->cnt >= 1 && info->cnt <= SDWAN_MAC_MAX) {
		for (unsigned m = 0; m < info->cnt && length + 6 <= capacity; ++m) {
			if (memcmp(info->maclist[m], zero, 6) == 0) {
				APD_DEBUG("zero mac or mac error!");
				break;
			}
			memcpy(out + length, info->maclist[m], 6);
			length += 6;
		}
	} else {
		APD_DEBUG("sdwan has no mac list!");
	}
	put_be16(out, info->mode);
	put_be16(out + 2, info->cnt);
	*len = length;
	APD_DEBUG("sdwan netif %u %u", length, unsigned(info->cnt));
	return info->cnt == 0 ? SAC_ENC_NONE : SAC_ENC_LAST;
}

int sac_msg_encode_sdwan_netif_frm(sac_msg *msg, uint8_t *out, uint32_t capacity, uint32_t *len)
{
	if (!msg || !out || capacity == 0 || !len)
		return SAC_ENC_NONE;
	if (!msg->sdwan) {
		msg->sdwan = apd_sdwaninfo_load();
		if (!msg->sdwan) {
			apd_log(APD_LOG_WARNING, "sac msg sdwan netif lost");
			return SAC_ENC_NONE;
		}
	}
	return sac_msg_encode_sdwan_netif_info_frm(msg->sdwan, out, capacity, len);
}

int sac_msg_encode_sdwan_acl_frm(sac_msg *msg, uint8_t *out, uint32_t capacity, uint32_t *len)
{
	if (!msg || !out || capacity == 0 || !len)
		return SAC_ENC_NONE;
	if (!msg->sdwan) {
		msg->sdwan = apd_sdwaninfo_load();
		if (!msg->sdwan) {
			apd_log(APD_LOG_WARNING, "sac msg sdwan acl lost");
			return SAC_ENC_NONE;
		}
	}
	return sac_msg_encode_sdwan_netif_acl_frm(msg->sdwan, out, capacity, len);
}
