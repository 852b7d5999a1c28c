// ornapd: options, system log, signals, module start, the core and ipc
// threads, and the exit path.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "runtime/apd.h"
#include "runtime/core.h"
#include "runtime/ipc.h"

namespace {

const char usage_text[] =
	"Usage: [options]\noptions:\n"
	"-d <0|1>\t\t\tenable or disable debug information\n"
	"-p <port>\t\t\tthe port used to connect to sac\n"
	"-h <sec>\t\t\theartbeat period to upload messages\n"
	"-t <count>\t\t\tcount of period indicate sac disconnect\n"
	"-m <0|1>\t\t\tmemory mode 1 for small memory\n"
	"-l <level>\t\t\tlog output level\n"
	"-c <0|1>\t\t\twhether upload heartbeat cloud app or not\n"
	"-v <0|1>\t\t\topen or close vac function\n";

pthread_t core_thread;
pthread_t ipc_thread;

// The threads' stacks are sized here, not by the C library, whose default
// is 8 MiB with glibc but 128 KiB with musl, the device's. Their deepest
// paths (the report encoders with full station tables, the controller's
// name through the C library's resolver, a task through popen, the UCI
// readers, the inspection dumps) touch about 16 KiB of stack with musl and
// 20 KiB with glibc (tests/integration/test_agent_runtime_stacks.py reads it
// from the pages they touched); AArch64 frames are some 15% larger. 128 KiB
// leaves the rest for a sanitizer build and for what later changes add.
constexpr size_t thread_stack_size = 128 * 1024;

// pthread_create with that stack size; 0 or an errno value (also left in
// errno for the caller's message).
int thread_start(pthread_t *thread, void *(*fn)(void *))
{
	pthread_attr_t attr;
	int err = pthread_attr_init(&attr);
	if (err == 0) {
		err = pthread_attr_setstacksize(&attr, thread_stack_size);
		if (err == 0)
			err = pthread_create(thread, &attr, fn, nullptr);
		pthread_attr_destroy(&attr);
	}
	errno = err;
	return err;
}

void *core_thread_main(void *)
{
	core_loop();
	return nullptr;
}

void *ipc_thread_main(void *)
{
	ipc_loop();
	return nullptr;
}

void parse_options(int argc, char **argv, apd_cfg *cfg)
{
	opterr = 0;
	int c;
	while ((c = getopt(argc, argv, "d:p:h:t:l:m:v:")) != -1) {
		switch (c) {
		case 'd': {
			int d = atoi(optarg);
			debug_level = (d == 1 || d == 2) ? d : 0;
			break;
		}
		case 'p':
			cfg->port = static_cast<uint16_t>(atoi(optarg));
			break;
		case 'h':
			cfg->hb = static_cast<uint16_t>(atoi(optarg));
			break;
		case 't':
			cfg->tmcnt = static_cast<uint16_t>(atoi(optarg));
			break;
		case 'l':
			(void)atoi(optarg);
			break;
		case 'm':
			cfg->mem_mode = static_cast<uint8_t>(atoi(optarg));
			break;
		case 'v':
			cfg->vac_on = static_cast<uint8_t>(atoi(optarg));
			break;
		default:
			fputs(usage_text, stderr);
			fflush(stderr);
			_exit(0);
		}
	}
}

void install_signals()
{
	struct sigaction sa = {};
	sa.sa_handler = signals_handle_exit;
	sigemptyset(&sa.sa_mask);
	sa.sa_flags = 0;
	for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2})
		sigaction(s, &sa, nullptr);
	apd_bt_init();
}

} // namespace

void signals_handle_exit(int signo)
{
	apd_stop_signo = signo;
	core_stop();
	ipc_stop();
}

void apd_exit()
{
	core_stop();
	ipc_stop();
	ipc_deinit();
	core_modules_deinit();
}

int thread_modules_init(const apd_cfg *cfg)
{
	int err = core_modules_init(cfg);
	if (err) {
		APD_DEBUG("apd core init failed %d", err);
		return err;
	}
	err = ipc_init();
	if (err) {
		APD_DEBUG("apd ipc init failed %d", err);
		core_modules_deinit();
		return err;
	}
	if (thread_start(&core_thread, core_thread_main) != 0) {
		APD_PERROR("core thread");
		apd_exit();
		return 1;
	}
	if (thread_start(&ipc_thread, ipc_thread_main) != 0) {
		APD_PERROR("ipc thread");
		// Release nothing under a running callback.
		core_stop();
		pthread_join(core_thread, nullptr);
		apd_exit();
		return 1;
	}
	return 0;
}

int main(int argc, char **argv)
{
	apd_cfg cfg = {};
	parse_options(argc, argv, &cfg);
	// Debug lines are read by people and tests as they happen.
	setvbuf(stdout, nullptr, _IOLBF, 0);
	apd_log_open();
	install_signals();

	int err = thread_modules_init(&cfg);
	if (err) {
		APD_DEBUG("thread modules init failed %d", err);
		return err;
	}
	pthread_join(core_thread, nullptr);
	pthread_join(ipc_thread, nullptr);
	APD_DEBUG("main process exiting");
	apd_exit();
	apd_log_close();
	return 0;
}
