// The line reader, socket spec parsing and the bounded receive.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "os.h"

namespace {

using pairs = std::vector<std::pair<std::string, std::string>>;

std::string write_temp(const std::string &text)
{
	char path[] = "/tmp/orn-os-XXXXXX";
	int fd = mkstemp(path);
	EXPECT_GE(fd, 0);
	EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
	close(fd);
	return path;
}

int collect(const char *k, const char *v, void *ctx)
{
	static_cast<pairs *>(ctx)->emplace_back(k, v);
	return 0;
}

struct conf_case {
	const char *what;
	std::string text;
	char sep;
	pairs want;
};

TEST(ConfRead, Lines)
{
	const conf_case cases[] = {
		{"value keeps later separators", "A=1=2\n", '=', {{"A", "1=2"}}},
		{"no separator, comment, short", "A\n#A=1\nB\n\n", '=', {}},
		{"CRLF reads as LF", "A=1\r\nB=2\r\n", '=', {{"A", "1"}, {"B", "2"}}},
		{"last line without newline", "A=1\nB=2", '=', {{"A", "1"}, {"B", "2"}}},
		{"spaces are kept", "A = 1 \n", '=', {{"A ", " 1 "}}},
		{"other separator", "SN:ABC123\nRN:R0001\nX=1\n", ':', {{"SN", "ABC123"}, {"RN", "R0001"}}},
		{"empty value", "A=\n", '=', {{"A", ""}}},
	};
	for (const auto &c : cases) {
		std::string path = write_temp(c.text);
		pairs got;
		EXPECT_EQ(conf_read(path.c_str(), c.sep, collect, &got), 0) << c.what;
		unlink(path.c_str());
		EXPECT_EQ(got, c.want) << c.what;
	}
}

TEST(ConfRead, LongLineIsCutNotOverrun)
{
	std::string text = "K=" + std::string(3000, 'v') + "\nB=2\n";
	std::string path = write_temp(text);
	pairs got;
	conf_read_kv(path.c_str(), collect, &got);
	unlink(path.c_str());
	ASSERT_FALSE(got.empty());
	EXPECT_EQ(got[0].first, "K");
	EXPECT_EQ(got[0].second.size(), 1021u);
	EXPECT_EQ(got.back(), (std::pair<std::string, std::string>("B", "2")));
}

TEST(ConfRead, CallbackStopsAndErrors)
{
	std::string path = write_temp("A=1\nB=2\n");
	int n = 0;
	auto stop = [](const char *, const char *, void *ctx) {
		++*static_cast<int *>(ctx);
		return 1;
	};
	EXPECT_EQ(conf_read_kv(path.c_str(), stop, &n), 0);
	EXPECT_EQ(n, 1);
	EXPECT_EQ(conf_read_kv(path.c_str(), nullptr, nullptr), -1);
	unlink(path.c_str());
	EXPECT_EQ(conf_read_kv("/nonexistent/file", collect, nullptr), -1);
	EXPECT_EQ(conf_read_kv(nullptr, collect, nullptr), -1);
}

TEST(SockSpec, Parse)
{
	struct {
		const char *text;
		int want, port;
	} cases[] = {
		{"0.0.0.0:9000", 2, 9000}, {"/tmp/x", 1, -7}, {"127.0.0.1:80", 2, 80},
		{"bogus:80", -1, 80},	   {":80", -1, 80},
	};
	for (auto c : cases) {
		int port = -7;
		EXPECT_EQ(sock_spec_parse(c.text, &port), c.want) << c.text;
		EXPECT_EQ(port, c.port) << c.text;
	}
}

TEST(SockRecvAll, HalfARecordThenSilenceFails)
{
	int sv[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
	char half[540];
	std::memset(half, 1, sizeof(half));
	ASSERT_EQ(write(sv[1], half, sizeof(half)), 540);
	char buf[1080];
	EXPECT_EQ(sock_recv_all(sv[0], buf, sizeof(buf)), -1);
	// a whole record arriving in pieces is received
	ASSERT_EQ(write(sv[1], half, sizeof(half)), 540);
	ASSERT_EQ(write(sv[1], half, sizeof(half)), 540);
	EXPECT_EQ(sock_recv_all(sv[0], buf, sizeof(buf)), 1080);
	close(sv[1]);
	EXPECT_EQ(sock_recv_all(sv[0], buf, sizeof(buf)), -1);
	close(sv[0]);
	EXPECT_EQ(sock_recv_all(-1, buf, 0), 0);
}

// The deadline holds however steadily the peer sends: a byte every 20 ms
// never completes a record within 300 ms, where counting only the waits
// that found nothing would wait for all of it.
TEST(SockRecvAllUntil, DeadlineHoldsWhateverThePace)
{
	int sv[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
	std::atomic<bool> done{false};
	std::thread trickle([&] {
		for (int i = 0; i < 200 && !done; i++) {
			if (write(sv[1], "x", 1) != 1)
				break;
			usleep(20000);
		}
	});
	char buf[1080];
	EXPECT_EQ(sock_recv_all_until(sv[0], buf, sizeof(buf), mono_ms() + 300), -1);
	done = true;
	trickle.join();
	// a record that is all there is taken, and a peer that closes is a
	// failure without a message of its own
	char rec[1080] = {};
	int fresh[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fresh), 0);
	ASSERT_EQ(write(fresh[1], rec, sizeof(rec)), ssize_t(sizeof(rec)));
	EXPECT_EQ(sock_recv_all_until(fresh[0], buf, sizeof(buf), mono_ms() + 1000), 1080);
	close(fresh[1]);
	testing::internal::CaptureStderr();
	EXPECT_EQ(sock_recv_all_until(fresh[0], buf, sizeof(buf), mono_ms() + 1000), -1);
	EXPECT_EQ(sock_recv_all(fresh[0], buf, sizeof(buf)), -1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	for (int fd : {sv[0], sv[1], fresh[0]})
		close(fd);
}

TEST(SockSendAll, ClosedPeerIsAnErrorNotASignal)
{
	int sv[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
	close(sv[1]);
	char buf[3000] = {};
	EXPECT_EQ(sock_send_all(sv[0], buf, sizeof(buf)), -1);	// SIGPIPE would end the test
	close(sv[0]);
}

TEST(Interfaces, LoopbackIndexAndMissingOnes)
{
	EXPECT_EQ(if_index("lo"), 1);
	EXPECT_EQ(if_index("no-such-if0"), -1);
	uint8_t mac[6];
	EXPECT_EQ(if_hwaddr("no-such-if0", mac), -1);
	EXPECT_EQ(if_hwaddr("an-interface-name-too-long", mac), -1);
	EXPECT_EQ(file_exists("/"), 1);
	EXPECT_EQ(file_exists("/nonexistent"), 0);
}

} // namespace
