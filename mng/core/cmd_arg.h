// The request record of the command socket and the toolkit every module
// handler uses to read its arguments and write its output.
#ifndef MNG_CORE_CMD_ARG_H
#define MNG_CORE_CMD_ARG_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#define CLISRV_SOCK_PATH "/tmp/.ornmng.sock"

// Command codes.
enum : uint32_t {
	CMD_FIRST = 0x800,
	CMD_STATUS = 0x802,	// persisted modules: return the changed flag
	CMD_SHOW = 0x803,	// write state or tables
	CMD_SET = 0x804,	// apply key=value arguments
	CMD_SAVE = 0x806,	// write replayable "<module> set k=v" lines
	CMD_HELP = 0x808,
	CMD_LAST = 0x808,
};

// Result codes.
enum : uint32_t {
	CMD_RES_OK = 0,
	CMD_RES_BAD = 1,	// malformed request, unknown operation, bad value
	CMD_RES_NO_MODULE = 2,
	CMD_RES_FAILED = 7,	// the handler returned non-zero
	CMD_RES_RECV = 8,	// request not received (no reply)
	CMD_RES_SHM = 9,	// segment cannot be attached
	CMD_RES_NO_HANDLER = 10,
	CMD_RES_RANGE = 14,	// radio or BSS index out of range
};

constexpr size_t CMD_ARG_WIRE_SIZE = 1080;
constexpr size_t CMD_ARG_TEXT_MAX = 1024;	// arg_len must be below this
constexpr size_t CMD_ARG_NAME_SIZE = 1024;

constexpr uint32_t CMD_OUT_STREAM = 0x1;	// out_flags: write to out_stream

// The record as handlers see it.
struct cmd_arg {
	uint32_t code;
	uint32_t result;
	int32_t shm_id;
	int32_t arg_len;
	uint32_t out_size;	// bytes of out_buf available
	uint32_t out_used;	// bytes written, without the NUL
	uint32_t out_flags;
	FILE *out_stream;
	char *arg_text;		// writable; cmd_arg_next cuts it in place
	char *out_buf;
	char module_name[CMD_ARG_NAME_SIZE];
};

// Wire form, 1080 bytes in host order.
namespace cmd_wire {
constexpr size_t CODE = 0, RESULT = 4, SHM_ID = 8, ARG_LEN = 12, OUT_SIZE = 16,
		 OUT_USED = 20, RESERVED = 24, MODULE_NAME = 56;
}
// Reads a received record; module_name always ends within its 1024 bytes.
void cmd_arg_decode(const uint8_t *wire, cmd_arg *arg);
// Writes the reply; the reserved bytes are zero.
void cmd_arg_encode(const cmd_arg *arg, uint8_t *wire);

// Next key of the argument text, or nullptr at the end. *value gets its
// value, *next the position to continue from (pass it back as text). A
// value in double quotes may hold spaces, and \" and \\ for " and \.
//   char *p = arg->arg_text, *v; while (char *k = cmd_arg_next(p, &v, &p)) ...
char *cmd_arg_next(char *text, char **value, char **next);

// Appends to the output; long output is cut, the buffer stays terminated.
int cmd_arg_printf(cmd_arg *arg, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void cmd_arg_set_result(cmd_arg *arg, uint32_t code);
// The text in double quotes, with " and \ escaped: a value that the
// argument grammar reads back unchanged.
void cmd_arg_print_quoted(cmd_arg *arg, const char *text);
// "key=", or "key" alone when it ends with a space.
void cmd_arg_print_key(cmd_arg *arg, const char *key);
// aa-bb-cc-dd-ee-ff; newline unless key is null or begins with a space.
void cmd_arg_print_mac(cmd_arg *arg, const char *key, const uint8_t *mac);
// ip in host order as a.b.c.d; same newline rule.
void cmd_arg_print_ip(cmd_arg *arg, const char *key, uint32_t ip);

// How a secret is printed: exactly this, whatever it holds (an empty one
// stays empty), so neither its characters nor its length show.
#define CMD_ARG_MASK "********"
// CMD_ARG_MASK, or "" for an empty or missing secret.
const char *cmd_arg_secret_shown(const char *secret);
// Copies an argument text for logging with every value that a handler
// reads for key, pass, password or WPAPSK (quotes included) replaced by
// CMD_ARG_MASK. The copy's length.
size_t cmd_arg_mask_secrets(const char *text, char *out, size_t size);
// The same for one driver command "key=value", whose value runs to the end
// of the text (spaces included).
size_t cmd_arg_mask_command(const char *text, char *out, size_t size);

// Dispatches the record to the module it names; outcome in arg->result.
void cmd_arg_exec(cmd_arg *arg);

#endif
