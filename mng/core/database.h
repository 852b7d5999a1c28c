// Shared-memory database: one System V segment holding the modules' tables
// as named blocks (bump allocator, 16 slots, never moved).
#ifndef MNG_CORE_DATABASE_H
#define MNG_CORE_DATABASE_H

#include <cstdint>

struct module_config;
struct cmd_arg;

constexpr uint32_t DATABASE_SIZE_DEFAULT = 16384;
constexpr int DATABASE_SLOTS = 16;

// Block address (zeroed at start), or nullptr when it does not fit. Call
// from init only.
void *database_init_alloc(const char *name, uint32_t size);
// Forgets the first block of that name; its space is not reused.
void database_free(const char *name);

// Where the segment's id is recorded, so that the next start removes the
// segment of a daemon that died (the daemon: DATABASE_RECORD; by default,
// and with nullptr, no record is kept). Call before database_init.
#define DATABASE_RECORD "/tmp/.ornmng.shm"
void database_record_at(const char *path);

// Segment id, or -1 before it exists.
int database_shm_id();

int database_init(module_config *cfg);
void database_deinit(module_config *cfg);
int database_cmd(cmd_arg *arg);

#endif
