// kivorn: the device's command-line tool for ornmng.
//   kivorn <module> <status|show|set|save|help> [key=value ...]
//   kivorn <verb> ...     (save, reload and the verbs of verbs_*.cc)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "client.h"
#include "ornmng_request.h"
#include "verbs.h"

namespace {

constexpr int KIVORN_MAX_VERBS = 64;
const kivorn_verb *verb_table[KIVORN_MAX_VERBS];
int verb_count;

struct word_code {
	const char *word;
	uint32_t code;
};
constexpr word_code kWords[] = {
	{"status", CMD_STATUS}, {"show", CMD_SHOW}, {"set", CMD_SET},
	{"save", CMD_SAVE},	{"help", CMD_HELP},
};

void usage(FILE *f)
{
	std::fprintf(f,
		     "usage: kivorn <module> <status|show|set|save|help> [key=value ...]\n"
		     "       kivorn <verb> [args ...]\n"
		     "       kivorn --help\n"
		     "\n"
		     "Sends one request to ornmng (" CLISRV_SOCK_PATH ") and prints its output.\n"
		     "Values holding spaces are sent in double quotes. Exit status: the\n"
		     "request's result code (0 success, 1 bad request or value, 2 no such\n"
		     "module, 7 the module refused, 9 segment, 10 no handler, 14 index out of\n"
		     "range), %d when ornmng cannot be reached, %d when it does not serve the\n"
		     "caller (it serves root and its own user only), 64 for a usage error.\n"
		     "\nverbs:\n",
		     KIVORN_EXIT_UNREACHABLE, KIVORN_EXIT_REFUSED);
	int n;
	const kivorn_verb *const *v = kivorn_verbs(&n);
	for (int i = 0; i < n; i++)
		std::fprintf(f, "  %-40s %s\n", v[i]->usage, v[i]->help);
}

} // namespace

void kivorn_verb_register(const kivorn_verb *verb)
{
	if (verb_count < KIVORN_MAX_VERBS)
		verb_table[verb_count++] = verb;
}

const kivorn_verb *kivorn_verb_find(const char *name)
{
	for (int i = 0; i < verb_count; i++)
		if (!std::strcmp(verb_table[i]->name, name))
			return verb_table[i];
	return nullptr;
}

const kivorn_verb *const *kivorn_verbs(int *n)
{
	std::sort(verb_table, verb_table + verb_count, [](const kivorn_verb *a, const kivorn_verb *b) {
		return std::strcmp(a->name, b->name) < 0;
	});
	*n = verb_count;
	return verb_table;
}

int kivorn_run(const char *module, uint32_t code, const char *args, bool quiet)
{
	kivorn_reply reply;
	std::string err;
	if (int r = kivorn_request(module, code, args, &reply, &err)) {
		std::fprintf(stderr, "kivorn: %s\n", err.c_str());
		return r == KIVORN_REFUSED ? KIVORN_EXIT_REFUSED : KIVORN_EXIT_UNREACHABLE;
	}
	if (!quiet && !reply.out.empty()) {
		std::fwrite(reply.out.data(), 1, reply.out.size(), stdout);
		if (reply.out.back() != '\n')
			std::fputc('\n', stdout);
	}
	std::fflush(stdout);
	if (reply.result)
		std::fprintf(stderr, "kivorn: %s: result %u: %s\n", module, reply.result,
			     kivorn_result_text(reply.result));
	return int(reply.result & 0xff);
}

int main(int argc, char **argv)
{
	if (argc < 2) {
		usage(stderr);
		return 64;
	}
	if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
		usage(stdout);
		return 0;
	}
	if (const kivorn_verb *v = kivorn_verb_find(argv[1]))
		return v->run(argc - 1, argv + 1);
	if (argc < 3) {
		std::fprintf(stderr, "kivorn: %s: missing command (status, show, set, save or help)\n",
			     argv[1]);
		return 64;
	}
	const word_code *w = nullptr;
	for (const auto &c : kWords)
		if (!std::strcmp(c.word, argv[2]))
			w = &c;
	if (!w) {
		std::fprintf(stderr, "kivorn: %s: unknown command '%s' (status, show, set, save or help)\n",
			     argv[1], argv[2]);
		return 64;
	}
	std::string text, err;
	if (!kivorn_join_args(argc - 3, argv + 3, &text, &err)) {
		std::fprintf(stderr, "kivorn: %s\n", err.c_str());
		return 1;
	}
	return kivorn_run(argv[1], w->code, text.c_str());
}
