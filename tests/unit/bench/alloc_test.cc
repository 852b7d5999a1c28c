// libornalloc counts exactly the heap calls a program makes, across
// threads and fork, also beside the other preloaded libraries, and
// orn-alloc-read prints what the file holds.
#include <gtest/gtest.h>
#include <glob.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct result {
	int status = -1;
	std::string out;
};

// Runs argv with extra environment entries, collecting standard output.
result run(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
	std::vector<std::string> envs;
	for (char **e = environ; *e; e++) {
		std::string s = *e;
		if (!s.starts_with("LD_PRELOAD=") && !s.starts_with("ORN_ALLOC_COUNTERS="))
			envs.push_back(s);
	}
	envs.insert(envs.end(), env.begin(), env.end());
	std::vector<char *> av, ev;
	for (auto &a : argv)
		av.push_back(const_cast<char *>(a.c_str()));
	av.push_back(nullptr);
	for (auto &e : envs)
		ev.push_back(const_cast<char *>(e.c_str()));
	ev.push_back(nullptr);

	result r;
	int fds[2];
	if (pipe(fds) != 0)
		return r;
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
	posix_spawn_file_actions_addclose(&fa, fds[0]);
	pid_t pid;
	int rc = posix_spawn(&pid, av[0], &fa, nullptr, av.data(), ev.data());
	posix_spawn_file_actions_destroy(&fa);
	close(fds[1]);
	if (rc != 0) {
		close(fds[0]);
		return r;
	}
	char buf[4096];
	ssize_t n;
	while ((n = read(fds[0], buf, sizeof(buf))) > 0)
		r.out.append(buf, (size_t)n);
	close(fds[0]);
	waitpid(pid, &r.status, 0);
	return r;
}

std::map<std::string, long> parse_counts(const std::string &line)
{
	std::map<std::string, long> m;
	std::istringstream in(line);
	std::string word;
	while (in >> word) {
		size_t eq = word.find('=');
		if (eq != std::string::npos)
			m[word.substr(0, eq)] = std::stol(word.substr(eq + 1));
	}
	return m;
}

class AllocCounter : public ::testing::Test {
protected:
	void SetUp() override
	{
		char tmpl[] = "/tmp/orn-alloc-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir_ = tmpl;
		counters_ = dir_ + "/counters";
	}
	void TearDown() override
	{
		unlink(counters_.c_str());
		rmdir(dir_.c_str());
	}

	std::map<std::string, long> probe(const char *mode, const std::string &preload_extra = "",
					  const std::vector<std::string> &env = {})
	{
		std::vector<std::string> e = {
			"LD_PRELOAD=" + std::string(ORN_ALLOC_LIB) + preload_extra,
			"ORN_ALLOC_COUNTERS=" + counters_};
		e.insert(e.end(), env.begin(), env.end());
		result r = run({ORN_ALLOC_PROBE, mode}, e);
		EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0)
			<< "status " << r.status;
		return parse_counts(r.out);
	}

	std::string dir_, counters_;
};

const std::map<std::string, long> basic_counts = {
	{"malloc", 111}, {"calloc", 5},	 {"realloc", 4}, {"free", 119},	     {"memalign", 3},
	{"new", 22},	 {"new_array", 7}, {"delete", 22}, {"delete_array", 7},
	// of the four reallocs, one took a block from nothing, one gave its block back
	{"realloc_taken", 1}, {"realloc_freed", 1},
};

TEST_F(AllocCounter, CountsEveryKindExactly)
{
	EXPECT_EQ(probe("basic"), basic_counts);
}

TEST_F(AllocCounter, CountsSurviveThreads)
{
	auto got = probe("threads");
	EXPECT_EQ(got["malloc"], 80000);
	EXPECT_EQ(got["free"], 80000);
	EXPECT_EQ(got["new"], 80000);
	EXPECT_EQ(got["delete"], 80000);
	EXPECT_EQ(got["calloc"] + got["realloc"] + got["memalign"] + got["new_array"], 0);
}

TEST_F(AllocCounter, ForkedChildCountsIntoTheSameFile)
{
	auto got = probe("fork");
	EXPECT_EQ(got["malloc"], 7);
	EXPECT_EQ(got["free"], 7);
}

// A daemon's commands (a task's shell and kivorn) inherit its preload; with
// ORN_ALLOC_ONLY they count nowhere.
TEST_F(AllocCounter, OnlyTheNamedProgramCounts)
{
	EXPECT_EQ(probe("basic", "", {"ORN_ALLOC_ONLY=alloc_probe"}), basic_counts);
	auto got = probe("basic", "", {"ORN_ALLOC_ONLY=ornapd"});
	for (auto &[kind, calls] : got)
		EXPECT_EQ(calls, 0) << kind;
	EXPECT_EQ(got.size(), basic_counts.size());
}

// The simulator's interposer and libfaketime sit beside it in the sandbox.
TEST_F(AllocCounter, WorksBesideOtherPreloads)
{
	std::string extra;
	glob_t g;
	if (glob("/usr/lib/*/faketime/libfaketime.so.1", 0, nullptr, &g) == 0) {
		extra += " " + std::string(g.gl_pathv[0]);
		globfree(&g);
	}
	std::string sim = std::string(ORN_BUILD_DIR) + "/lib/libornsim.so";
	if (access(sim.c_str(), R_OK) == 0)
		extra = " " + sim + extra;
	if (extra.empty())
		GTEST_SKIP() << "neither libfaketime nor libornsim.so present";
	EXPECT_EQ(probe("basic", extra, {"FAKETIME=+0 x10"}), basic_counts);
	auto got = probe("threads", extra, {"FAKETIME=+0 x10"});
	EXPECT_EQ(got["malloc"], 80000);
	EXPECT_EQ(got["new"], 80000);
}

TEST_F(AllocCounter, ReaderPrintsTheFileAndResets)
{
	probe("basic");
	probe("basic");
	result r = run({ORN_ALLOC_READ, counters_}, {});
	ASSERT_EQ(r.status, 0);
	std::map<std::string, std::string> fig;
	std::istringstream in(r.out);
	std::string line;
	while (std::getline(in, line)) {
		size_t c = line.find(": ");
		ASSERT_NE(c, std::string::npos) << line;
		fig[line.substr(0, c)] = line.substr(c + 2);
	}
	// Two runs of the probe, plus whatever the runtime itself allocated.
	long mallocs = std::stol(fig["malloc"]);
	EXPECT_GE(mallocs, 220);
	EXPECT_TRUE(fig["malloc"].ends_with(" calls"));
	EXPECT_TRUE(fig["malloc_bytes"].ends_with(" bytes"));
	EXPECT_GE(std::stol(fig["new_array"]), 14);
	EXPECT_GE(std::stol(fig["allocations"]), mallocs + 2 * (5 + 3 + 3 + 22 + 7));
	EXPECT_EQ(fig.count("free_bytes"), 0u);

	ASSERT_EQ(run({ORN_ALLOC_READ, "--reset", counters_}, {}).status, 0);
	r = run({ORN_ALLOC_READ, counters_}, {});
	EXPECT_NE(r.out.find("allocations: 0 calls\n"), std::string::npos) << r.out;

	EXPECT_NE(run({ORN_ALLOC_READ, dir_ + "/missing"}, {}).status, 0);
}

} // namespace
