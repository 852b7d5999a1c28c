// The snapshot on disk: taken whole or not at all, put back file by file
// (a file that was missing goes again), the record and the last rollback.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "sac/rollback_internal.h"

namespace {

std::string slurp(const std::string &path)
{
	std::ifstream f(path);
	if (!f)
		return "<missing>";
	std::stringstream s;
	s << f.rdbuf();
	return s.str();
}

void spit(const std::string &path, const std::string &text)
{
	std::ofstream(path) << text;
}

bool exists(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

class RollbackStore : public testing::Test {
protected:
	void SetUp() override
	{
		char tmpl[] = "/tmp/rb-store.XXXXXX";
		root_ = mkdtemp(tmpl);
		mkdir((root_ + "/config").c_str(), 0755);
		saved_ = rb_paths_get();
		rb_paths_set({root_ + "/orn/rollback",
			      {root_ + "/config/kiv.conf", root_ + "/config/wireless"},
			      root_ + "/sys"});
		dir_ = root_ + "/orn/rollback";
		kiv_ = root_ + "/config/kiv.conf";
		wl_ = root_ + "/config/wireless";
	}
	void TearDown() override
	{
		rb_paths_set(saved_);
		EXPECT_EQ(system(("chmod -R u+w " + root_ + " && rm -rf " + root_).c_str()), 0);
	}

	rb_record record(uint16_t task = 3)
	{
		rb_record r;
		r.task = r.first = task;
		r.changed = 1000;
		r.deadline = 1060;
		r.grace = 60;
		r.names = {"br-lan", "eth0"};
		return r;
	}

	rb_paths saved_;
	std::string root_, dir_, kiv_, wl_;
};

TEST_F(RollbackStore, TakeAndRestore)
{
	spit(kiv_, "bss set ridx=0 ssid=\"orig\"\n");
	chmod(kiv_.c_str(), 0600);
	// no wireless file at the snapshot: none after the rollback either
	rb_layout l{{"br-lan", "eth0"}, {{"br-lan", {"eth0"}}}};
	ASSERT_EQ(rb_snapshot_take(record(), &l), 0);
	struct stat st;
	ASSERT_EQ(stat(dir_.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0700u);
	ASSERT_EQ(stat((dir_ + "/snap/kiv.conf").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	EXPECT_FALSE(exists(dir_ + "/snap.new"));

	spit(kiv_, "bss set ridx=0 ssid=\"cut\"\n");
	spit(wl_, "config wifi-iface 'x'\n");
	rb_layout back;
	bool have = false;
	ASSERT_EQ(rb_snapshot_restore(&back, &have), 0);
	EXPECT_EQ(slurp(kiv_), "bss set ridx=0 ssid=\"orig\"\n");
	ASSERT_EQ(stat(kiv_.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	EXPECT_FALSE(exists(wl_));
	ASSERT_TRUE(have);
	EXPECT_EQ(back.bridges.size(), 1u);

	rb_record r;
	ASSERT_TRUE(rb_record_read(&r));
	EXPECT_EQ(r.task, 3);
	EXPECT_EQ(r.deadline, 1060);
	EXPECT_EQ(r.names, (std::vector<std::string>{"br-lan", "eth0"}));
	rb_snapshot_drop();
	EXPECT_FALSE(rb_record_read(&r));
	EXPECT_FALSE(exists(dir_ + "/snap"));
}

TEST_F(RollbackStore, AFailedSnapshotLeavesNothingPending)
{
	spit(kiv_, "x\n");
	// a file that cannot be copied (here a folder): no snapshot at all
	ASSERT_EQ(mkdir(wl_.c_str(), 0755), 0);
	EXPECT_NE(rb_snapshot_take(record(), nullptr), 0);
	rb_record r;
	EXPECT_FALSE(rb_record_read(&r));
	EXPECT_FALSE(exists(dir_ + "/snap"));
	EXPECT_FALSE(exists(dir_ + "/snap.new"));
	// no folder where the snapshot goes
	ASSERT_EQ(rmdir(wl_.c_str()), 0);
	ASSERT_EQ(system(("rm -rf " + dir_ + " && touch " + dir_).c_str()), 0);
	EXPECT_EQ(rb_snapshot_take(record(), nullptr), ENOTDIR);
}

TEST_F(RollbackStore, HalfWrittenSnapshotsAreNotTaken)
{
	rb_record r;
	// the copies were renamed into place, the record never came
	ASSERT_EQ(system(("mkdir -p " + dir_ + "/snap " + dir_ + "/snap.new").c_str()), 0);
	EXPECT_FALSE(rb_record_read(&r));
	EXPECT_FALSE(exists(dir_ + "/snap"));
	EXPECT_FALSE(exists(dir_ + "/snap.new"));
	// a record without its snapshot
	spit(dir_ + "/pending", rb_record_format(record()));
	EXPECT_FALSE(rb_record_read(&r));
	EXPECT_FALSE(exists(dir_ + "/pending"));
}

TEST_F(RollbackStore, ARecordThatDoesNotReadStillNamesItsSnapshot)
{
	ASSERT_EQ(rb_snapshot_take(record(), nullptr), 0);
	spit(dir_ + "/pending", "task=3\ndeadline=soon\n");
	rb_record r;
	ASSERT_TRUE(rb_record_read(&r));
	EXPECT_EQ(r.deadline, 0);  // the caller watches a whole grace period
}

TEST_F(RollbackStore, RecordText)
{
	rb_record r = record(7);
	r.first = 5;
	r.decided = true;
	std::string text = rb_record_format(r);
	EXPECT_EQ(text, "task=7\nfirst=5\nchanged=1000\ndeadline=1060\ngrace=60\ndecided=1\n"
			"names=br-lan,eth0\n");
	rb_record back;
	ASSERT_TRUE(rb_record_parse(text + "later=1\n", &back));
	EXPECT_EQ(back.task, 7);
	EXPECT_EQ(back.first, 5);
	EXPECT_TRUE(back.decided);
	EXPECT_EQ(back.names, r.names);
	for (const char *bad : {"", "task=1\n", "deadline=-5\n", "deadline=1\nfirst\n",
				"deadline=12345678901234567890\n"})
		EXPECT_FALSE(rb_record_parse(bad, &back)) << bad;
}

TEST_F(RollbackStore, LastRollback)
{
	rb_last l;
	EXPECT_FALSE(rb_last_read(&l));
	rb_last w{1234, 9, 60, "auto", "replay failed 14"};
	ASSERT_EQ(rb_last_write(w), 0);
	ASSERT_TRUE(rb_last_read(&l));
	EXPECT_EQ(l.time, 1234);
	EXPECT_EQ(l.task, 9);
	EXPECT_EQ(l.after, 60u);
	EXPECT_EQ(l.how, "auto");
	EXPECT_EQ(l.result, "replay failed 14");
}

}  // namespace
