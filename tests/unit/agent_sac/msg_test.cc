// Task requests: well-formedness, the magic, the shell's answer, and the
// masking of secrets in the log line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/crb.h"
#include "sac/msg.h"
#include "sac/task.h"

namespace {

struct task_frame {
	std::vector<uint8_t> bytes;
	const uint8_t *payload() const { return bytes.data() + SAC_HDR_LEN; }
	size_t plen() const { return bytes.size() - SAC_HDR_LEN; }
};

task_frame task(const std::string &cmd, int cmdlen, bool nul, size_t pad, uint32_t magic = 42)
{
	task_frame f;
	f.bytes.assign(SAC_HDR_LEN, 0);
	put_be32(f.bytes.data() + 8, magic);
	std::vector<uint8_t> p = {0x00, 0x03, 0x01, 0x02, 0, 0, 0, 0};
	put_be16(p.data() + 4, uint16_t(cmdlen));
	p.insert(p.end(), cmd.begin(), cmd.end());
	if (nul)
		p.push_back(0);
	p.insert(p.end(), pad, 0);
	f.bytes.insert(f.bytes.end(), p.begin(), p.end());
	return f;
}

std::string answer(const sac_msg &m) { return reinterpret_cast<const char *>(m.taskresp + 8); }

TEST(SacTaskRequest, WellFormedOrBadCmdlen)
{
	std::string cmd20 = "echo aaaaaaaaaaaaaaa";  // 20 characters
	ASSERT_EQ(20u, cmd20.size());
	struct tcase {
		const char *name;
		task_frame f;
		const char *want;
	};
	std::vector<tcase> cases = {
		{"cmdlen 0", task("echo hi", 0, true, 0), "bad cmdlen"},
		{"cmdlen 20 in 27 bytes", task("echo hi", 20, false, 12), "bad cmdlen"},
		{"20 characters, cmdlen 20", task(cmd20, 20, false, 0), "bad cmdlen"},
		{"20 characters, cmdlen 21", task(cmd20, 21, true, 0), "aaaaaaaaaaaaaaa\n"},
		{"cmdlen past the datagram", task("echo hi", 1000, true, 0), "bad cmdlen"},
	};
	for (tcase &c : cases) {
		sac_msg m = {};
		crb_set("msg", "magic", "1");
		sac_msg_recv_task_req(&m, c.f.bytes.data(), c.f.payload(), c.f.plen());
		EXPECT_EQ(c.want, answer(m)) << c.name;
		EXPECT_EQ(0, memcmp(m.taskresp, c.f.payload(), 4)) << c.name;
		bool ran = std::string(c.want) != "bad cmdlen";
		EXPECT_EQ(ran ? 42u : 0u, m.cfg) << c.name;
		EXPECT_STREQ(ran ? "42" : "1", crb_get("msg", "magic")) << c.name;
	}
}

TEST(SacTaskRequest, LongOutputAndLaterRequestReplaces)
{
	sac_msg m = {};
	auto f = task("printf '%0200d' 0", 18, true, 0);
	sac_msg_recv_task_req(&m, f.bytes.data(), f.payload(), f.plen());
	EXPECT_EQ(std::string(119, '0'), answer(m));
	EXPECT_EQ(128, m.taskRLen);
	auto g = task("echo second", 12, true, 0);
	sac_msg_recv_task_req(&m, g.bytes.data(), g.payload(), g.plen());
	EXPECT_EQ("second\n", answer(m));
	EXPECT_EQ(2, m.taskcnt);
	EXPECT_EQ(1, m.taskNR);
}

TEST(SacTaskRequest, PopenArguments)
{
	char buf[8];
	EXPECT_EQ(3, os_popen_read(nullptr, buf, sizeof buf));
	EXPECT_EQ(3, os_popen_read("", buf, sizeof buf));
	EXPECT_EQ(3, os_popen_read("echo", nullptr, 8));
	EXPECT_EQ(3, os_popen_read("echo", buf, 0));
	EXPECT_EQ(0, os_popen_read("echo 123456789", buf, sizeof buf));
	EXPECT_STREQ("1234567", buf);
}

TEST(SacTaskLog, SecretsMasked)
{
	struct tcase {
		const char *in;
		const char *want;
	};
	const tcase cases[] = {
		{"kivorn bss set 0 ssid=x key=secret1 hidden=0",
		 "kivorn bss set 0 ssid=x key=******** hidden=0"},
		{"sdwan add pass=p password=pw WPAPSK=k",
		 "sdwan add pass=******** password=******** WPAPSK=********"},
		{"set key=\"two words\" x=1", "set key=\"********\" x=1"},
		{"wpapsk=abc", "wpapsk=********"},
		{"key=", "key="},
		{"key=\"\" x", "key=\"\" x"},
		{"echo hello", "echo hello"},
	};
	for (const tcase &c : cases) {
		char out[256];
		sac_task_mask_secrets(c.in, strlen(c.in), out, sizeof out);
		EXPECT_STREQ(c.want, out) << c.in;
	}
	// Bounded by srclen and by the destination.
	char small[8];
	sac_task_mask_secrets("abcdefghijkl", 12, small, sizeof small);
	EXPECT_STREQ("abcdefg", small);
	const char raw[4] = {'k', 'e', 'y', '='};
	char out[16];
	sac_task_mask_secrets(raw, 3, out, sizeof out);
	EXPECT_STREQ("key", out);
}

}  // namespace
