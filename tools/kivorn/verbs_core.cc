// kivorn save (persist the configuration) and kivorn reload (replay it).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmd_arg.h"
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

// Each line is "<module> set key=value ..."; the rest of the line is sent
// as it stands, in the request grammar it was saved in.
int reload(int argc, char **argv)
{
	const char *path = argc > 1 ? argv[1] : kiv_conf;
	FILE *f = std::fopen(path, "r");
	if (!f) {
		std::fprintf(stderr, "kivorn: reload: %s: %s\n", path, std::strerror(errno));
		return 1;
	}
	char line[2048];
	int lineno = 0, status = 0, failed = 0;
	while (std::fgets(line, sizeof(line), f)) {
		lineno++;
		size_t n = std::strlen(line);
		bool whole = n && line[n - 1] == '\n';
		if (!whole && !std::feof(f)) {
			std::fprintf(stderr, "kivorn: reload: line %d: too long\n", lineno);
			int c;
			while ((c = std::fgetc(f)) != EOF && c != '\n') {
			}
			status = 1;
			failed++;
			continue;
		}
		while (n && (line[n - 1] == '\n' || line[n - 1] == '\r'))
			line[--n] = '\0';
		if (!n || line[0] == '#')
			continue;
		char *module = line;
		char *sp = std::strchr(module, ' ');
		char *args = nullptr;
		if (sp) {
			*sp = '\0';
			char *word = sp + 1;
			char *sp2 = std::strchr(word, ' ');
			if (sp2)
				*sp2 = '\0';
			if (!std::strcmp(word, "set"))
				args = sp2 ? sp2 + 1 : word + std::strlen(word);
		}
		if (!args) {
			std::fprintf(stderr, "kivorn: reload: line %d: not a \"<module> set ...\" line\n",
				     lineno);
			status = 1;
			failed++;
			continue;
		}
		int r = kivorn_run(module, CMD_SET, args, true);
		if (r) {
			std::fprintf(stderr, "kivorn: reload: line %d (%s) failed\n", lineno, module);
			status = r;
			failed++;
			if (r == KIVORN_EXIT_UNREACHABLE || r == KIVORN_EXIT_REFUSED)
				break;
		}
	}
	std::fclose(f);
	if (failed)
		std::fprintf(stderr, "kivorn: reload: %d line(s) failed\n", failed);
	return status;
}

} // namespace

KIVORN_VERB(save, "save", "write the configuration to /etc/config/kiv.conf");
KIVORN_VERB(reload, "reload [FILE]", "replay /etc/config/kiv.conf as set requests");
