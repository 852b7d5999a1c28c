// kivorn save (persist the configuration) and kivorn reload (replay it).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client.h"
#include "cmd_arg.h"
#include "verbs.h"

namespace {

int save(int argc, char **)
{
	if (argc != 1) {
		std::fprintf(stderr, "usage: kivorn save\n");
		return 64;
	}
	return kivorn_run("usrcfg", CMD_SET, "op=sync");
}

// ornmng replays the file itself, as at its start: every line that it
// could not apply comes back as "line N: why".
int reload(int argc, char **argv)
{
	if (argc > 2) {
		std::fprintf(stderr, "usage: kivorn reload [FILE]\n");
		return 64;
	}
	std::string args = "op=reload";
	if (argc > 1) {
		// the daemon has its own working directory
		char *abs = realpath(argv[1], nullptr);
		if (!abs) {
			std::fprintf(stderr, "kivorn: reload: %s: %s\n", argv[1], std::strerror(errno));
			return 1;
		}
		std::string op = args, word = std::string("file=") + abs;
		std::free(abs);
		char *words[] = {op.data(), word.data()};
		std::string err;
		if (!kivorn_join_args(2, words, &args, &err)) {
			std::fprintf(stderr, "kivorn: reload: %s\n", err.c_str());
			return 1;
		}
	}
	kivorn_reply reply;
	std::string err;
	if (int r = kivorn_request("usrcfg", CMD_SET, args.c_str(), &reply, &err)) {
		std::fprintf(stderr, "kivorn: %s\n", err.c_str());
		return r == KIVORN_REFUSED ? KIVORN_EXIT_REFUSED : KIVORN_EXIT_UNREACHABLE;
	}
	int failed = 0;
	for (size_t pos = 0; pos < reply.out.size();) {
		size_t end = reply.out.find('\n', pos);
		if (end == std::string::npos)
			end = reply.out.size();
		std::fprintf(stderr, "kivorn: reload: %.*s\n", int(end - pos), reply.out.data() + pos);
		failed += !reply.out.compare(pos, 5, "line ");
		pos = end + 1;
	}
	if (failed)
		std::fprintf(stderr, "kivorn: reload: %d line(s) failed\n", failed);
	return int(reply.result & 0xff);
}

} // namespace

KIVORN_VERB(save, "save", "write the configuration to /etc/config/kiv.conf");
KIVORN_VERB(reload, "reload [FILE]", "replay /etc/config/kiv.conf (or FILE) as set requests");
