// ornapctl's reading of ornapd's reply messages: a stream of 256-byte
// messages whose text is printed within its field, whatever the length
// field says, up to the end marker.
#include <cstdint>
#include <cstring>

#include "reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	for (size_t off = 0; off + sizeof(ipc_msg) <= size; off += sizeof(ipc_msg)) {
		// each message in its own allocation, so a read past it is seen
		auto *m = new ipc_msg;
		std::memcpy(m, data + off, sizeof(*m));
		const char *text = nullptr;
		size_t n = 0;
		bool end = ornapctl_reply_text(*m, &text, &n);
		if (!end && (text != m->text || n > IPC_MSG_TEXT - 1 || std::memchr(text, 0, n)))
			__builtin_trap();
		delete m;
		if (end)
			break;
	}
	return 0;
}
