// A request as the command server receives it: the 1080-byte record, then
// the bytes of the client's segment (argument text first), served by
// ornmng's own modules. The segment's bytes behind the argument text are
// the tape that the driver requests of the handler are answered from.
#include <cstdint>
#include <cstring>

#include "clisrv.h"
#include "cmd_arg.h"
#include "platform.h"

namespace {

constexpr size_t SEG_SIZE = 8192;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < CMD_ARG_WIRE_SIZE)
		return 0;
	if (fuzz_modules_start() != 0)
		__builtin_trap();	// an empty tape starts every module
	cmd_arg arg;
	cmd_arg_decode(data, &arg);
	static char seg[SEG_SIZE];
	size_t given = size - CMD_ARG_WIRE_SIZE < SEG_SIZE ? size - CMD_ARG_WIRE_SIZE : SEG_SIZE;
	std::memset(seg, 0, sizeof(seg));
	std::memcpy(seg, data + CMD_ARG_WIRE_SIZE, given);
	size_t text = arg.arg_len > 0 && size_t(arg.arg_len) < given ? size_t(arg.arg_len) : given;
	fuzz_tape_set(data + CMD_ARG_WIRE_SIZE + text, given - text);

	bool taken = arg.arg_len < int32_t(CMD_ARG_TEXT_MAX) && arg.shm_id > 0 && given;
	clisrv_process(&arg, given ? seg : nullptr, given ? SEG_SIZE : 0);
	// output stays inside the segment and ends with its NUL
	if (arg.out_used >= SEG_SIZE || (taken && seg[arg.out_used] != '\0'))
		__builtin_trap();
	uint8_t reply[CMD_ARG_WIRE_SIZE];
	cmd_arg_encode(&arg, reply);
	fuzz_modules_stop();
	return 0;
}
