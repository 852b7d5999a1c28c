// kivorn reload's reading of a saved configuration file: every request it
// would send names a module and carries a set line's arguments.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cmd_arg.h"
#include "reload.h"

namespace {

struct sink {
	int sent;
	int fail_every;
};

int send(const char *module, const char *args, bool *stop, void *ctx)
{
	auto *s = static_cast<sink *>(ctx);
	size_t ml = std::strlen(module), al = std::strlen(args);
	if (!ml || std::strchr(module, ' ') || ml + al + 5 > 2047 || std::strchr(args, '\n'))
		__builtin_trap();
	s->sent++;
	// some lines fail, and a daemon that goes away stops the replay
	*stop = s->fail_every && s->sent % 50 == 0;
	return s->fail_every && s->sent % s->fail_every == 0 ? 7 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static FILE *null = std::fopen("/dev/null", "w");
	FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
	if (!f)
		return 0;
	sink s {0, size ? data[0] % 4 : 0};
	int status = kivorn_reload_stream(f, send, &s, null);
	std::fclose(f);
	if (status < 0)
		__builtin_trap();
	return 0;
}
