// Inspection messages and request handling over a socket pair.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/crb.h"
#include "runtime/ipc.h"

namespace {

struct Client {
	int fds[2] = {-1, -1};
	uint8_t buf[IPC_MSG_SIZE];
	ipc_ctx ctx = {-1, -1, buf};

	Client()
	{
		EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
		ctx.conn_fd = fds[0];
	}
	~Client()
	{
		close(fds[0]);
		close(fds[1]);
	}
	// Puts a request into the buffer as recv would and serves it.
	void request(uint16_t type, uint16_t len, const void *payload = nullptr, size_t n = 0,
		     size_t received = IPC_MSG_SIZE)
	{
		memset(buf, 0, sizeof(buf));
		memcpy(buf, &type, 2);
		memcpy(buf + 2, &len, 2);
		if (payload)
			memcpy(buf + 4, payload, n);
		ipc_handle_request(&ctx, received);
	}
	std::vector<ipc_msg> replies()
	{
		shutdown(fds[0], SHUT_WR);
		std::vector<ipc_msg> out;
		ipc_msg m;
		size_t got = 0;
		for (;;) {
			ssize_t r = recv(fds[1], reinterpret_cast<char *>(&m) + got, sizeof(m) - got, 0);
			if (r <= 0)
				break;
			got += static_cast<size_t>(r);
			if (got == sizeof(m)) {
				out.push_back(m);
				got = 0;
			}
		}
		EXPECT_EQ(got, 0u) << "a reply that is not 256 bytes";
		return out;
	}
};

TEST(IpcPrintf, MessageLayoutAndZeroedTail)
{
	Client c;
	memset(c.buf, 'S', sizeof(c.buf));  // an earlier request's bytes
	ipc_printf(&c.ctx, "a=%d\n", 5);
	ipc_printf_type(&c.ctx, 13, "%s", "x");
	auto r = c.replies();
	ASSERT_EQ(r.size(), 2u);
	EXPECT_EQ(r[0].type, 1);
	EXPECT_EQ(r[0].len, 5);
	EXPECT_STREQ(r[0].text, "a=5\n");
	for (size_t i = 5; i < IPC_MSG_TEXT; i++)
		ASSERT_EQ(r[0].text[i], 0) << "stale byte at " << i;
	EXPECT_EQ(r[1].type, 13);
	EXPECT_EQ(r[1].len, 2);
}

TEST(IpcPrintf, NoClientNoSendAndLongLinesCut)
{
	ipc_printf(nullptr, "x");
	uint8_t buf[IPC_MSG_SIZE] = {};
	ipc_ctx idle = {-1, -1, buf};
	ipc_printf(&idle, "x");
	EXPECT_EQ(buf[0], 0);

	Client c;
	ipc_printf(&c.ctx, "%s", std::string(400, 'z').c_str());
	auto r = c.replies();
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].len, 252);
	EXPECT_EQ(r[0].text[251], 0);
}

ipc_msg seen;
int seen_calls;
int record_op(ipc_ctx *ctx, const ipc_msg *req)
{
	seen = *req;
	seen_calls++;
	ipc_printf(ctx, "first line\n");  // overwrites ctx->buf, not req
	return 0;
}
int echo_op(ipc_ctx *, const ipc_msg *) { return 1; }

TEST(IpcRequest, LengthAndCommandChecks)
{
	for (uint16_t cmd = 2; cmd <= IPC_CMD_MAX; cmd++)
		ASSERT_EQ(ipc_cmd_register(cmd, record_op), 0);
	EXPECT_EQ(ipc_cmd_register(1, record_op), 3);
	EXPECT_EQ(ipc_cmd_register(25, record_op), 3);

	struct {
		uint16_t cmd, len;
		bool runs;
	} cases[] = {
		{4, 3, false}, {4, 4, true}, {2, 27, false}, {2, 28, true}, {3, 15, false},
		{5, 0, true},  {10, 0, false}, {14, 247, false}, {14, 248, true}, {21, 3, false},
		{21, 4, true}, {0, 0, false},  {24, 0, false}, {24, 1, true},  {25, 1, false},  {0xffff, 4, false},
	};
	for (auto &k : cases) {
		Client c;
		seen_calls = 0;
		c.request(k.cmd, k.len, "abcd", 4);
		EXPECT_EQ(seen_calls, k.runs ? 1 : 0) << "cmd " << k.cmd << " len " << k.len;
		auto r = c.replies();
		EXPECT_EQ(r.size(), k.runs ? 1u : 0u) << "cmd " << k.cmd;
	}
}

TEST(IpcRequest, OperationSeesTheRequestAndTextEndsInside)
{
	ipc_cmd_register(IPC_CMD_INJECT, record_op);
	Client c;
	std::string full(IPC_MSG_TEXT, 'q');  // no NUL anywhere
	c.request(IPC_CMD_INJECT, IPC_MSG_TEXT, full.data(), full.size());
	EXPECT_EQ(strlen(ipc_req_text(&seen)), IPC_MSG_TEXT - 1);
	EXPECT_EQ(seen.type, IPC_CMD_INJECT);
}

TEST(IpcRequest, NonZeroResultSendsTheBufferBack)
{
	ipc_cmd_register(IPC_CMD_MODE, echo_op);
	Client c;
	uint8_t b = 9;
	c.request(IPC_CMD_MODE, 1, &b, 1);
	auto r = c.replies();
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].type, IPC_CMD_MODE);
	EXPECT_EQ(static_cast<uint8_t>(r[0].text[0]), 9);
	ipc_cmd_register(IPC_CMD_MODE, record_op);
}

void section_dump(ipc_ctx *ctx) { ipc_printf(ctx, "sac info:\n"); }

TEST(IpcRequest, DumpSectionsInOrderThenEndMessage)
{
	ipc_dump_register(IPC_DUMP_SAC, section_dump);
	crb_set("msg", "magic", "17");
	Client c;
	c.request(IPC_CMD_DUMP, 0);
	auto r = c.replies();
	ASSERT_FALSE(r.empty());
	std::vector<std::string> text;
	for (auto &m : r)
		text.push_back(m.text);
	EXPECT_EQ(text.front(), "running core info:\n");
	EXPECT_EQ(text[9], "sac info:\n");  // after four fd and four timer lines
	EXPECT_EQ(text[10].rfind("ver=", 0), 0u);
	EXPECT_EQ(text[r.size() - 2], "ioctl fd=-1 cnt=0\n");
	EXPECT_EQ(r.back().type, 0);
	EXPECT_EQ(r.back().len, 0);
	for (char ch : r.back().text)
		ASSERT_EQ(ch, 0);
	for (auto &m : r) {
		if (m.type) {
			EXPECT_EQ(m.len, strlen(m.text) + 1);
		}
	}
	free_sections();
}

TEST(IpcListen, StaleFileIsReplacedAndBadPathsRefused)
{
	char dir[] = "/tmp/ipcXXXXXX";
	ASSERT_TRUE(mkdtemp(dir));
	std::string path = std::string(dir) + "/s.sock";
	FILE *f = fopen(path.c_str(), "w");
	fclose(f);
	int fd = os_socket_domain_listen(path.c_str(), 1);
	ASSERT_GE(fd, 0);
	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	EXPECT_TRUE(S_ISSOCK(st.st_mode));
	close(fd);
	unlink(path.c_str());
	EXPECT_EQ(os_socket_domain_listen("", 1), -1);
	EXPECT_EQ(os_socket_domain_listen(path.c_str(), 0), -1);
	std::string longp = std::string(dir) + "/" + std::string(110, 'p');
	EXPECT_EQ(os_socket_domain_listen(longp.c_str(), 1), -1);
	rmdir(dir);
}

} // namespace
