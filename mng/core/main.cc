// ornmng: options, signals, process loop, modules, and the way back down.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "database.h"
#include "debug.h"
#include "module.h"
#include "proc.h"
#include "usrcfg.h"

static void signals_handle_exit(int signo)
{
	proc_stop(signo);	// the loop reports it
}

static void signals_handle_segv(int, siginfo_t *, void *)
{
	_exit(128 + SIGSEGV);
}

static void signals_init()
{
	struct sigaction sa {};
	sa.sa_handler = signals_handle_exit;
	sigemptyset(&sa.sa_mask);
	for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2})
		sigaction(s, &sa, nullptr);
	struct sigaction segv {};
	segv.sa_sigaction = signals_handle_segv;
	segv.sa_flags = SA_SIGINFO;
	sigemptyset(&segv.sa_mask);
	sigaction(SIGSEGV, &segv, nullptr);
}

int main(int argc, char **argv)
{
	int c;
	while ((c = getopt(argc, argv, "l:n")) != -1)
		if (c == 'l')
			debug_mask = uint32_t(std::strtoul(optarg, nullptr, 16));
		else if (c == 'n')
			usrcfg_set_replay(false);	// kiv.conf is not replayed at start
	// Diagnostics are read through pipes and files: keep them in order.
	setvbuf(stdout, nullptr, _IOLBF, 0);

	signals_init();
	database_record_at(DATABASE_RECORD);
	int r = proc_init();
	if (r) {
		MNG_LOG(DBG_FATAL, "<panic> main proc init faied <%d>", r);
		return 255;
	}
	r = module_init();
	if (r) {
		MNG_LOG(DBG_FATAL, "<panic> modules init failed <%d>", r);
		proc_deinit();
		return 255;
	}
	proc_loop();
	MNG_LOG(DBG_INFO, "main proc start exiting");
	module_deinit();
	proc_deinit();
	MNG_LOG(DBG_INFO, "goodbye");
	return 0;
}
