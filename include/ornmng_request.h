// The request record between ornmng and its clients (kivorn): one 1080-byte
// record each way on the unix stream socket below, the argument text and the
// output in the client's System V shared-memory segment.
//
//   offset  size  field        client sends                   reply
//        0     4  code         CMD_* (0x800..0x808)           unchanged
//        4     4  result       0                              CMD_RES_* or a module's code
//        8     4  shm_id       the segment, above 0           unchanged
//       12     4  arg_len      text bytes with NUL, < 1024    unchanged
//       16     4  out_size     segment bytes for output       output + 1 after status/show
//       20     4  out_used     ignored                        output bytes, without NUL
//       24    32  reserved     zero                           zero
//       56  1024  module_name  NUL-terminated                 unchanged
//
// Integers are in host order: both ends run on the same machine.
#ifndef ORNMNG_REQUEST_H
#define ORNMNG_REQUEST_H

#include <cstddef>
#include <cstdint>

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

// Result codes every module shares; modules add their own above 14.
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

// Field offsets of the record.
namespace cmd_wire {
constexpr size_t CODE = 0, RESULT = 4, SHM_ID = 8, ARG_LEN = 12, OUT_SIZE = 16,
		 OUT_USED = 20, RESERVED = 24, MODULE_NAME = 56;
}
static_assert(cmd_wire::MODULE_NAME + CMD_ARG_NAME_SIZE == CMD_ARG_WIRE_SIZE,
	      "the module name ends the record");
static_assert(cmd_wire::RESERVED + 32 == cmd_wire::MODULE_NAME, "32 reserved bytes");

#endif
