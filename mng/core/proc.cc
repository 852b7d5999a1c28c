// The one loop of ornmng: timers, poll over the registered descriptors,
// reaping of finished children; and module "proc".
#include "proc.h"

#include <poll.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <ctime>

#include "cmd_arg.h"
#include "debug.h"
#include "module.h"

namespace {

proc_fd fd_slots[PROC_FD_SLOTS];
proc_timer timer_slots[PROC_TIMER_SLOTS];
volatile sig_atomic_t stop_flag;
volatile sig_atomic_t stop_signo;

bool timer_name_ok(const char *name)
{
	return name && name[0] && strnlen(name, PROC_TIMER_NAME_SIZE) < PROC_TIMER_NAME_SIZE;
}

} // namespace

int proc_init()
{
	for (auto &s : fd_slots)
		s = {-1, nullptr, nullptr};
	std::memset(timer_slots, 0, sizeof(timer_slots));
	return 0;
}

int proc_poll_add(int fd, proc_cb cb, void *arg)
{
	if (fd < 0 || !cb)
		return -1;
	for (auto &s : fd_slots) {
		if (s.fd < 0) {
			s = {fd, cb, arg};
			return 0;
		}
	}
	return PROC_ERR_FULL;
}

void proc_poll_del(int fd)
{
	if (fd < 0)
		return;
	for (auto &s : fd_slots)
		if (s.fd == fd)
			s = {-1, nullptr, nullptr};
}

int proc_timer_add(const char *name, uint64_t period, proc_cb cb, void *arg)
{
	if (!timer_name_ok(name) || !period || !cb)
		return -1;
	for (auto &t : timer_slots)
		if (t.name[0] && !std::strcmp(t.name, name))
			return PROC_ERR_TAKEN;
	for (auto &t : timer_slots) {
		if (t.name[0])
			continue;
		std::strcpy(t.name, name);
		t.period = period;
		t.last = uint64_t(time(nullptr));
		t.count = 0;
		t.cb = cb;
		t.arg = arg;
		return 0;
	}
	return PROC_ERR_FULL;
}

void proc_timer_del(const char *name)
{
	if (!timer_name_ok(name))
		return;
	for (auto &t : timer_slots)
		if (t.name[0] && !std::strcmp(t.name, name))
			t = {};
}

void proc_stop(int signo)
{
	if (signo)
		stop_signo = signo;
	stop_flag = 1;
}

bool proc_stopped()
{
	return stop_flag != 0;
}

void proc_pass(uint64_t now, int timeout_ms)
{
	for (auto &t : timer_slots) {
		if (!t.period || now < t.last + t.period)
			continue;
		t.last = now;
		t.cb(t.arg);
		t.count++;
	}
	struct pollfd pfd[PROC_FD_SLOTS];
	int slot_of[PROC_FD_SLOTS];
	int n = 0;
	for (int i = 0; i < PROC_FD_SLOTS; i++) {
		if (fd_slots[i].fd < 0)
			continue;
		pfd[n] = {fd_slots[i].fd, POLLIN, 0};
		slot_of[n++] = i;
	}
	if (poll(pfd, nfds_t(n), timeout_ms) > 0) {
		for (int j = 0; j < n; j++) {
			proc_fd &s = fd_slots[slot_of[j]];
			// an earlier callback of this pass may have freed the slot
			if ((pfd[j].revents & POLLIN) && s.fd == pfd[j].fd && s.cb)
				s.cb(s.arg);
		}
	}
	waitpid(-1, nullptr, WNOHANG);
}

void proc_loop()
{
	while (!stop_flag)
		proc_pass(uint64_t(time(nullptr)), 1000);
	if (stop_signo)
		MNG_LOG(DBG_INFO, "received signo %d, start to exit", int(stop_signo));
}

void proc_deinit()
{
	for (auto &t : timer_slots)
		if (t.name[0])
			MNG_LOG(DBG_ERR, "timer %s not deinited", t.name);
	for (auto &s : fd_slots)
		if (s.fd >= 0)
			MNG_LOG(DBG_ERR, "fd %d not deinited", s.fd);
}

const proc_fd *proc_fd_slots()
{
	return fd_slots;
}

const proc_timer *proc_timer_slots()
{
	return timer_slots;
}

int proc_cmd(cmd_arg *arg)
{
	if (arg->code != CMD_SHOW)
		return 0;
	cmd_arg_printf(arg, "socks:\n");
	for (auto &s : fd_slots)
		cmd_arg_printf(arg, "\t%d\t\t%p\t\t%p\n", s.fd, reinterpret_cast<void *>(s.cb), s.arg);
	cmd_arg_printf(arg, "\ntimers:\n");
	for (auto &t : timer_slots)
		cmd_arg_printf(arg, "\t%s\t\t%llu\t\t%llu\t\t%llu\t\t%p\t\t%p\n", t.name,
			       (unsigned long long)t.period, (unsigned long long)t.last,
			       (unsigned long long)t.count, reinterpret_cast<void *>(t.cb), t.arg);
	return 0;
}

module_entry proc_module = {MODULE_ID_PROC, -1, 0, "proc", nullptr, nullptr, proc_cmd,
			    nullptr, nullptr};
