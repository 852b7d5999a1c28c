// kivorn reload: the lines of a saved configuration as set requests.
#include "reload.h"

#include <cstring>

int kivorn_reload_stream(FILE *f, kivorn_reload_send send, void *ctx, FILE *err)
{
	char line[2048];
	int lineno = 0, status = 0, failed = 0;
	while (std::fgets(line, sizeof(line), f)) {
		lineno++;
		size_t n = std::strlen(line);
		bool whole = n && line[n - 1] == '\n';
		if (!whole && !std::feof(f)) {
			std::fprintf(err, "kivorn: reload: line %d: too long\n", lineno);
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
		// Each line is "<module> set key=value ..."; the rest of the line is
		// sent as it stands, in the request grammar it was saved in.
		char *module = line;
		char *sp = std::strchr(module, ' ');
		char *args = nullptr;
		if (sp && sp != module) {	// a line starting with a space names no module
			*sp = '\0';
			char *word = sp + 1;
			char *sp2 = std::strchr(word, ' ');
			if (sp2)
				*sp2 = '\0';
			if (!std::strcmp(word, "set"))
				args = sp2 ? sp2 + 1 : word + std::strlen(word);
		}
		if (!args) {
			std::fprintf(err, "kivorn: reload: line %d: not a \"<module> set ...\" line\n",
				     lineno);
			status = 1;
			failed++;
			continue;
		}
		bool stop = false;
		int r = send(module, args, &stop, ctx);
		if (r) {
			std::fprintf(err, "kivorn: reload: line %d (%s) failed\n", lineno, module);
			status = r;
			failed++;
		}
		if (stop)
			break;
	}
	if (failed)
		std::fprintf(err, "kivorn: reload: %d line(s) failed\n", failed);
	return status;
}
