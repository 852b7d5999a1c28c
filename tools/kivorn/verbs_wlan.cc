// The controller's management verbs: WLANs and radios map onto ornmng's
// "bss" and "radio" modules; LED, reboot, reset and upgrade run the
// platform's own hook under /usr/libexec/kivorn.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmd_arg.h"
#include "client.h"
#include "verbs.h"

namespace {

constexpr int EXIT_USAGE = 64;
const char *const hook_dir = "/usr/libexec/kivorn";

bool has_key(int argc, char **argv, const char *key)
{
	size_t n = std::strlen(key);
	for (int i = 1; i < argc; i++)
		if (!std::strncmp(argv[i], key, n) && argv[i][n] == '=')
			return true;
	return false;
}

// Sends "<module> set <args> <extra>" and saves the configuration; keys
// outside allowed are refused, so a typing error never reaches the daemon
// as an ignored key.
int send_set(int argc, char **argv, const char *module, const char *const *allowed,
	     const char *extra)
{
	for (int i = 1; i < argc; i++) {
		const char *eq = std::strchr(argv[i], '=');
		bool ok = false;
		for (const char *const *k = allowed; eq && *k; k++)
			ok |= std::strlen(*k) == size_t(eq - argv[i]) &&
			      !std::strncmp(argv[i], *k, size_t(eq - argv[i]));
		if (!ok) {
			std::fprintf(stderr, "kivorn: %s: unknown argument %s (see kivorn --help)\n",
				     argv[0], argv[i]);
			return EXIT_USAGE;
		}
	}
	if (!has_key(argc, argv, "ridx") ||
	    (!std::strcmp(module, "bss") && !has_key(argc, argv, "widx"))) {
		std::fprintf(stderr, "kivorn: %s: ridx=%s is required\n", argv[0],
			     std::strcmp(module, "bss") ? "N" : "N and widx=N");
		return EXIT_USAGE;
	}
	std::vector<char *> words(argv + 1, argv + argc);
	std::string extra_word = extra ? extra : "";
	if (extra)
		words.push_back(extra_word.data());
	std::string text, err;
	if (!kivorn_join_args(int(words.size()), words.data(), &text, &err)) {
		std::fprintf(stderr, "kivorn: %s: %s\n", argv[0], err.c_str());
		return EXIT_USAGE;
	}
	int r = kivorn_run(module, CMD_SET, text.c_str());
	if (r)
		return r;
	// saved at once: the reload a controller appends replays kiv.conf
	r = kivorn_run("usrcfg", CMD_SET, "op=sync");
	if (r)
		std::fprintf(stderr, "kivorn: %s: applied, but the configuration was not saved\n",
			     argv[0]);
	return r;
}

const char *const wlan_keys[] = {"ridx",   "widx",    "ssid", "amode", "key",	  "vlan",
				 "hide",   "isolate", "maxsta", "kick", "reject", "aclmode",
				 "maclist", nullptr};
const char *const del_keys[] = {"ridx", "widx", nullptr};
const char *const radio_keys[] = {"ridx", "channel", "up", "txpwr", "phymode", nullptr};

int addwlan(int argc, char **argv)
{
	return send_set(argc, argv, "bss", wlan_keys, "up=1");
}

int modwlan(int argc, char **argv)
{
	return send_set(argc, argv, "bss", wlan_keys, "up=1");
}

int delwlan(int argc, char **argv)
{
	return send_set(argc, argv, "bss", del_keys, "up=0");
}

int modrd(int argc, char **argv)
{
	return send_set(argc, argv, "radio", radio_keys, nullptr);
}

// Runs /usr/libexec/kivorn/<verb> with the remaining arguments in place of
// this process: its exit status is the verb's.
int run_hook(int argc, char **argv)
{
	std::string path = std::string(hook_dir) + "/" + argv[0];
	std::vector<char *> args;
	args.push_back(path.data());
	for (int i = 1; i < argc; i++)
		args.push_back(argv[i]);
	args.push_back(nullptr);
	std::fflush(stdout);
	execv(path.c_str(), args.data());
	if (errno == ENOENT || errno == ENOTDIR)
		std::fprintf(stderr, "kivorn: %s: not supported on this device (no %s)\n", argv[0],
			     path.c_str());
	else
		std::fprintf(stderr, "kivorn: %s: cannot run %s: %s\n", argv[0], path.c_str(),
			     std::strerror(errno));
	return 1;
}

int ledon(int argc, char **argv) { return run_hook(argc, argv); }
int ledoff(int argc, char **argv) { return run_hook(argc, argv); }
int ledflash(int argc, char **argv) { return run_hook(argc, argv); }
int sysreboot(int argc, char **argv) { return run_hook(argc, argv); }
int sysreset(int argc, char **argv) { return run_hook(argc, argv); }
int upgrade(int argc, char **argv) { return run_hook(argc, argv); }

} // namespace

KIVORN_VERB(addwlan,
	    "addwlan ridx=N widx=N [ssid=TEXT] [amode=open|wpa2-psk|wpa3-sae] [key=TEXT] "
	    "[vlan=N] [hide=0|1] [isolate=0|1] [maxsta=N] [kick=-100..0] [reject=-100..0] "
	    "[aclmode=N] [maclist=MAC]",
	    "add a WLAN: bss set ... up=1, then save");
KIVORN_VERB(modwlan, "modwlan ridx=N widx=N [key=value ...] (keys as addwlan)",
	    "change a WLAN: bss set ... up=1, then save");
KIVORN_VERB(delwlan, "delwlan ridx=N widx=N", "take a WLAN down: bss set ... up=0, then save");
KIVORN_VERB(modrd, "modrd ridx=N [channel=N] [up=0|1] [txpwr=N] [phymode=NAME]",
	    "change a radio: radio set ..., then save");
KIVORN_VERB(ledon, "ledon [ARG ...]", "runs /usr/libexec/kivorn/ledon");
KIVORN_VERB(ledoff, "ledoff [ARG ...]", "runs /usr/libexec/kivorn/ledoff");
KIVORN_VERB(ledflash, "ledflash [ARG ...]", "runs /usr/libexec/kivorn/ledflash");
KIVORN_VERB(sysreboot, "sysreboot [ARG ...]", "runs /usr/libexec/kivorn/sysreboot");
KIVORN_VERB(sysreset, "sysreset [ARG ...]", "runs /usr/libexec/kivorn/sysreset");
KIVORN_VERB(upgrade, "upgrade [FILE|URL ...]", "runs /usr/libexec/kivorn/upgrade");
