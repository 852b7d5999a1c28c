// Configuration rollback: a task that changes configuration is preceded by
// a snapshot of what it can change; unless a datagram from the controller
// comes within the grace period after it, the snapshot is put back and
// replayed. The snapshot and its deadline live on disk, so a restart or a
// crash inside the grace period finishes the decision at the next start.
#pragma once

#include <cstdint>

struct sac_ctx;

// At the client's start: the grace period from /etc/config/orn, the pending
// change on disk (rolled back at once when its deadline has passed).
void sac_rollback_init(const sac_ctx *ctx);
void sac_rollback_deinit();

// Around a task: begin takes the snapshot when the command line changes
// configuration (true: end must follow), end starts the grace period.
bool sac_rollback_task_begin(const char *cmd, uint16_t taskid);
void sac_rollback_task_end(uint16_t taskid);

// A datagram from the controller: confirms a pending change once a
// heartbeat has gone out since it with no older datagram left unread.
void sac_rollback_heard();

// Every heartbeat, before the controller watch: rolls back a change whose
// grace period is over and then lets this heartbeat count the controller
// as lost, so discovery starts as after any loss.
void sac_rollback_heartbeat(sac_ctx *ctx);

// Grace period used when /etc/config/orn sets none: twice the controller
// timeout, at least 60 s and at most a day.
uint32_t sac_rollback_default_grace(uint16_t hbprd, uint16_t to);
