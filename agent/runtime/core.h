// The event core of ornapd: four descriptor slots, four named timers, one
// poll a second on the core thread; the module start/stop order; the
// writers of inspection output; the lock that serialises the core thread's
// callbacks with the inspection requests.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "runtime/config.h"
#include "runtime/ipc_msg.h"

constexpr int CORE_FD_SLOTS = 4;
constexpr int CORE_TIMER_SLOTS = 4;
constexpr int CORE_POLL_MS = 1000;

using core_func = void (*)(void *arg);

// One descriptor slot; fd -1 marks a free slot.
struct core_fd_slot {
	int32_t fd;
	core_func func;
	void *arg;
};

// One timer slot; an empty name marks a free slot, tm 0 never runs.
struct core_timer_slot {
	char name[8];
	uint64_t tm;     // period, seconds
	uint64_t lasec;  // wall-clock second of the last run (or registration)
	uint64_t cnt;    // runs so far
	core_func func;
	void *arg;
};

// 0; 3 when fd < 0 or func is null; 5 when all four slots are used.
int core_fd_add(int fd, core_func func, void *arg);
// Frees the first slot holding fd; nothing when none does.
void core_fd_del(int fd);
// 0; 3 when tm is 0, func is null or name is longer than 7; 5 when full.
// The first run comes tm seconds after registration.
int core_timer_add(const char *name, uint64_t tm, core_func func, void *arg);
// Clears every slot with that name.
void core_timer_del(const char *name);

// Sets the stop flag; safe in a signal handler.
void core_stop();
bool core_stopping();
// Body of the core thread: passes until the stop flag is set.
void core_loop();
// One pass of the loop (timers, one poll of at most poll_ms, reaping).
void core_loop_once(int poll_ms);

// Read-only views of the slot tables (tests, dumps).
const core_fd_slot *core_fd_slots();
const core_timer_slot *core_timer_slots();

// Inspection context: the listening socket, the connection being served and
// the one 256-byte buffer that holds the request and every reply.
struct ipc_ctx {
	int listen_fd;
	int conn_fd;
	uint8_t *buf;
};

// One inspection message of type 1 (ipc_printf) or `type` on ctx->conn_fd:
// text formatted into the cleared buffer, length = text + NUL, all 256 bytes
// sent. Nothing when ctx is null or no client is connected. A line must fit
// 251 characters; longer text is cut.
void ipc_printf(ipc_ctx *ctx, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void ipc_printf_type(ipc_ctx *ctx, uint16_t type, const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));

void core_dump(ipc_ctx *ctx);

// The lock held around every core-thread callback (descriptor and timer
// callbacks) and every inspection request. Module code called from either
// already runs under it and must not take it again.
extern pthread_mutex_t apd_lock;

struct apd_lock_guard {
	apd_lock_guard() { pthread_mutex_lock(&apd_lock); }
	~apd_lock_guard() { pthread_mutex_unlock(&apd_lock); }
	apd_lock_guard(const apd_lock_guard &) = delete;
	apd_lock_guard &operator=(const apd_lock_guard &) = delete;
};

// Modules started by core_modules_init in this order; each folder of the
// agent that is built registers its own with CORE_MODULE. The settings store
// is always there.
enum core_module_id : int {
	CORE_MODULE_CRB = 0,  // settings store, "crb init failed %d"
	CORE_MODULE_SAC = 1,  // controller client, "sac init failed %d"
	CORE_MODULE_CM = 2,   // cloud reporter, "cm init failed %d"
	CORE_MODULE_VAC = 3,  // virtual controller, "vac init failed %d"
	CORE_MODULE_COUNT = 4,
};

using core_module_init_fn = int (*)(const apd_cfg *cfg);
using core_module_deinit_fn = void (*)();

// 0, or 3 for an unknown id or a null init. A later registration replaces
// an earlier one.
int core_module_register(core_module_id id, core_module_init_fn init,
			 core_module_deinit_fn deinit);
bool core_module_present(core_module_id id);

// Frees all slots, then starts crb, SAC client, cloud reporter, virtual
// controller, stopping at the first failure (which it returns).
int core_modules_init(const apd_cfg *cfg);
// Stops them in reverse order, then frees all slots.
void core_modules_deinit();

struct core_module_registrar {
	core_module_registrar(core_module_id id, core_module_init_fn init,
			      core_module_deinit_fn deinit)
	{
		core_module_register(id, init, deinit);
	}
};

#define CORE_CAT2(a, b) a##b
#define CORE_CAT(a, b) CORE_CAT2(a, b)

// At file scope in the module's own file, e.g.
//   static int vac_module_init(const apd_cfg *cfg) { return apd_vac_init(cfg->vac_on); }
//   CORE_MODULE(CORE_MODULE_VAC, vac_module_init, apd_vac_deinit);
#define CORE_MODULE(id, init, deinit)                                         \
	static const core_module_registrar CORE_CAT(core_module_reg_, __LINE__){ \
		id, init, deinit}
