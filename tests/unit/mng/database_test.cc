// The database's bump allocator over a real segment.
#include <gtest/gtest.h>

#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "clisrv.h"
#include "cmd_arg.h"
#include "database.h"
#include "module.h"

namespace {

std::string run(uint32_t code)
{
	static char buf[4096];
	cmd_arg arg{};
	arg.code = code;
	arg.out_buf = buf;
	arg.out_size = sizeof(buf);
	buf[0] = '\0';
	database_cmd(&arg);
	return buf;
}

unsigned field(const std::string &status, const char *key)
{
	auto p = status.find(std::string(key) + "=");
	return p == std::string::npos ? ~0u : unsigned(std::stoul(status.substr(p + std::strlen(key) + 1)));
}

struct Database : ::testing::Test {
	module_config cfg{};
	void start(uint16_t dbsize)
	{
		cfg.dbsize = dbsize;
		ASSERT_EQ(database_init(&cfg), 0);
	}
	void TearDown() override
	{
		int id = database_shm_id();
		database_deinit(&cfg);
		if (id >= 0) {
			struct shmid_ds ds;
			EXPECT_LT(shmctl(id, IPC_STAT, &ds), 0) << "segment left behind";
		}
	}
};

TEST_F(Database, SizeIsRoundedToKibibytes)
{
	struct {
		uint16_t dbsize;
		unsigned want;
	} cases[] = {{5000, 5120}, {0, 16384}, {1024, 1024}, {1, 1024}};
	for (auto c : cases) {
		start(c.dbsize);
		std::string s = run(CMD_STATUS);
		EXPECT_EQ(field(s, "size"), c.want) << c.dbsize;
		EXPECT_EQ(field(s, "free"), c.want);
		struct shmid_ds ds;
		ASSERT_EQ(shmctl(database_shm_id(), IPC_STAT, &ds), 0);
		EXPECT_EQ(ds.shm_segsz, c.want);
		EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
		database_deinit(&cfg);
	}
}

TEST_F(Database, BlocksAreRoundedAndLaidInOrder)
{
	start(0);
	auto *a = static_cast<uint8_t *>(database_init_alloc("a", 10));
	auto *b = static_cast<uint8_t *>(database_init_alloc("b", 4));
	ASSERT_NE(a, nullptr);
	ASSERT_EQ(b, a + 12);
	EXPECT_EQ(run(CMD_SHOW).find("name=b size=4 offset=12 "), run(CMD_SHOW).find("name=b"));
	std::string s = run(CMD_STATUS);
	EXPECT_EQ(field(s, "alloced"), 16u);
	EXPECT_EQ(field(s, "free"), 16384u - 16);
	EXPECT_EQ(a[0], 0);
}

TEST_F(Database, RefusesWhatDoesNotFit)
{
	start(1024);
	EXPECT_EQ(database_init_alloc(nullptr, 4), nullptr);
	EXPECT_EQ(database_init_alloc("", 4), nullptr);
	EXPECT_EQ(database_init_alloc("zero", 0), nullptr);
	EXPECT_EQ(database_init_alloc("big", 1025), nullptr);
	EXPECT_EQ(database_init_alloc("huge", 0xfffffffe), nullptr);	// rounding overflow
	EXPECT_NE(database_init_alloc("all", 1021), nullptr);	// 1024 after rounding
	EXPECT_EQ(database_init_alloc("more", 1), nullptr);
}

TEST_F(Database, SixteenSlotsOnly)
{
	start(0);
	for (int i = 0; i < 16; i++)
		ASSERT_NE(database_init_alloc("blk", 4), nullptr) << i;
	EXPECT_EQ(database_init_alloc("blk", 4), nullptr);
	for (int i = 0; i < 16; i++)
		database_free("blk");
}

TEST_F(Database, FreedSpaceIsNotReused)
{
	start(0);
	auto *a = static_cast<uint8_t *>(database_init_alloc("radio", 24));
	database_init_alloc("bss", 100);
	database_free("radio");
	auto *c = static_cast<uint8_t *>(database_init_alloc("radio", 24));
	EXPECT_EQ(c, a + 124);
	std::string s = run(CMD_STATUS);
	EXPECT_EQ(field(s, "alloced"), 148u);
	EXPECT_EQ(field(s, "free"), 16384u - 148);
	// the freed slot is taken again, so the new block is listed first
	EXPECT_EQ(run(CMD_SHOW).rfind("name=radio size=24 offset=124", 0), 0u);
	database_free("radio");
	database_free("bss");
}

// The command socket never hands a client the daemon's own database as its
// argument segment, even when the creator check alone would let it through
// (here the "client" is the process that created both segments).
TEST_F(Database, OwnDatabaseIsNeverAttachedAsAClientSegment)
{
	start(0);
	struct ucred self = {getpid(), getuid(), getgid()};
	size_t segsz = 0;
	EXPECT_EQ(clisrv_attach(self, database_shm_id(), &segsz), nullptr);
	EXPECT_EQ(segsz, 0u);

	int own = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
	ASSERT_GE(own, 0);
	void *seg = clisrv_attach(self, own, &segsz);
	EXPECT_NE(seg, nullptr);	// a segment of the client's own is taken
	EXPECT_EQ(segsz, 4096u);
	if (seg)
		shmdt(seg);
	shmctl(own, IPC_RMID, nullptr);
}

// A daemon that dies leaves its segment behind; the record of its id lets
// the next start remove exactly that one.
struct DatabaseRecord : ::testing::Test {
	module_config cfg{};
	char dir[32] = "/tmp/orn-dbrec-XXXXXX";
	std::string path;

	void SetUp() override
	{
		ASSERT_NE(mkdtemp(dir), nullptr);
		path = std::string(dir) + "/shm";
		database_record_at(path.c_str());
	}
	void TearDown() override
	{
		database_record_at(nullptr);
		unlink(path.c_str());
		rmdir(dir);
	}
	static bool exists(int id)
	{
		struct shmid_ds ds;
		return shmctl(id, IPC_STAT, &ds) == 0;
	}
	// A daemon that starts its database and dies: its segment id and pid.
	int crashed(pid_t *pid)
	{
		*pid = fork();
		if (*pid == 0) {
			_exit(database_init(&cfg) == 0 ? 0 : 1);
		}
		int st = -1;
		waitpid(*pid, &st, 0);
		EXPECT_EQ(st, 0);
		FILE *f = std::fopen(path.c_str(), "r");
		int id = -1, cpid = 0;
		if (f) {
			EXPECT_EQ(std::fscanf(f, "shmid=%d cpid=%d", &id, &cpid), 2);
			std::fclose(f);
		}
		EXPECT_EQ(cpid, *pid);
		EXPECT_TRUE(exists(id));
		return id;
	}
	void write_record(int id, pid_t pid, mode_t mode)
	{
		FILE *f = std::fopen(path.c_str(), "w");
		ASSERT_NE(f, nullptr);
		std::fprintf(f, "shmid=%d cpid=%d\n", id, int(pid));
		std::fclose(f);
		chmod(path.c_str(), mode);
	}
};

TEST_F(DatabaseRecord, SegmentOfADeadDaemonIsRemovedAtStart)
{
	pid_t pid;
	int left = crashed(&pid);
	ASSERT_EQ(database_init(&cfg), 0);
	EXPECT_FALSE(exists(left));
	EXPECT_TRUE(exists(database_shm_id()));
	database_deinit(&cfg);
	EXPECT_NE(access(path.c_str(), F_OK), 0) << "a clean stop leaves no record";
}

TEST_F(DatabaseRecord, OnlyTheRecordedDaemonsOwnSegmentIsRemoved)
{
	pid_t pid;
	int left = crashed(&pid);
	int other = shmget(IPC_PRIVATE, 16384, IPC_CREAT | 0600);	// made by us, not by pid
	ASSERT_GE(other, 0);
	struct {
		int id;
		mode_t mode;
	} cases[] = {
		{other, 0600},	// another creator
		{left, 0666},	// a record anyone could have written
	};
	for (auto c : cases) {
		write_record(c.id, pid, c.mode);
		ASSERT_EQ(database_init(&cfg), 0);
		database_deinit(&cfg);
		EXPECT_TRUE(exists(c.id)) << c.id;
	}
	shmctl(other, IPC_RMID, nullptr);
	shmctl(left, IPC_RMID, nullptr);
}

} // namespace
