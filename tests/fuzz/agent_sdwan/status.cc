// The SD-WAN interface report over arbitrary /dev/sdwan status records
// (texts without terminators, any state, index and counters): the payload
// stays inside its capacity and reads back as the wire format has it, each
// text terminated inside its length. The first input byte chooses the
// configured netifs and the capacity, the rest are the records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../agent_inventory/replies.h"
#include "inventory/sdwan_info.h"
#include "sac/msg.h"

namespace {

[[noreturn]] void bad() { abort(); }

void text_ok(const uint8_t *p, unsigned n)
{
	if (n == 0 || p[n - 1] != 0 || strlen(reinterpret_cast<const char *>(p)) != n - 1)
		bad();
}

void check(const uint8_t *out, uint32_t len, uint32_t capacity)
{
	if (len < 1 || len > capacity)
		bad();
	uint32_t pos = 1;
	for (unsigned b = 0; b < out[0]; ++b) {
		if (pos + 32 > len)
			bad();
		const uint8_t *h = out + pos;
		unsigned u = h[7], p = h[8], d = h[9];
		if (pos + 32 + u + p + d > len)
			bad();
		text_ok(h + 32, u);
		text_ok(h + 32 + u, p);
		text_ok(h + 32 + u + p, d);
		pos += 32 + u + p + d;
		if (pos >= len)
			bad();
		pos += 1 + 4u * out[pos];
		if (pos >= len)
			bad();
		pos += 1 + 16u * out[pos];
	}
	if (pos != len)
		bad();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1)
		return 0;
	static sdwan_info info;
	memset(&info, 0, sizeof info);
	for (unsigned i = 0; i < SDWAN_NETIF_MAX; ++i) {
		sdwan_netif_cfg &n = info.netifs[i];
		n.idx = uint8_t(i);
		if (data[0] & (1u << i))
			snprintf(n.wandev, sizeof n.wandev, "eth%u", i);
		snprintf(n.srcif[0], sizeof n.srcif[0], "mtk0%u", i);
		snprintf(n.srcif[1], sizeof n.srcif[1], "eth0.%u", i);
		n.routes[0].smask = 24;
		n.routes[0].proto = SDWAN_PROTO_TCP;
	}
	// From a full payload down to one that cannot hold a netif.
	uint32_t capacity = SAC_PAYLOAD_MAX >> (data[0] >> 5);
	replies_start(data + 1, size - 1);
	static uint8_t out[SAC_PAYLOAD_MAX];
	uint32_t len = 0;
	if (sac_msg_encode_sdwan_netif_info_frm(&info, out, capacity, &len) != SAC_ENC_LAST)
		bad();
	check(out, len, capacity);
	return 0;
}
