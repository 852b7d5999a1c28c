// kivorn save (persist the configuration) and kivorn reload (replay it).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmd_arg.h"
#include "reload.h"
#include "verbs.h"

namespace {

const char *const kiv_conf = "/etc/config/kiv.conf";

int save(int argc, char **)
{
	if (argc != 1) {
		std::fprintf(stderr, "usage: kivorn save\n");
		return 64;
	}
	return kivorn_run("usrcfg", CMD_SET, "op=sync");
}

int reload_send(const char *module, const char *args, bool *stop, void *)
{
	int r = kivorn_run(module, CMD_SET, args, true);
	*stop = r == KIVORN_EXIT_UNREACHABLE || r == KIVORN_EXIT_REFUSED;
	return r;
}

int reload(int argc, char **argv)
{
	const char *path = argc > 1 ? argv[1] : kiv_conf;
	FILE *f = std::fopen(path, "r");
	if (!f) {
		std::fprintf(stderr, "kivorn: reload: %s: %s\n", path, std::strerror(errno));
		return 1;
	}
	int status = kivorn_reload_stream(f, reload_send, nullptr, stderr);
	std::fclose(f);
	return status;
}

} // namespace

KIVORN_VERB(save, "save", "write the configuration to /etc/config/kiv.conf");
KIVORN_VERB(reload, "reload [FILE]", "replay /etc/config/kiv.conf as set requests");
