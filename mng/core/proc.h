// Process loop of ornmng: poll over 4 descriptor slots (1 s timeout), 4
// named 1-second-resolution timers, reaping of children.
#ifndef MNG_CORE_PROC_H
#define MNG_CORE_PROC_H

#include <cstdint>

struct cmd_arg;

using proc_cb = void (*)(void *arg);

constexpr int PROC_FD_SLOTS = 4;
constexpr int PROC_TIMER_SLOTS = 4;
constexpr int PROC_TIMER_NAME_SIZE = 8;	// 1..7 characters and NUL

struct proc_fd {
	int fd;			// -1 = free
	proc_cb cb;
	void *arg;
};

struct proc_timer {
	char name[PROC_TIMER_NAME_SIZE];	// empty = free
	uint64_t period;	// seconds
	uint64_t last;		// time() of the last run or of registration
	uint64_t count;
	proc_cb cb;
	void *arg;
};

enum : int {
	PROC_ERR_TAKEN = -3,	// a timer of this name is registered
	PROC_ERR_FULL = -4,	// all four slots are used
};

int proc_init();
// 0; -1 bad fd or cb; PROC_ERR_FULL.
int proc_poll_add(int fd, proc_cb cb, void *arg);
void proc_poll_del(int fd);
// 0; -1 bad name/period/cb; PROC_ERR_TAKEN; PROC_ERR_FULL. First run
// comes period seconds after registration.
int proc_timer_add(const char *name, uint64_t period, proc_cb cb, void *arg);
void proc_timer_del(const char *name);
// Async-signal-safe: only sets flags. signo 0 = plain stop.
void proc_stop(int signo = 0);
bool proc_stopped();
void proc_loop();
// Reports (does not close) slots still in use.
void proc_deinit();
int proc_cmd(cmd_arg *arg);

// One pass of the loop with a given clock and poll timeout (tests).
void proc_pass(uint64_t now, int timeout_ms);
const proc_fd *proc_fd_slots();
const proc_timer *proc_timer_slots();

#endif
