// The access point report built over arbitrary wireless-driver replies
// (ESSID, authentication number, PHY mask and width, channel, BSSID, bit
// rate): whatever the driver says, the payload stays inside its capacity
// and reads back as the wire format has it, every text terminated inside
// its length and a key only for modes that send one. The first input
// byte chooses the VAPs of the inventory, the rest are the replies.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "inventory/report.h"
#include "inventory/wl.h"
#include "replies.h"
#include "runtime/ossock.h"
#include "runtime/sysinfo.h"
#include "sac/msg.h"

namespace {

struct vap_conf {
	int radio, vap;
	const char *ifname, *ssid, *key;
};

constexpr vap_conf vaps[] = {
	{0, 0, "mtk00", "orn-2g", "orn-test-key-2g"},
	{0, 1, "mtk01", "orn-guest", ""},
	{0, 7, "mtk07", "g", "k"},
	{1, 0, "mtk10", "orn-5g", "a-key-of-thirty-one-characters!"},
	{1, 3, "mtk13", "a-ssid-of-thirty-one-characters", "short"},
};

void build(wl_table *t, uint8_t pick)
{
	memset(t, 0, sizeof *t);
	for (unsigned i = 0; i < sizeof vaps / sizeof vaps[0]; ++i) {
		if (!(pick & (1u << i)))
			continue;
		const vap_conf &c = vaps[i];
		wl_radio &r = t->radios[c.radio];
		r.present = 1;
		r.disabled = pick >> 7;
		r.txpower = 20;
		snprintf(r.name, sizeof r.name, "mtk%d", c.radio);
		r.vap_mask = uint16_t(r.vap_mask | 1u << c.vap);
		r.vap_count++;
		wl_vap &v = r.vaps[c.vap];
		snprintf(v.ifname, sizeof v.ifname, "%s", c.ifname);
		snprintf(v.ssid, sizeof v.ssid, "%s", c.ssid);
		snprintf(v.key, sizeof v.key, "%s", c.key);
	}
	t->radio_count = (t->radios[0].present ? 1 : 0) + (t->radios[1].present ? 1 : 0);
}

[[noreturn]] void bad() { abort(); }

// A text of n bytes with its NUL last and no NUL before.
void text_ok(const uint8_t *p, unsigned n)
{
	if (n == 0 || p[n - 1] != 0 || strlen(reinterpret_cast<const char *>(p)) != n - 1)
		bad();
}

void check(const wl_table *t, const uint8_t *out, uint32_t len)
{
	if (len < RPT_AP_HEAD_LEN || len > SAC_PAYLOAD_MAX)
		bad();
	uint32_t pos = RPT_AP_HEAD_LEN;
	for (unsigned b = 0; b < wire_get<RPT_AP_RADIOS>(out); ++b) {
		if (pos + RPT_AP_RADIO_LEN > len)
			bad();
		const uint8_t *blk = out + pos;
		unsigned r = wire_get<RPT_RADIO_IDX>(blk);
		if (r >= WL_RADIO_MAX || !t->radios[r].present ||
		    wire_get<RPT_RADIO_PHYMODE>(blk) > WL_PHYMODE_MAX)
			bad();
		pos += RPT_AP_RADIO_LEN;
		for (unsigned e = 0; e < wire_get<RPT_RADIO_VAPS>(blk); ++e) {
			if (pos + RPT_AP_VAP_FIXED > len)
				bad();
			const uint8_t *v = out + pos;
			unsigned s = wire_get<RPT_VAP_SLEN>(v), k = wire_get<RPT_VAP_KLEN>(v);
			unsigned amode = wire_get<RPT_VAP_AUTHMODE>(v);
			if (pos + RPT_AP_VAP_FIXED + s + k > len || amode > WL_AUTH_UNKNOWN ||
			    s > RPT_AP_ESSID_BUF || k > 32)
				bad();
			text_ok(v + RPT_AP_VAP_FIXED, s);
			if (k) {
				text_ok(v + RPT_AP_VAP_FIXED + s, k);
				if (!wl_authmode_sends_key(uint8_t(amode)))
					bad();
			}
			pos += RPT_AP_VAP_FIXED + s + k;
		}
	}
	if (pos != len)
		bad();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool once = ioctl_sock_get() == 0;
	if (!once || size < 1)
		return 0;
	static wl_table table;
	static sys_info sys;
	build(&table, data[0]);
	snprintf(sys.prd, sizeof sys.prd, "KIV-Q600");
	sys.maxrdcnt = 2;
	sac_msg msg = {};
	msg.wl = &table;
	msg.sys = &sys;
	replies_start(data + 1, size - 1);
	static uint8_t out[SAC_PAYLOAD_MAX];
	uint32_t len = 0;
	int res = sac_msg_encode_rdinfo_frm(&msg, out, sizeof out, &len);
	if (res != SAC_ENC_LAST)
		bad();
	check(&table, out, len);
	return 0;
}
