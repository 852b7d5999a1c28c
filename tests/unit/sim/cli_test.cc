// The simulator's command line, and the interposer in the programs it is
// preloaded into: missing simulator, threads and fork, reused descriptors.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

using CliTest = DevsimTest;

const std::string kGet = "iw mtk00 8BE1 511 4";

TEST_F(CliTest, MissingSimulatorFailsClearly)
{
	sim({"stop"});
	run_result r = probe_run({kGet, "open /dev/kestflow"});
	std::vector<std::string> out = split_lines(r.out);
	ASSERT_EQ(out.size(), 2u) << r.err;
	EXPECT_EQ(field(out[0], "errno"), "ENODEV");
	EXPECT_EQ(field(out[1], "errno"), "ENODEV");
	EXPECT_NE(r.err.find("orn-devsim: not running (connect " + sock_), std::string::npos) << r.err;
	run_result cli = sim_run({"log"});
	EXPECT_EQ(cli.status, 1);
	EXPECT_NE(cli.err.find("orn-devsim: not running"), std::string::npos);
	ASSERT_EQ(sim_run({"start"}).status, 0);	// and back for TearDown
}

TEST_F(CliTest, ThreadsAndForkedChildren)
{
	std::vector<std::string> out = probe({"threads 3 50"});
	EXPECT_EQ(field(out[0], "ok"), "150");
	EXPECT_EQ(field(out[0], "child"), "0");
	EXPECT_EQ(log().size(), 151u);
}

TEST_F(CliTest, ReusedDescriptorIsNotTakenForTheDevice)
{
	// The kestflow descriptor is closed; the next pipe gets its number and
	// its ioctls must reach the kernel.
	std::vector<std::string> out = probe({"open /dev/kestflow", "close /dev/kestflow", "passthrough"});
	EXPECT_EQ(field(out[2], "fionread"), "0/3");
	EXPECT_EQ(log().size(), 1u);
}

TEST_F(CliTest, WorksBesideLibfaketime)
{
	// A musl build brings its own libfaketime (Debian's is for glibc).
	std::string ft = build_dir() + "/lib/$LIB/libfaketime.so.1";
	struct stat st;
	if (stat(ft.c_str(), &st) != 0)
		ft = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
	if (stat(ft.c_str(), &st) != 0)
		GTEST_SKIP() << "libfaketime not installed";
	std::vector<std::string> env = preload_env();
	env[1] += " " + ft;
	env.push_back("FAKETIME=+0 x10");
	std::string input = kGet + "\nthreads 2 5\n";
	run_result r = run_cmd({build_dir() + "/tests/devsim_probe"}, input, env);
	std::vector<std::string> out = split_lines(r.out);
	ASSERT_EQ(out.size(), 2u) << r.err;
	EXPECT_EQ(field(out[0], "rc"), "0");
	EXPECT_EQ(field(out[1], "ok"), "10");
}

TEST_F(CliTest, LogClearKeepsLaterLines)
{
	probe({kGet, kGet});
	EXPECT_EQ(split_lines(sim({"log", "--clear"})).size(), 2u);
	EXPECT_TRUE(log().empty());
	probe({kGet});
	sim({"clear-log"});
	EXPECT_TRUE(log().empty());
}

TEST_F(CliTest, LongLogComesWhole)
{
	// More than one message of log: the client pages through it.
	sim({"sta", "fill", "mtk00", "1"});
	std::vector<std::string> lines;
	for (int i = 0; i < 3000; i++)
		lines.push_back("iw mtk00 8BFF 0 776");
	probe(lines);
	std::vector<std::string> l = log();
	ASSERT_EQ(l.size(), 3000u);
	EXPECT_EQ(l.back(), "mtk00 stainfo len=776");
}

TEST_F(CliTest, StartStopAndReset)
{
	EXPECT_EQ(sim_run({"start"}).status, 0);	// already running: fine
	sim({"iface", "mtk00", "ssid=x"});
	sim({"fail", "freq"});
	sim({"reset"});
	EXPECT_EQ(field(sim({"iface", "mtk00"}), "ssid"), "");
	EXPECT_EQ(field(probe({"iw mtk00 8B05 0 -1"})[0], "rc"), "0");
	EXPECT_EQ(sim_run({"stop"}).status, 0);
	EXPECT_EQ(sim_run({"start"}).status, 0);	// right after a stop
	EXPECT_EQ(sim_run({"stop"}).status, 0);
	EXPECT_NE(sim_run({"stop"}).status, 0);
	run_result help = sim_run({"--help"});
	EXPECT_EQ(help.status, 0);
	EXPECT_NE(help.out.find("fail set [KEY] [IFNAME]"), std::string::npos);
	ASSERT_EQ(sim_run({"start"}).status, 0);
}

}  // namespace
