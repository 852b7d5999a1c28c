// One transmission pass over the data-frame table with stand-in encoders,
// sent to a SAC and a cloud on loopback addresses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "runtime/ossock.h"
#include "sac/client.h"
#include "tests_common.h"

namespace {

int sta_calls;

int fake_ap(sac_msg *, uint8_t *out, uint32_t, uint32_t *len)
{
	std::vector<uint8_t> p = ap_payload({{"orn-2g", "secret12"}});
	memcpy(out, p.data(), p.size());
	*len = uint32_t(p.size());
	return SAC_ENC_LAST;
}

int fake_sta(sac_msg *, uint8_t *out, uint32_t, uint32_t *len)
{
	out[0] = uint8_t(++sta_calls);
	*len = 1;
	return sta_calls < 3 ? SAC_ENC_MORE : SAC_ENC_LAST;
}

int fake_too_long(sac_msg *, uint8_t *, uint32_t, uint32_t *len)
{
	*len = SAC_PAYLOAD_MAX + 1;
	return SAC_ENC_LAST;
}

int fake_none(sac_msg *, uint8_t *, uint32_t, uint32_t *) { return SAC_ENC_NONE; }

int bound_socket(const char *ip, uint16_t *port)
{
	int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
	sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_port = htons(*port);
	a.sin_addr.s_addr = inet_addr(ip);
	if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
		close(s);
		return -1;
	}
	socklen_t l = sizeof a;
	getsockname(s, reinterpret_cast<sockaddr *>(&a), &l);
	*port = ntohs(a.sin_port);
	return s;
}

std::vector<std::vector<uint8_t>> drain(int s)
{
	std::vector<std::vector<uint8_t>> out;
	uint8_t b[2048];
	ssize_t n;
	while ((n = recv(s, b, sizeof b, 0)) > 0)
		out.emplace_back(b, b + n);
	return out;
}

class SacTxPass : public ::testing::Test {
protected:
	void SetUp() override
	{
		memcpy(saved, sac_dfrm_txops, sizeof saved);
		for (sac_dfrm_txop &e : sac_dfrm_txops) {
			e.cnt = e.failcnt = e.bytes = 0;
			e.func = fake_none;
		}
		sac_dfrm_txops[0].func = sac_msg_encode_cloud;
		sac_dfrm_txops[1].func = fake_ap;
		sac_dfrm_txops[2].func = fake_sta;
		sac_dfrm_txops[3].func = apd_sac_msg_encode_taskinfo;
		sac_dfrm_txops[4].func = fake_too_long;
		sta_calls = 0;

		uint16_t port = 0;
		sac_rx = bound_socket("127.0.0.1", &port);
		ASSERT_GE(sac_rx, 0);
		cloud_rx = bound_socket("127.0.0.2", &port);
		ASSERT_GE(cloud_rx, 0);
		memset(&msg, 0, sizeof msg);
		memcpy(msg.mac, "\x02\x01\x01\x01\x01\x01", 6);
		memcpy(msg.lanmac, "\x02\x02\x02\x02\x02\x02", 6);
		msg.cloudfreq = 1;
		memset(&ctx, 0, sizeof ctx);
		ctx.msg = &msg;
		ctx.tbuf = tbuf;
		ctx.port = port;
		ctx.sm = SAC_SM_RUN;
		ctx.sacip = inet_addr("127.0.0.1");
		ctx.cloudip = inet_addr("127.0.0.2");
		ctx.udpsock = os_socket_udp_init();
		ASSERT_GE(ctx.udpsock, 0);
	}
	void TearDown() override
	{
		memcpy(sac_dfrm_txops, saved, sizeof saved);
		close(sac_rx);
		close(cloud_rx);
		close(ctx.udpsock);
	}
	sac_dfrm_txop saved[SAC_DFRM_COUNT];
	int sac_rx = -1, cloud_rx = -1;
	uint8_t tbuf[SAC_BUF_LEN];
	sac_msg msg;
	sac_ctx ctx;
};

TEST_F(SacTxPass, FramesCountersAndCloudGate)
{
	msg.cloudhb = 1;
	msg.clouddata = 1;
	msg.cloudevnt = 0x01;  // the cloud asked for the access point report
	const uint8_t req[4] = {0, 1, 0, 2};
	sac_msg_set_task_resp(&msg, req, "done");
	sac_call_data_txfunc(&ctx);

	auto sac = drain(sac_rx);
	auto cloud = drain(cloud_rx);
	// SAC: ap, sta x3, task; never the cloud heartbeat.
	ASSERT_EQ(5u, sac.size());
	std::vector<int> types;
	for (auto &f : sac)
		types.push_back(f[16]);
	EXPECT_EQ((std::vector<int>{2, 3, 3, 3, 5}), types);
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(i + 1, sac[1 + i][24]);
	EXPECT_EQ(0, memcmp(sac[0].data() + 18, msg.lanmac, 6));
	std::vector<uint8_t> clear = ap_payload({{"orn-2g", "secret12"}});
	EXPECT_EQ(clear, std::vector<uint8_t>(sac[0].begin() + 24, sac[0].end()));

	// Cloud: the ap report once with the key starred and the identity MAC,
	// and the task answer (always open); no heartbeat while a request waits.
	ASSERT_EQ(2u, cloud.size());
	EXPECT_EQ(2, cloud[0][16]);
	EXPECT_EQ(0, memcmp(cloud[0].data() + 18, msg.mac, 6));
	EXPECT_EQ(ap_payload({{"orn-2g", "********"}}),
		  std::vector<uint8_t>(cloud[0].begin() + 24, cloud[0].end()));
	EXPECT_EQ(5, cloud[1][16]);
	EXPECT_EQ(0, msg.cloudevnt);

	EXPECT_EQ(1u, sac_dfrm_txops[1].cnt);
	EXPECT_EQ(3u, sac_dfrm_txops[2].cnt);
	EXPECT_EQ(3u, sac_dfrm_txops[2].bytes);
	EXPECT_EQ(1u, sac_dfrm_txops[3].cnt);
	EXPECT_EQ(0, msg.taskNR);
	EXPECT_EQ(1u, sac_dfrm_txops[4].failcnt);  // over-long payload never sent
	EXPECT_EQ(0u, sac_dfrm_txops[4].cnt);
	EXPECT_EQ(5u, ctx.scnt);
	EXPECT_EQ(2u, ctx.cloud_scnt);
}

TEST_F(SacTxPass, CloudHeartbeatOnlyOnItsTurn)
{
	sac_dfrm_txops[1].func = fake_none;
	sac_dfrm_txops[2].func = fake_none;
	for (uint16_t hb : {1, 2}) {
		msg.cloudhb = hb;
		msg.clouddata = 2;
		sac_call_data_txfunc(&ctx);
		auto cloud = drain(cloud_rx);
		EXPECT_EQ(hb == 1 ? 1u : 0u, cloud.size()) << hb;
		if (!cloud.empty()) {
			EXPECT_EQ(24u, cloud[0].size());
			EXPECT_EQ(1, cloud[0][16]);
		}
		EXPECT_TRUE(drain(sac_rx).empty());
	}
}

TEST_F(SacTxPass, RequestsThatCannotBeServedAreDoneWhenDue)
{
	sac_dfrm_txops[1].func = fake_none;  // no access point report either
	sac_dfrm_txops[2].func = fake_none;
	struct {
		uint16_t clouddata, evnt, left;
	} cases[] = {
		{2, 0x13, 0x13},    // not their turn: kept
		{1, 0x13, 0x00},    // ap, sta, sdwacl: nothing to send, done
		{1, 0x0128, 0x00},  // bits that name no report, and the SD-WAN interfaces' one
	};
	for (const auto &c : cases) {
		msg.cloudhb = 2;
		msg.clouddata = c.clouddata;
		msg.cloudevnt = c.evnt;
		sac_call_data_txfunc(&ctx);
		EXPECT_EQ(c.left, msg.cloudevnt) << c.evnt;
		drain(cloud_rx);
		drain(sac_rx);
	}
	// Without a cloud address nothing is due.
	ctx.cloudip = 0;
	msg.clouddata = 1;
	msg.cloudevnt = 0x13;
	sac_call_data_txfunc(&ctx);
	EXPECT_EQ(0x13, msg.cloudevnt);
}

TEST_F(SacTxPass, NotRunSendsNothingToTheSac)
{
	ctx.sm = SAC_SM_DISCOVERY;
	ctx.cloudip = 0;
	const uint8_t req[4] = {0, 1, 0, 2};
	sac_msg_set_task_resp(&msg, req, "kept");
	sac_call_data_txfunc(&ctx);
	EXPECT_TRUE(drain(sac_rx).empty());
	EXPECT_EQ(1, msg.taskNR);  // the answer waits for a send that succeeds
	EXPECT_EQ(1u, sac_dfrm_txops[3].failcnt);
}

}  // namespace
