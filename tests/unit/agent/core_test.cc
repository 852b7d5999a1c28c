// Slot tables, one pass of the core loop, and the module start/stop order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/core.h"

namespace {

void noop(void *) {}

struct CoreTest : ::testing::Test {
	void SetUp() override { reset(); }
	void TearDown() override { reset(); }
	static void reset()
	{
		for (int i = 0; i < CORE_FD_SLOTS; i++)
			core_fd_del(core_fd_slots()[i].fd);
		for (int i = 0; i < CORE_TIMER_SLOTS; i++)
			core_timer_del(core_timer_slots()[i].name);
	}
	static core_timer_slot &timer(int i) { return const_cast<core_timer_slot &>(core_timer_slots()[i]); }
};

TEST_F(CoreTest, RegistrationRefusals)
{
	struct {
		const char *name;
		uint64_t tm;
		core_func f;
		int want;
	} cases[] = {
		{"sachb", 5, noop, 0},
		{"abcdefg", 5, noop, 0},     // 7 characters fit
		{"abcdefgh", 5, noop, 3},    // 8 do not
		{"zero", 0, noop, 3},
		{"nofunc", 5, nullptr, 3},
	};
	for (auto &c : cases)
		EXPECT_EQ(core_timer_add(c.name, c.tm, c.f, nullptr), c.want) << c.name;
	EXPECT_EQ(core_fd_add(-1, noop, nullptr), 3);
	EXPECT_EQ(core_fd_add(0, nullptr, nullptr), 3);
}

TEST_F(CoreTest, FifthSlotIsRefusedWithFive)
{
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(core_timer_add(("t" + std::to_string(i)).c_str(), 1, noop, nullptr), 0);
		EXPECT_EQ(core_fd_add(10 + i, noop, nullptr), 0);
	}
	EXPECT_EQ(core_timer_add("t4", 1, noop, nullptr), 5);
	EXPECT_EQ(core_fd_add(20, noop, nullptr), 5);
	core_fd_del(11);
	EXPECT_EQ(core_fd_add(21, noop, nullptr), 0);
	EXPECT_EQ(core_fd_slots()[1].fd, 21);  // the freed slot is reused
}

TEST_F(CoreTest, DuplicateTimerNamesTakeTwoSlotsAndGoTogether)
{
	ASSERT_EQ(core_timer_add("crb", 10, noop, nullptr), 0);
	ASSERT_EQ(core_timer_add("other", 10, noop, nullptr), 0);
	ASSERT_EQ(core_timer_add("crb", 10, noop, nullptr), 0);
	core_timer_del("crb");
	EXPECT_STREQ(core_timer_slots()[0].name, "");
	EXPECT_STREQ(core_timer_slots()[1].name, "other");
	EXPECT_STREQ(core_timer_slots()[2].name, "");
}

int runs;
void count_run(void *) { runs++; }

TEST_F(CoreTest, DueTimerRunsOncePerPassWithoutCatchingUp)
{
	runs = 0;
	ASSERT_EQ(core_timer_add("t", 10, count_run, nullptr), 0);
	core_loop_once(0);
	EXPECT_EQ(runs, 0);  // first run tm seconds after registration
	uint64_t now = static_cast<uint64_t>(time(nullptr));
	timer(0).lasec = now - 100;  // ten periods missed
	core_loop_once(0);
	EXPECT_EQ(runs, 1);
	EXPECT_EQ(timer(0).cnt, 1u);
	EXPECT_GE(timer(0).lasec, now);
	core_loop_once(0);
	EXPECT_EQ(runs, 1);
}

TEST_F(CoreTest, ClockGoingBackWaitsForLasecPlusPeriod)
{
	runs = 0;
	ASSERT_EQ(core_timer_add("t", 10, count_run, nullptr), 0);
	timer(0).lasec = static_cast<uint64_t>(time(nullptr)) + 3600;
	core_loop_once(0);
	EXPECT_EQ(runs, 0);
}

void del_self(void *) { core_timer_del("self"); }

TEST_F(CoreTest, TimerRemovingItselfLeavesACleanSlot)
{
	ASSERT_EQ(core_timer_add("self", 1, del_self, nullptr), 0);
	timer(0).lasec = 0;
	core_loop_once(0);
	EXPECT_STREQ(core_timer_slots()[0].name, "");
	EXPECT_EQ(core_timer_slots()[0].cnt, 0u);
}

int pipes[2][2];
std::vector<int> fired;
void on_read(void *arg)
{
	int i = static_cast<int>(reinterpret_cast<intptr_t>(arg));
	fired.push_back(i);
	char c;
	(void)!read(pipes[i][0], &c, 1);
	if (i == 0)
		core_fd_del(pipes[1][0]);  // frees a later slot of the same pass
}

TEST_F(CoreTest, CallbackFreeingALaterSlotSkipsIt)
{
	fired.clear();
	for (int i = 0; i < 2; i++) {
		ASSERT_EQ(pipe(pipes[i]), 0);
		ASSERT_EQ(write(pipes[i][1], "x", 1), 1);
		ASSERT_EQ(core_fd_add(pipes[i][0], on_read, reinterpret_cast<void *>(intptr_t{i})), 0);
	}
	core_loop_once(1000);
	EXPECT_EQ(fired, std::vector<int>{0});
	for (auto &p : pipes) {
		close(p[0]);
		close(p[1]);
	}
}

TEST_F(CoreTest, ReapsFinishedChildren)
{
	pid_t pid = fork();
	if (pid == 0)
		_exit(0);
	ASSERT_GT(pid, 0);
	char stat[64];
	snprintf(stat, sizeof(stat), "/proc/%d", pid);
	for (int i = 0; i < 200 && access(stat, F_OK) == 0; i++)
		core_loop_once(10);
	EXPECT_NE(access(stat, F_OK), 0) << "child left as a zombie";
}

std::vector<std::string> calls;
int fake_init(const char *name, int code)
{
	calls.push_back(std::string(name) + " init");
	return code;
}
int sac_init(const apd_cfg *cfg) { return fake_init("sac", cfg->port ? 0 : 3); }
int cm_init(const apd_cfg *) { return fake_init("cm", 0); }
int vac_init(const apd_cfg *cfg) { return fake_init("vac", cfg->vac_on == 7 ? 256 + 25 : 0); }
void sac_deinit() { calls.push_back("sac deinit"); }
void cm_deinit() { calls.push_back("cm deinit"); }
void vac_deinit() { calls.push_back("vac deinit"); }

TEST_F(CoreTest, ModulesStartInOrderAndStopInReverse)
{
	core_module_register(CORE_MODULE_VAC, vac_init, vac_deinit);
	core_module_register(CORE_MODULE_SAC, sac_init, sac_deinit);
	core_module_register(CORE_MODULE_CM, cm_init, cm_deinit);
	calls.clear();
	apd_cfg cfg = {};
	cfg.port = 1;
	ASSERT_EQ(core_modules_init(&cfg), 0);
	EXPECT_STREQ(core_timer_slots()[0].name, "crb");
	core_modules_deinit();
	EXPECT_EQ(calls, (std::vector<std::string>{"sac init", "cm init", "vac init",
						     "vac deinit", "cm deinit", "sac deinit"}));
	EXPECT_STREQ(core_timer_slots()[0].name, "");

	calls.clear();
	cfg.port = 0;
	EXPECT_EQ(core_modules_init(&cfg), 3);
	EXPECT_EQ(calls, std::vector<std::string>{"sac init"});
	core_modules_deinit();

	calls.clear();
	cfg.port = 1;
	cfg.vac_on = 7;
	EXPECT_EQ(core_modules_init(&cfg), 256 + 25);  // a module's code, as it gave it
	core_modules_deinit();
}

} // namespace
