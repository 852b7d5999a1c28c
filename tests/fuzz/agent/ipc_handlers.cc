// The inspection socket's own operations (commands 1 to 23 as the agent
// registers them: LAN record, controller settings, task answer, reloads,
// switches, the virtual controller's commands and dumps) over requests of
// arbitrary bytes, several per input so settings carry into later dumps.
// Every reply is a whole 256-byte message whose text ends inside it; the
// controller's state stays one of its three, its strings terminated.
//
// Input: records of [length byte, 0 meaning 256][request bytes], at most 32.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "agent_state.h"
#include "runtime/ipc.h"

namespace {

[[noreturn]] void bad() { abort(); }

void drain(int fd)
{
	ipc_msg m;
	ssize_t r;
	while ((r = recv(fd, &m, sizeof m, MSG_DONTWAIT)) > 0) {
		if (r != ssize_t(sizeof m))
			bad();
		if (m.type == 0 && m.len == 0)
			continue;  // end of a dump
		if (m.len == 0 || m.len > IPC_MSG_TEXT || m.text[m.len - 1] != 0 ||
		    strlen(m.text) != size_t(m.len - 1))
			bad();
		for (size_t i = m.len; i < IPC_MSG_TEXT; ++i)
			if (m.text[i] != 0)
				bad();
	}
}

void check(const sac_ctx *c)
{
	if (c->sm < SAC_SM_DISCOVERY || c->sm > SAC_SM_RUN || !memchr(c->sacdm, 0, SAC_DM_LEN) ||
	    !memchr(c->sacvd, 0, SAC_VD_LEN))
		bad();
	size_t vd = strlen(c->sacvd);
	if (c->msg->vdlen != (vd ? vd + 1 : 0))
		bad();
	const vac_ctx *v = vac_get();
	if (v->ap_count > VAC_AP_MAX || v->ap_count < 0)
		bad();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static int fds[2] = {-1, -1};
	// The agent's end does not block: a reply the reader has no room for
	// is dropped, as for a client that stopped reading.
	if (fds[0] < 0 && socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0)
		return 0;
	fcntl(fds[0], F_SETFL, O_NONBLOCK);
	sac_ctx *c = fuzz_agent_reset();
	if (!c)
		return 0;
	static uint8_t buf[IPC_MSG_SIZE];
	size_t pos = 0;
	// Enough requests to set, use and dump every setting; more would only
	// repeat dumps.
	for (int k = 0; k < 32 && pos < size; ++k) {
		size_t n = data[pos++];
		if (n == 0)
			n = IPC_MSG_SIZE;
		if (n > size - pos)
			n = size - pos;
		if (n == 0)
			break;
		memset(buf, 0, sizeof buf);
		memcpy(buf, data + pos, n);
		pos += n;
		ipc_ctx ctx = {-1, fds[0], buf};
		ipc_handle_request(&ctx, n);
		drain(fds[1]);
		check(c);
	}
	return 0;
}
