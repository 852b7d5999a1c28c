// kivorn's reading of ornmng's reply: the 1080-byte record, then the bytes
// of the segment as the daemon (or anything else attached to it) left them.
#include <cstdint>
#include <cstring>

#include "client.h"
#include "ornmng_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < CMD_ARG_WIRE_SIZE)
		return 0;
	// the segment as its own allocation, so a read past it is seen
	size_t seg_size = size - CMD_ARG_WIRE_SIZE;
	char *seg = new char[seg_size ? seg_size : 1];
	std::memcpy(seg, data + CMD_ARG_WIRE_SIZE, seg_size);
	kivorn_reply reply;
	if (kivorn_read_reply(data, seg, seg_size, &reply) != 0 || reply.out.size() > seg_size ||
	    reply.out.find('\0') != std::string::npos)
		__builtin_trap();
	delete[] seg;
	return 0;
}
