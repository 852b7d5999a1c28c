// The core thread's event loop: descriptor and timer slots, the poll, child
// reaping, and the fixed start/stop order of the agent's modules.
#include "runtime/core.h"

#include <poll.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <ctime>

#include "runtime/apd.h"
#include "runtime/crb.h"
#include "runtime/ipc.h"

pthread_mutex_t apd_lock = PTHREAD_MUTEX_INITIALIZER;
volatile sig_atomic_t apd_stop_signo = 0;

namespace {

// Owned by the core thread while it runs, by the main thread before and
// after; the ipc thread reads them (core_dump) only under apd_lock.
core_fd_slot fd_slots[CORE_FD_SLOTS];
core_timer_slot timer_slots[CORE_TIMER_SLOTS];

volatile sig_atomic_t core_stop_flag = 0;

struct core_module {
	const char *name;
	core_module_init_fn init;
	core_module_deinit_fn deinit;
	bool started;
};

// Constant-initialised so registrations from static constructors of other
// files may come in any order.
core_module modules[CORE_MODULE_COUNT] = {
	{"crb", nullptr, nullptr, false},
	{"sac", nullptr, nullptr, false},
	{"cm", nullptr, nullptr, false},
	{"vac", nullptr, nullptr, false},
};

void fd_slots_free()
{
	for (auto &s : fd_slots)
		s = {-1, nullptr, nullptr};
}

void timer_slots_clear()
{
	for (auto &t : timer_slots)
		t = {};
}

int crb_module_init(const apd_cfg *)
{
	return crb_init();
}

} // namespace

int core_fd_add(int fd, core_func func, void *arg)
{
	if (fd < 0 || !func)
		return APD_ERR_INVAL;
	for (auto &s : fd_slots) {
		if (s.fd == -1) {
			s = {fd, func, arg};
			return APD_OK;
		}
	}
	return APD_ERR_FULL;
}

void core_fd_del(int fd)
{
	for (auto &s : fd_slots) {
		if (s.fd == fd) {
			s = {-1, nullptr, nullptr};
			return;
		}
	}
}

int core_timer_add(const char *name, uint64_t tm, core_func func, void *arg)
{
	if (tm == 0 || !func || !name || strlen(name) > 7)
		return APD_ERR_INVAL;
	for (auto &t : timer_slots) {
		if (t.name[0] == '\0') {
			t = {};
			strcpy(t.name, name);
			t.tm = tm;
			t.lasec = static_cast<uint64_t>(time(nullptr));
			t.cnt = 0;
			t.func = func;
			t.arg = arg;
			return APD_OK;
		}
	}
	return APD_ERR_FULL;
}

void core_timer_del(const char *name)
{
	if (!name)
		return;
	for (auto &t : timer_slots) {
		if (t.name[0] != '\0' && strcmp(t.name, name) == 0)
			t = {};
	}
}

void core_stop()
{
	core_stop_flag = 1;
}

bool core_stopping()
{
	return core_stop_flag != 0;
}

const core_fd_slot *core_fd_slots()
{
	return fd_slots;
}

const core_timer_slot *core_timer_slots()
{
	return timer_slots;
}

void core_loop_once(int poll_ms)
{
	struct pollfd pfd[CORE_FD_SLOTS];
	int slot_of[CORE_FD_SLOTS];
	int n = 0;

	pthread_mutex_lock(&apd_lock);
	uint64_t now = static_cast<uint64_t>(time(nullptr));
	for (auto &t : timer_slots) {
		if (t.tm == 0 || now < t.lasec + t.tm)
			continue;
		t.lasec = now;
		t.func(t.arg);
		// The callback may have removed its own timer.
		if (t.name[0] != '\0')
			t.cnt++;
	}
	for (int i = 0; i < CORE_FD_SLOTS; i++) {
		if (fd_slots[i].fd < 0)
			continue;
		pfd[n] = {fd_slots[i].fd, POLLIN, 0};
		slot_of[n++] = i;
	}
	pthread_mutex_unlock(&apd_lock);

	int r = poll(pfd, n, poll_ms);

	pthread_mutex_lock(&apd_lock);
	for (int k = 0; r > 0 && k < n; k++) {
		if (!(pfd[k].revents & POLLIN))
			continue;
		core_fd_slot &s = fd_slots[slot_of[k]];
		// Freed or reused by an earlier callback of this pass.
		if (s.fd != pfd[k].fd || !s.func)
			continue;
		s.func(s.arg);
	}
	waitpid(-1, nullptr, WNOHANG);
	pthread_mutex_unlock(&apd_lock);
}

void core_loop()
{
	while (!core_stop_flag)
		core_loop_once(CORE_POLL_MS);
	if (apd_stop_signo && debug_level == 1)
		fprintf(stdout, "[DEBUG][signals_handle_exit]received signo %d, start to exit\n",
			static_cast<int>(apd_stop_signo));
}

void core_dump(ipc_ctx *ctx)
{
	ipc_printf(ctx, "running core info:\n");
	for (int i = 0; i < CORE_FD_SLOTS; i++) {
		const core_fd_slot &s = fd_slots[i];
		ipc_printf(ctx, "%d:fd=%d,func=%p,arg=%p\n", i, s.fd,
			   reinterpret_cast<void *>(s.func), s.arg);
	}
	for (int i = 0; i < CORE_TIMER_SLOTS; i++) {
		const core_timer_slot &t = timer_slots[i];
		ipc_printf(ctx, "%d:name=%s,tm=%llu,lasec=%llu,cnt=%llu,func=%p,arg=%p\n", i,
			   t.name, static_cast<unsigned long long>(t.tm),
			   static_cast<unsigned long long>(t.lasec),
			   static_cast<unsigned long long>(t.cnt),
			   reinterpret_cast<void *>(t.func), t.arg);
	}
}

int core_module_register(core_module_id id, core_module_init_fn init,
			 core_module_deinit_fn deinit)
{
	if (id < 0 || id >= CORE_MODULE_COUNT || !init)
		return APD_ERR_INVAL;
	modules[id].init = init;
	modules[id].deinit = deinit;
	return APD_OK;
}

bool core_module_present(core_module_id id)
{
	if (id == CORE_MODULE_CRB)
		return true;
	return id > 0 && id < CORE_MODULE_COUNT && modules[id].init;
}

int core_modules_init(const apd_cfg *cfg)
{
	fd_slots_free();
	timer_slots_clear();
	if (!modules[CORE_MODULE_CRB].init)
		modules[CORE_MODULE_CRB].init = crb_module_init;
	if (!modules[CORE_MODULE_CRB].deinit)
		modules[CORE_MODULE_CRB].deinit = crb_deinit;

	for (int i = 0; i < CORE_MODULE_COUNT; i++) {
		core_module &m = modules[i];
		if (!m.init)
			continue;
		int err = m.init(cfg);
		if (err) {
			APD_DEBUG("%s init failed %d", m.name, err);
			return err;
		}
		m.started = true;
	}
	return APD_OK;
}

void core_modules_deinit()
{
	for (int i = CORE_MODULE_COUNT - 1; i >= 0; i--) {
		core_module &m = modules[i];
		if (!m.started)
			continue;
		APD_DEBUG("%s deinit", m.name);
		if (m.deinit)
			m.deinit();
		m.started = false;
	}
	timer_slots_clear();
	fd_slots_free();
}
