// The cloud's copy of a report carries no secret: VAP keys of the access
// point report and netif passwords of the SD-WAN interface report become
// '*' characters of the same length; every length, offset and terminator
// stays as the controller received it.
#include "inventory/report_layout.h"
#include "sac/msg.h"

namespace {

void star(uint8_t *p, size_t n)
{
	// n counts the terminator; stop early at an inner NUL.
	for (size_t i = 0; i + 1 < n && p[i]; ++i)
		p[i] = '*';
}

void mask_ap(uint8_t *p, size_t plen)
{
	if (plen < RPT_AP_HEAD_LEN)
		return;
	size_t pos = RPT_AP_HEAD_LEN;
	unsigned radios = wire_get<RPT_AP_RADIOS>(p);
	for (unsigned r = 0; r < radios && pos + RPT_AP_RADIO_LEN <= plen; ++r) {
		unsigned vaps = wire_get<RPT_RADIO_VAPS>(p + pos);
		pos += RPT_AP_RADIO_LEN;
		for (unsigned v = 0; v < vaps && pos + RPT_AP_VAP_FIXED <= plen; ++v) {
			size_t s = wire_get<RPT_VAP_SLEN>(p + pos);
			size_t k = wire_get<RPT_VAP_KLEN>(p + pos);
			size_t key = pos + RPT_AP_VAP_FIXED + s;
			if (key + k > plen)
				return;
			star(p + key, k);
			pos = key + k;
		}
	}
}

void mask_netif(uint8_t *p, size_t plen)
{
	if (plen < 1)
		return;
	size_t pos = 1;
	for (unsigned i = 0; i < p[0] && pos + RPT_NETIF_HEAD_LEN <= plen; ++i) {
		size_t u = wire_get<RPT_NETIF_ULEN>(p + pos);
		size_t pw = wire_get<RPT_NETIF_PLEN>(p + pos);
		size_t d = wire_get<RPT_NETIF_DLEN>(p + pos);
		size_t at = pos + RPT_NETIF_HEAD_LEN + u;
		if (at + pw > plen)
			return;
		star(p + at, pw);
		pos = at + pw + d;
		if (pos >= plen)
			return;
		pos += 1 + RPT_SRCIF_LEN * size_t(p[pos]);
		if (pos >= plen)
			return;
		pos += 1 + RPT_ROUTE_LEN * size_t(p[pos]);
	}
}

}  // namespace

void sac_msg_mask_cloud_copy(uint8_t type, uint8_t *payload, size_t plen)
{
	if (!payload)
		return;
	if (type == SAC_MSG_AP)
		mask_ap(payload, plen);
	else if (type == SAC_MSG_SDWNETIF)
		mask_netif(payload, plen);
}
