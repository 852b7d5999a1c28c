// The writer: changes in memory, the export format, and the commit, whose
// temporary file and rename keep the old file whole on any failure.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "uci.h"

namespace {

std::string slurp(const std::string &path)
{
	std::string out;
	FILE *f = fopen(path.c_str(), "rb");
	if (!f)
		return "<missing>";
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		out.append(buf, n);
	fclose(f);
	return out;
}

bool spit(const std::string &path, const std::string &text)
{
	FILE *f = fopen(path.c_str(), "wb");
	if (!f)
		return false;
	bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
	return fclose(f) == 0 && ok;
}

std::vector<std::string> files_in(const std::string &dir)
{
	std::vector<std::string> out;
	if (DIR *d = opendir(dir.c_str())) {
		while (dirent *e = readdir(d))
			if (std::string n = e->d_name; n != "." && n != "..")
				out.push_back(n);	// temporary files start with a dot
		closedir(d);
	}
	std::sort(out.begin(), out.end());
	return out;
}

uci::package parsed(const std::string &text)
{
	uci::package p;
	uci::error err;
	EXPECT_EQ(uci::parse(text, p, err), 0) << err.message;
	return p;
}

std::string exported(const uci::package &p)
{
	std::string out;
	uci::format(p, out);
	return out;
}

// Same sections in the same order, with the same entries in the same order.
void expect_same(const uci::package &a, const uci::package &b)
{
	ASSERT_EQ(a.sections().size(), b.sections().size());
	for (size_t i = 0; i < a.sections().size(); i++) {
		const uci::section &x = a.sections()[i], &y = b.sections()[i];
		SCOPED_TRACE("section " + std::to_string(i));
		EXPECT_EQ(x.type(), y.type());
		EXPECT_EQ(x.name(), y.name());
		EXPECT_EQ(x.anonymous(), y.anonymous());
		ASSERT_EQ(x.entries().size(), y.entries().size());
		for (size_t k = 0; k < x.entries().size(); k++) {
			EXPECT_EQ(x.entries()[k].name, y.entries()[k].name);
			EXPECT_EQ(x.entries()[k].is_list, y.entries()[k].is_list);
			EXPECT_EQ(x.entries()[k].values, y.entries()[k].values);
		}
	}
}

TEST(UciWrite, ExportFormatOfTheDevicesLibrary)
{
	uci::package p = parsed("# a comment that is not kept\n"
				"config wifi-device radio0\n"
				"  option channel 11 # trailing\n"
				"  list ht_capab \"A B\"\n"
				"  list ht_capab C\n"
				"config wifi-iface\n"
				"  option ssid \"it's\"\n"
				"config 'odd;type'\n");
	EXPECT_EQ(exported(p), "\nconfig wifi-device 'radio0'\n"
			       "\toption channel '11'\n"
			       "\tlist ht_capab 'A B'\n"
			       "\tlist ht_capab 'C'\n"
			       "\nconfig wifi-iface\n"
			       "\toption ssid 'it'\\''s'\n"
			       "\nconfig 'odd;type'\n"
			       "\n");
	EXPECT_EQ(exported(uci::package()), "\n");
}

TEST(UciWrite, ValuesReadBackUnchanged)
{
	const std::string values[] = {
		"plain",	"with  spaces",	 "it's",	"'",	      "''quoted''",
		"a\"b\"",	"#not a comment", "a;b",	"back\\slash", "ends with \\",
		"line1\nline2", "cr\r\nlf\n",	 "\ttab ",	" lead",      "Caf\xc3\xa9 \x01\x7f",
		"\\'\\\"",	"\n",		 std::string(5000, 'x'),
	};
	uci::package p = parsed("config wifi-iface w\n\toption ssid old\n");
	uci::error err;
	for (const std::string &v : values) {
		SCOPED_TRACE(v.substr(0, 40));
		ASSERT_EQ(p.set("w", "ssid", v, err), 0) << err.message;
		const std::string v2 = v + "2";
		std::string_view two[] = {v, v2};
		ASSERT_EQ(p.set_list("@wifi-iface[0]", "maclist", two, err), 0) << err.message;
		uci::package q = parsed(exported(p));
		ASSERT_NE(q.find("w"), nullptr);
		EXPECT_EQ(q.find("w")->option("ssid"), v);
		auto l = q.find("w")->list("maclist");
		ASSERT_EQ(l.size(), 2u);
		EXPECT_EQ(l[0], v);
		EXPECT_EQ(l[1], v + "2");
		expect_same(p, q);
	}
	// An empty list element is kept too.
	std::string_view with_empty[] = {"", "x", ""};
	ASSERT_EQ(p.set_list("w", "maclist", with_empty, err), 0);
	uci::package q = parsed(exported(p));
	auto l = q.find("w")->list("maclist");
	EXPECT_EQ(std::vector<std::string>(l.begin(), l.end()), (std::vector<std::string>{"", "x", ""}));
}

TEST(UciWrite, ChangesKeepEverythingElseInPlace)
{
	const std::string text = "config wifi-device radio0\n"
				 "\toption channel 11\n"
				 "\tlist ht_capab A\n"
				 "\toption txpower 20\n"
				 "config wifi-iface\n"
				 "\toption device radio0\n"
				 "\toption ssid one\n"
				 "\toption key secret\n"
				 "config wifi-iface guest\n"
				 "\toption ssid two\n";
	uci::package p = parsed(text);
	uci::error err;
	ASSERT_EQ(p.set("radio0", "channel", "6", err), 0);
	ASSERT_EQ(p.set("radio0", "ht_capab", "B", err), 0);	// a list becomes an option, in place
	ASSERT_EQ(p.set("@wifi-iface[0]", "ssid", "new one", err), 0);
	ASSERT_EQ(p.set("@wifi-iface[-1]", "hidden", "1", err), 0);	// new: goes last
	ASSERT_EQ(p.unset("@wifi-iface[0]", "key", err), 0);
	EXPECT_EQ(exported(p), "\nconfig wifi-device 'radio0'\n"
			       "\toption channel '6'\n"
			       "\toption ht_capab 'B'\n"
			       "\toption txpower '20'\n"
			       "\nconfig wifi-iface\n"
			       "\toption device 'radio0'\n"
			       "\toption ssid 'new one'\n"
			       "\nconfig wifi-iface 'guest'\n"
			       "\toption ssid 'two'\n"
			       "\toption hidden '1'\n"
			       "\n");
	// The anonymous section keeps the name it was read with.
	EXPECT_EQ(parsed(exported(p)).sections()[1].name(), p.sections()[1].name());
}

TEST(UciWrite, EmptyValueOrNoValuesRemove)
{
	uci::package p = parsed("config t s\n\toption a 1\n\tlist b 2\n\toption c 3\n");
	uci::error err;
	ASSERT_EQ(p.set("s", "a", "", err), 0);
	ASSERT_EQ(p.set_list("s", "b", {}, err), 0);
	ASSERT_EQ(p.unset("s", "nothing", err), 0);	// absent: no error
	ASSERT_EQ(p.find("s")->entries().size(), 1u);
	EXPECT_EQ(p.find("s")->option("c"), "3");
}

TEST(UciWrite, Sections)
{
	uci::package p = parsed("config wifi-device radio0\nconfig wifi-iface\n");
	uci::error err;
	ASSERT_EQ(p.add_section("wifi-iface", "", err), 0);
	ASSERT_EQ(p.set("@wifi-iface[-1]", "ssid", "added", err), 0);
	ASSERT_EQ(p.add_section("wifi-iface", "guest", err), 0);
	ASSERT_EQ(p.add_section("wifi-iface", "guest", err), 0);	// exists, same type
	ASSERT_EQ(p.set("guest", "ssid", "g", err), 0);
	EXPECT_EQ(p.sections().size(), 4u);
	// Names as the device's library would give them on reading the file.
	EXPECT_EQ(p.sections()[2].name(), "cfg053579");
	uci::package q = parsed(exported(p));
	expect_same(p, q);
	EXPECT_EQ(q.lookup("@wifi-iface[1]")->option("ssid"), "added");
	std::vector<std::string> refs;
	for (const uci::section &s : p.sections()) {
		refs.push_back(p.ref(s));
		EXPECT_EQ(p.lookup(p.ref(s)), &s);
	}
	EXPECT_EQ(refs, (std::vector<std::string>{"radio0", "@wifi-iface[0]", "@wifi-iface[1]",
						   "guest"}));

	ASSERT_EQ(p.remove_section("@wifi-iface[0]", err), 0);
	ASSERT_EQ(p.remove_section("radio0", err), 0);
	EXPECT_EQ(exported(p), "\nconfig wifi-iface\n\toption ssid 'added'\n"
			       "\nconfig wifi-iface 'guest'\n\toption ssid 'g'\n\n");
}

TEST(UciWrite, RefusalsSayWhy)
{
	uci::package p = parsed("config wifi-device radio0\n\toption channel 1\n");
	const std::string before = exported(p);
	uci::error err;
	struct {
		int rc, code;
		const char *message;
	} cases[] = {
		{p.set("radio1", "channel", "1", err), uci::UCI_ERR_NOT_FOUND, "no section 'radio1'"},
		{p.set("@wifi-iface[0]", "ssid", "x", err), uci::UCI_ERR_NOT_FOUND,
		 "no section '@wifi-iface[0]'"},
		{p.set("radio0", "chan-nel", "1", err), uci::UCI_ERR_BAD_ID,
		 "invalid option name 'chan-nel'"},
		{p.unset("radio0", "", err), uci::UCI_ERR_BAD_ID, "invalid option name ''"},
		{p.set("radio0", "channel", std::string("1\0" "2", 3), err), uci::UCI_ERR_NUL,
		 "NUL byte in the value of 'channel'"},
		{p.add_section("wifi-iface", "radio0", err), uci::UCI_ERR_TYPE,
		 "section 'radio0' has type 'wifi-device'"},
		{p.add_section("wifi iface", "", err), uci::UCI_ERR_BAD_ID,
		 "invalid section type 'wifi iface'"},
		{p.add_section("wifi-iface", "a-b", err), uci::UCI_ERR_BAD_ID,
		 "invalid section name 'a-b'"},
		{p.remove_section("@wifi-device[1]", err), uci::UCI_ERR_NOT_FOUND,
		 "no section '@wifi-device[1]'"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(c.rc, c.code) << c.message;
	// Only the last message is still there; check them one by one.
	p.set("radio1", "channel", "1", err);
	EXPECT_STREQ(err.message, "no section 'radio1'");
	p.add_section("wifi-iface", "radio0", err);
	EXPECT_STREQ(err.message, "section 'radio0' has type 'wifi-device'");
	EXPECT_EQ(exported(p), before);	// nothing changed on any refusal
}

TEST(UciWrite, RealFilesRoundTrip)
{
	const std::string dir = ORN_UCI_REAL_DIR;
	int n = 0;
	for (const std::string &f : files_in(dir)) {
		if (!f.ends_with(".wireless") && !f.ends_with(".network"))
			continue;
		SCOPED_TRACE(f);
		n++;
		uci::package p;
		uci::error err;
		ASSERT_EQ(uci::load(dir + "/" + f, p, err), 0) << err.message;
		std::string once = exported(p);
		uci::package q = parsed(once);
		expect_same(p, q);
		EXPECT_EQ(exported(q), once);
	}
	EXPECT_GE(n, 18);
}

class UciCommit : public ::testing::Test {
protected:
	void SetUp() override
	{
		char tmpl[] = "/tmp/orn-ucicommit-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir_ = tmpl;
		path_ = dir_ + "/wireless";
	}
	void TearDown() override
	{
		std::string cmd = "rm -rf '" + dir_ + "'";
		ASSERT_EQ(system(cmd.c_str()), 0);
	}
	std::string dir_, path_;
};

TEST_F(UciCommit, WritesTheFileAndItReadsBack)
{
	ASSERT_TRUE(spit(path_, "# keep out\nconfig wifi-iface w\n\toption ssid old\n"));
	ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
	uci::package p;
	uci::error err;
	ASSERT_EQ(uci::load(path_, p, err), 0);
	const std::string ssid = "Cafe \"Bar\" #1; it's \\ a\nnet";
	ASSERT_EQ(p.set("w", "ssid", ssid, err), 0);
	ASSERT_EQ(p.set("w", "key", "pass word", err), 0);
	ASSERT_EQ(uci::commit(p, path_, err), 0) << err.message;

	EXPECT_EQ(slurp(path_), exported(p));
	uci::package q;
	ASSERT_EQ(uci::load(path_, q, err), 0) << err.message;
	EXPECT_EQ(q.find("w")->option("ssid"), ssid);
	EXPECT_EQ(q.find("w")->option("key"), "pass word");
	struct stat st;
	ASSERT_EQ(stat(path_.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0640u);	// the old file's mode
	EXPECT_EQ(files_in(dir_), std::vector<std::string>{"wireless"});	// no temporary left
}

TEST_F(UciCommit, NewFileIsPrivate)
{
	uci::package p;
	uci::error err;
	ASSERT_EQ(p.add_section("wifi-iface", "w", err), 0);
	ASSERT_EQ(p.set("w", "key", "secret", err), 0);
	ASSERT_EQ(uci::commit(p, path_, err), 0) << err.message;
	struct stat st;
	ASSERT_EQ(stat(path_.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(UciCommit, ReplacesTheFileBehindALink)
{
	ASSERT_EQ(mkdir((dir_ + "/real").c_str(), 0755), 0);
	ASSERT_TRUE(spit(dir_ + "/real/wireless", "config t s\n"));
	ASSERT_EQ(symlink("real/wireless", path_.c_str()), 0);
	uci::package p = parsed("config t s\n\toption x 1\n");
	uci::error err;
	ASSERT_EQ(uci::commit(p, path_, err), 0) << err.message;
	struct stat st;
	ASSERT_EQ(lstat(path_.c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	EXPECT_EQ(slurp(dir_ + "/real/wireless"), "\nconfig t 's'\n\toption x '1'\n\n");
	EXPECT_EQ(files_in(dir_ + "/real"), std::vector<std::string>{"wireless"});
}

TEST_F(UciCommit, FailureNamesTheStep)
{
	uci::package p = parsed("config t s\n");
	uci::error err;
	std::string nodir = dir_ + "/missing/wireless";
	EXPECT_EQ(uci::commit(p, nodir, err), uci::UCI_ERR_WRITE);
	EXPECT_EQ(std::string(err.message),
		  nodir + ": cannot create a temporary file: No such file or directory");
	EXPECT_EQ(uci::commit(p, "bad name", err), uci::UCI_ERR_NAME);

	// Text the reader would refuse is not written.
	ASSERT_TRUE(spit(path_, "config t s\n"));
	uci::package big = parsed("config t s\n");
	ASSERT_EQ(big.set("s", "x", std::string(uci::max_file_size, 'x'), err), 0);
	EXPECT_EQ(uci::commit(big, path_, err), uci::UCI_ERR_TOO_LARGE);
	EXPECT_EQ(slurp(path_), "config t s\n");
}

// In a child with a mount namespace of its own: a tiny tmpfs that runs
// full while the commit writes.
int full_disk_child()
{
	if (unshare(CLONE_NEWNS) != 0)
		return 77;
	if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
		return 77;
	char d[] = "/tmp/ucifullXXXXXX";
	if (!mkdtemp(d))
		return 77;
	if (mount("ucifull", d, "tmpfs", 0, "size=16k") != 0)
		return 77;
	std::string path = std::string(d) + "/wireless", filler = std::string(d) + "/filler";
	const std::string old = "config wifi-iface w\n\toption ssid 'old'\n# comment\n";
	int rc = 0;
	if (!spit(path, old))
		rc = 10;
	FILE *f = fopen(filler.c_str(), "w");
	std::string block(512, 'f');
	while (f && fwrite(block.data(), 1, block.size(), f) == block.size() && fflush(f) == 0) {
	}
	if (f)
		fclose(f);
	uci::package p;
	uci::error err;
	if (!rc && uci::load(path, p, err) != 0)
		rc = 11;
	if (!rc && p.set("w", "ssid", std::string(6000, 'n'), err) != 0)
		rc = 12;
	if (!rc) {
		int c = uci::commit(p, path, err);
		if (c == 0)
			rc = 1;	// reported success on a full disk
		else if (c != uci::UCI_ERR_WRITE ||
			 std::string(err.message).find("No space left on device") == std::string::npos)
			rc = 2;	// the wrong reason
		else if (slurp(path) != old)
			rc = 3;	// old file damaged
		else if (files_in(d) != std::vector<std::string>{"filler", "wireless"})
			rc = 4;	// temporary file left behind
	}
	unlink(filler.c_str());
	if (!rc && uci::commit(p, path, err) != 0)
		rc = 5;
	uci::package q;
	if (!rc && (uci::load(path, q, err) != 0 || q.find("w")->option("ssid") != std::string(6000, 'n')))
		rc = 6;
	umount(d);
	rmdir(d);
	return rc;
}

TEST(UciCommitFullDisk, OldFileStaysByteForByte)
{
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0)
		_exit(full_disk_child());
	int st = 0;
	ASSERT_EQ(waitpid(pid, &st, 0), pid);
	ASSERT_TRUE(WIFEXITED(st));
	if (WEXITSTATUS(st) == 77)
		GTEST_SKIP() << "no mount namespace here (not root?)";
	EXPECT_EQ(WEXITSTATUS(st), 0) << "1 success reported, 2 wrong reason, 3 old file damaged, "
					 "4 temp left, 5/6 not written after space returned";
}

} // namespace
