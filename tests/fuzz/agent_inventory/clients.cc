// The station and wired-client reports over arbitrary replies of the
// wireless driver's station table and of the flow driver (client records,
// client list, interface and station counters): every payload of a whole
// pass stays inside its capacity and reads back as the wire format has it,
// and a pass ends. The first input byte chooses the memory mode (buffer
// sizes) and the VAPs; the rest are the replies.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "inventory/report.h"
#include "inventory/sta.h"
#include "inventory/wl.h"
#include "replies.h"
#include "runtime/ossock.h"
#include "runtime/sysinfo.h"
#include "sac/msg.h"

namespace {

// More than a 64 KiB station buffer can need at 34 records a payload.
constexpr int MAX_FRAMES = 256;

[[noreturn]] void bad() { abort(); }

void build(wl_table *t, uint8_t pick)
{
	memset(t, 0, sizeof *t);
	const char *names[2][2] = {{"mtk00", "mtk01"}, {"mtk10", "mtk11"}};
	for (int r = 0; r < WL_RADIO_MAX; ++r) {
		for (int v = 0; v < 2; ++v) {
			if (!(pick & (1u << (r * 2 + v))))
				continue;
			t->radios[r].present = 1;
			t->radios[r].vap_mask = uint16_t(t->radios[r].vap_mask | 1u << v);
			wl_vap &vap = t->radios[r].vaps[v];
			snprintf(vap.ifname, sizeof vap.ifname, "%s", names[r][v]);
			snprintf(vap.ssid, sizeof vap.ssid, "ssid%d%d", r, v);
		}
	}
}

void check_sta(const uint8_t *out, uint32_t len)
{
	if (len < RPT_STA_HEAD_LEN || len > SAC_PAYLOAD_MAX)
		bad();
	uint32_t pos = RPT_STA_HEAD_LEN;
	for (unsigned b = 0; b < wire_get<RPT_STA_BLOCKS>(out); ++b) {
		if (pos + RPT_STA_VAP_LEN > len || wire_get<RPT_STAVAP_RIDX>(out + pos) >= WL_RADIO_MAX ||
		    wire_get<RPT_STAVAP_VIDX>(out + pos) >= WL_VAP_MAX)
			bad();
		uint32_t n = wire_get<RPT_STAVAP_CNT>(out + pos);
		pos += RPT_STA_VAP_LEN + n * RPT_STA_REC_LEN;
	}
	if (pos != len)
		bad();
}

void check_eth(const uint8_t *out, uint32_t len)
{
	uint32_t n = wire_get<RPT_ETH_CNT>(out);
	if (len != RPT_ETH_HEAD_LEN + n * RPT_ETH_REC_LEN || len > SAC_PAYLOAD_MAX)
		bad();
}

void pass(sac_msg *msg, sac_dfrm_encode_fn enc, void (*check)(const uint8_t *, uint32_t))
{
	static uint8_t out[SAC_PAYLOAD_MAX];
	for (int f = 0; f < MAX_FRAMES; ++f) {
		uint32_t len = 0;
		int res = enc(msg, out, sizeof out, &len);
		if (res == SAC_ENC_NONE)
			return;
		check(out, len);
		if (res == SAC_ENC_LAST)
			return;
		if (res != SAC_ENC_MORE)
			bad();
	}
	// Only an encoder whose driver keeps answering may need more frames;
	// with the input used up it must come to an end.
	if (replies_left() == 0)
		bad();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool once = ioctl_sock_get() == 0 && apd_flow_init() == 0;
	if (!once || size < 1)
		return 0;
	static wl_table table;
	static sys_info sys;
	sys.maxrdcnt = 2;
	build(&table, data[0]);
	// The message layer's buffers by memory mode (0, 1, 2).
	static const uint32_t sta_sizes[] = {4096, 32768, 65536, 32768};
	static uint8_t stabuf[65536], ethbuf[1024];
	sac_msg msg = {};
	msg.wl = &table;
	msg.sys = &sys;
	msg.stabuf = stabuf;
	msg.stabuflen = sta_sizes[data[0] >> 6];
	if (data[0] & 0x10) {
		// A wired-client buffer of its own, as with an inventory at start.
		msg.ethclnt = ethbuf;
		msg.ethbuflen = sizeof ethbuf;
	} else {
		msg.ethclnt = stabuf;
		msg.ethbuflen = msg.stabuflen;
	}
	replies_start(data + 1, size - 1);
	// Two heartbeats: cursors left by the first carry into the second.
	for (int hb = 0; hb < 2; ++hb) {
		pass(&msg, sac_msg_encode_stainfo_by_vap, check_sta);
		pass(&msg, apd_sac_msg_encode_ethclnt, check_eth);
	}
	return 0;
}
