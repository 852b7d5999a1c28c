// The SAC client's receive path after the socket read: the sender and port
// checks, the header, and what each message may change in each state. Over
// any datagrams from any of the senders that matter, these must hold:
// - a datagram from another port, or in RUN from a sender that is neither
//   the SAC nor (with the cloud switch on) the cloud, changes nothing;
// - the SAC's address changes only to the sender of a discovery response
//   (in DISCOVERY, at a unicast address that is not the agent's own) or of
//   a hello adopted without a verification string;
// - with a verification string, RUN is entered only from JOIN, by the SAC
//   the join went to.
//
// Input: [state 1..3][flags: 1 cloud switch, 2 verification string "abc",
// 4 a SAC address known, 8 a cloud address known], then records of
// [sender: 0 SAC, 1 cloud, 2 another host, 3 the agent itself, 4 address
// 0; +8 from another port][length, 2 bytes BE][datagram].
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../agent/agent_state.h"
#include "sac/wire.h"

namespace {

constexpr uint32_t SAC_IP = 0x0201a8c0;    // 192.168.1.2
constexpr uint32_t CLOUD_IP = 0x0300000a;  // 10.0.0.3
constexpr uint32_t OTHER_IP = 0x0701a8c0;  // 192.168.1.7

[[noreturn]] void bad() { abort(); }

struct seen {
	uint16_t sm;
	uint32_t sacip;
	uint16_t cloudevnt, cloudfreq;
	uint8_t taskNR;
	uint32_t cfg;
};

seen look(const sac_ctx *c)
{
	return {c->sm, c->sacip, c->msg->cloudevnt, c->msg->cloudfreq, c->msg->taskNR,
		c->msg->cfg};
}

bool same(const seen &a, const seen &b)
{
	return a.sm == b.sm && a.sacip == b.sacip && a.cloudevnt == b.cloudevnt &&
	       a.cloudfreq == b.cloudfreq && a.taskNR == b.taskNR && a.cfg == b.cfg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	sac_ctx *c = fuzz_agent_reset();
	if (!c)
		return 0;
	c->sm = uint16_t(data[0] % 3 + 1);
	uint8_t flags = data[1];
	c->cloudsw = flags & 1;
	if (flags & 2) {
		strcpy(c->sacvd, "abc");
		c->msg->vdlen = 4;
	}
	if (flags & 4)
		c->sacip = SAC_IP;
	if (flags & 8)
		c->cloudip = CLOUD_IP;

	size_t pos = 2;
	while (pos + 3 <= size) {
		uint8_t who = data[pos];
		size_t n = size_t(data[pos + 1]) << 8 | data[pos + 2];
		pos += 3;
		if (n > size - pos)
			n = size - pos;
		if (n > SAC_BUF_LEN)
			n = SAC_BUF_LEN;
		static const uint32_t senders[] = {SAC_IP, CLOUD_IP, OTHER_IP, FUZZ_LOCAL_IP, 0};
		uint32_t src = senders[(who & 7) % 5];
		if ((who & 7) == 0 && c->sacip)
			src = c->sacip;
		uint16_t sport = (who & 8) ? 5248 : c->port;
		memset(c->rbuf, 0, SAC_BUF_LEN);
		memcpy(c->rbuf, data + pos, n);
		pos += n;

		uint8_t type = n >= SAC_HDR_LEN ? c->rbuf[16] : 0;
		seen before = look(c);
		bool from_sac = src == c->sacip;
		bool from_cloud = c->cloudip != 0 && src == c->cloudip;
		sac_handle_datagram(c, ssize_t(n), src, sport);
		seen after = look(c);

		if (sport != c->port || n == 0 ||
		    (before.sm == SAC_SM_RUN && !from_sac && !(c->cloudsw && from_cloud))) {
			if (!same(before, after))
				bad();
			continue;
		}
		if (after.sm < SAC_SM_DISCOVERY || after.sm > SAC_SM_RUN)
			bad();
		if (after.sacip != before.sacip &&
		    (after.sacip != src || (type == SAC_MSG_DISC_RESP && src == FUZZ_LOCAL_IP)))
			bad();
		if (c->sacvd[0] && after.sm == SAC_SM_RUN && before.sm != SAC_SM_RUN &&
		    (before.sm != SAC_SM_JOIN || !from_sac))
			bad();
	}
	return 0;
}
