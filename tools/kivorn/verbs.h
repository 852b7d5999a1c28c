// kivorn's verbs: "kivorn <verb> ..." words other than a module name. A verb
// lives in its own verbs_*.cc and registers itself:
//   static int addwlan(int argc, char **argv) { ... }
//   KIVORN_VERB(addwlan, "addwlan ridx=N ssid=TEXT ...", "add a WLAN");
#ifndef KIVORN_VERBS_H
#define KIVORN_VERBS_H

#include <cstdint>

// argv[0] is the verb; the result is the exit status.
using kivorn_verb_fn = int (*)(int argc, char **argv);

struct kivorn_verb {
	const char *name;
	const char *usage;
	const char *help;
	kivorn_verb_fn run;
};

void kivorn_verb_register(const kivorn_verb *verb);
const kivorn_verb *kivorn_verb_find(const char *name);
// Registered verbs, in name order; n set to their number.
const kivorn_verb *const *kivorn_verbs(int *n);

// Sends one request and prints its output; the exit status for it (the
// result code, KIVORN_EXIT_UNREACHABLE or KIVORN_EXIT_REFUSED). quiet:
// print no output.
constexpr int KIVORN_EXIT_UNREACHABLE = 255;
constexpr int KIVORN_EXIT_REFUSED = 77;	// ornmng serves root only
int kivorn_run(const char *module, uint32_t code, const char *args, bool quiet = false);

#define KIVORN_VERB(id, usage, help)                                           \
	static const kivorn_verb kivorn_verb_##id = {#id, usage, help, id};    \
	[[maybe_unused]] static const int kivorn_verb_reg_##id =                \
		(kivorn_verb_register(&kivorn_verb_##id), 0)

#endif
