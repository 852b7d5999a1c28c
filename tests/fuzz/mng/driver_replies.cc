// The replies of the wireless driver and the flow driver as ornmng's modules
// read them: the station table of every BSS and the flow records behind it
// (one "stainfo" sync), the BSSID and interface flags of set commands, the
// flow driver's and /dev/sdwan's status records of the shows. The input is
// the tape they are answered from, in request order.
#include <cstdint>
#include <cstring>

#include "bss.h"
#include "cmd_arg.h"
#include "platform.h"
#include "sta.h"

namespace {

// Requests after the sync, through the dispatcher as a client sends them.
struct request {
	const char *module;
	uint32_t code;
	const char *args;
} const requests[] = {
	{"sta", CMD_SHOW, "type=stainfo"},
	{"sta", CMD_SHOW, "type=stacnt ridx=1 widx=2"},
	{"sta", CMD_STATUS, ""},
	{"sta", CMD_SET, "op=kick ridx=0 widx=1 mac=02-00-00-00-00-01"},
	{"bss", CMD_SET, "ridx=0 widx=3 ssid=fuzz amode=wpa2-psk key=fuzzkey12 up=1"},
	{"radio", CMD_SET, "ridx=1 channel=36 txpwr=15 phymode=11axa_he80 up=1"},
	{"flowsdwan", CMD_SHOW, ""},
	{"flowlimit", CMD_SHOW, ""},
	{"sdwan", CMD_SHOW, "op=net ifname=eth1"},
	{"sdwan", CMD_SHOW, "op=netif ifname=eth1 ifidx=1"},
};

// The station block stays a chain of group headers and records inside it.
void check_block()
{
	uint32_t size;
	int groups;
	const uint8_t *blk = sta_block(&size, &groups);
	uint32_t pos = 0;
	for (int g = 0; blk && g < groups; g++) {
		sta_group_hdr h;
		if (pos + sizeof(h) > size)
			__builtin_trap();
		std::memcpy(&h, blk + pos, sizeof(h));
		pos += sizeof(h) + uint32_t(h.count) * sizeof(sta_rec);
		if (pos > size)
			__builtin_trap();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (fuzz_modules_start() != 0)
		__builtin_trap();
	fuzz_tape_set(data, size);
	for (int i = 0; i < 16; i++)
		bss_up_set(i);
	sta_timer_sync(nullptr);
	check_block();
	for (const request &r : requests) {
		static char text[CMD_ARG_TEXT_MAX], out[4096];
		cmd_arg arg {};
		arg.code = r.code;
		arg.shm_id = 1;
		std::strcpy(text, r.args);
		arg.arg_len = int32_t(std::strlen(text) + 1);
		std::strcpy(arg.module_name, r.module);
		arg.arg_text = text;
		arg.out_buf = out;
		arg.out_size = sizeof(out);
		out[0] = '\0';
		cmd_arg_exec(&arg);
		if (arg.out_used >= sizeof(out) || std::strlen(out) != arg.out_used)
			__builtin_trap();
	}
	fuzz_modules_stop();
	return 0;
}
