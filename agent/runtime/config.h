// Start-up settings of ornapd, the error codes its functions return, and the
// gates of its debug output and system log.
#pragma once

#include <cstdint>
#include <cstdio>

// Filled from the command line; every field 0 until its option is given.
struct apd_cfg {
	uint8_t mem_mode;  // -m
	uint8_t vac_on;    // -v
	uint16_t hb;       // -h, heartbeat period in seconds
	uint16_t port;     // -p, UDP port of the SAC
	uint16_t tmcnt;    // -t, heartbeats without a word from the SAC
};

// 1: debug lines of every module but the virtual controller; 2: only the
// virtual controller's; anything else stored as 0. perror reports whenever
// it is not 0.
extern int debug_level;

enum apd_err : int {
	APD_OK = 0,
	APD_ERR_OPEN = 2,       // file or device cannot be opened
	APD_ERR_INVAL = 3,      // invalid argument
	APD_ERR_FULL = 5,       // table full
	APD_ERR_NOMEM = 6,      // out of memory
	APD_ERR_BUF = 8,        // bad buffer
	APD_ERR_RUN = 11,       // cannot open or run
	APD_ERR_SOCKET = 12,    // socket cannot be created
	APD_ERR_BIND = 13,      // bind failed
	APD_ERR_UCI = 14,
	APD_ERR_UCI2 = 15,
	APD_ERR_DEVICE = 19,    // device request failed
	APD_ERR_IPC = 24,       // inspection socket
	APD_ERR_VAC = 25,       // virtual controller start
	APD_ERR_CRB_ATTR = 27,  // settings attribute refused
	APD_ERR_NOTFOUND = 28,  // nothing found
};

// Debug lines: "[DEBUG][<function>]<text>\n" on standard output. The text
// passed is the message without prefix and final newline. Inside a lambda
// __func__ is "operator()": APD_DEBUG_IN takes the reporting function's name.
#define APD_DEBUG_IN(func, fmt, ...)                                          \
	do {                                                                  \
		if (debug_level == 1)                                         \
			fprintf(stdout, "[DEBUG][%s]" fmt "\n",               \
				func __VA_OPT__(, ) __VA_ARGS__);             \
	} while (0)
#define APD_DEBUG(fmt, ...) APD_DEBUG_IN(__func__, fmt __VA_OPT__(, ) __VA_ARGS__)

// The virtual controller's debug lines (open with -d 2 only).
#define VAC_DEBUG(fmt, ...)                                                   \
	do {                                                                  \
		if (debug_level == 2)                                         \
			fprintf(stdout, "[DEBUG][%s]" fmt "\n",               \
				__func__ __VA_OPT__(, ) __VA_ARGS__);         \
	} while (0)

// A failed system call, reported with perror(tag) whenever -d is not 0.
#define APD_PERROR(tag)                                                       \
	do {                                                                  \
		if (debug_level != 0)                                         \
			perror(tag);                                          \
	} while (0)

// Every key, password and verification string that a dump, a debug line or
// the log shows is shown as this, or as nothing when it is empty, so
// neither the secret nor its length shows.
constexpr const char APD_SECRET_MASK[] = "********";
inline const char *apd_secret_shown(const char *secret)
{
	return secret && secret[0] ? APD_SECRET_MASK : "";
}

// System log levels; apd_log maps them to LOG_CRIT, LOG_WARNING,
// LOG_NOTICE and LOG_INFO and drops any other level.
enum apd_log_level : int {
	APD_LOG_CRIT = 0,
	APD_LOG_WARNING = 1,
	APD_LOG_NOTICE = 2,
	APD_LOG_INFO = 3,
};

// Opens the system log: ident "ornapd", LOG_PID | LOG_NDELAY, LOG_DAEMON.
void apd_log_open();
void apd_log_close();
void apd_log(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
