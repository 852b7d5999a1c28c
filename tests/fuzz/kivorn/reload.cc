// The replay of a saved configuration file (kivorn reload, and ornmng's own
// at start): every request it would send names a module and carries a set
// line's arguments within a request's limits.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cmd_arg.h"
#include "debug.h"
#include "usrcfg.h"

namespace {

struct sink {
	int sent;
	int fail_every;
};

uint32_t send(const char *module, char *args, void *ctx)
{
	auto *s = static_cast<sink *>(ctx);
	size_t ml = std::strlen(module), al = std::strlen(args);
	if (!ml || std::strchr(module, ' ') || ml >= CMD_ARG_NAME_SIZE ||
	    al + 1 >= CMD_ARG_TEXT_MAX || std::strchr(args, '\n') || !std::strcmp(module, "usrcfg"))
		__builtin_trap();
	s->sent++;
	// some lines fail
	return s->fail_every && s->sent % s->fail_every == 0 ? 7 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	debug_mask = 0;	// the failed lines' log lines
	FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
	if (!f)
		return 0;
	sink s {0, size ? data[0] % 4 : 0};
	char out[4096] = "";
	cmd_arg arg {};
	arg.out_buf = out;
	arg.out_size = sizeof(out);
	usrcfg_replay_result res;
	int r = usrcfg_replay_stream(f, send, &s, &arg, &res);
	std::fclose(f);
	// every request counted was sent; the report stays inside its buffer
	if (r != 0 || res.lines != s.sent || out[arg.out_used] != '\0')
		__builtin_trap();
	return 0;
}
