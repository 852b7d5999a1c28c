// Identity file readers and the version text.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "runtime/sysinfo.h"
#include "runtime/ossock.h"
#include "runtime/sysinfo_files.h"

namespace {

struct Mem {
	FILE *f;
	explicit Mem(const std::string &s) : text(s)
	{
		f = fmemopen(text.data(), text.size() ? text.size() : 1, "r");
		if (text.empty())
			fgetc(f);
	}
	~Mem() { fclose(f); }
	std::string text;
};

sys_info parse_version(const std::string &s, int *err)
{
	sys_info si = {};
	Mem m(s);
	*err = sys_parse_version(m.f, &si);
	return si;
}

TEST(SysVersion, ReleaseFile)
{
	int err;
	sys_info si = parse_version("PRD_TYPE=KIV-R300\nSOFT_MAJOR=2\nSOFT_MINOR=1\nSOFT_RELEASE=5\n"
				    "SOFT_PATCH=3\nSOFT_YEAR=2023\nSOFT_MONTH=7\nSOFT_DAY=9\n",
				    &err);
	ASSERT_EQ(err, 0);
	EXPECT_EQ(si.ver, 513);
	EXPECT_EQ(si.sp, 1283);
	EXPECT_EQ(si.date, 20230709u);
	EXPECT_STREQ(si.prd, "KIV-R300");
	char v[32];
	sys_version_str(v, si.date, si.ver, si.sp);
	EXPECT_STREQ(v, "V2.1_R5P3_20230709");
	sys_version_str(v, 20230115, 0x0102, 0x0304);
	EXPECT_STREQ(v, "V1.2_R3P4_20230115");
}

TEST(SysVersion, Cases)
{
	struct {
		const char *what;
		std::string text;
		bool ok;
		const char *prd;
		uint16_t ver;
	} cases[] = {
		{"no product type", "SOFT_MAJOR=1\n", false, "", 0},
		{"line without =", "PRD_TYPE=KIV-Q100\nbroken\n", false, "", 0},
		{"empty file", "", false, "", 0},
		{"later line wins", "PRD_TYPE=A\nPRD_TYPE=KIV-Q200\n", true, "KIV-Q200", 0},
		{"cut to 15", "PRD_TYPE=ABCDEFGHIJKLMNOPQ\n", true, "ABCDEFGHIJKLMNO", 0},
		{"bytes cut to 8 bits", "PRD_TYPE=X\nSOFT_MAJOR=257\nSOFT_MINOR=2\n", true, "X", 0x0102},
		{"CRLF lines", "PRD_TYPE=KIV-Q100\r\nSOFT_MAJOR=3\r\n\r\n", true, "KIV-Q100", 0x0300},
		{"unknown keys ignored", "FOO=bar\nPRD_TYPE=P\n", true, "P", 0},
		{"number text gives 0", "PRD_TYPE=P\nSOFT_MAJOR=x\n", true, "P", 0},
	};
	for (auto &c : cases) {
		int err;
		sys_info si = parse_version(c.text, &err);
		EXPECT_EQ(err == 0, c.ok) << c.what;
		if (c.ok) {
			EXPECT_STREQ(si.prd, c.prd) << c.what;
			EXPECT_EQ(si.ver, c.ver) << c.what;
		}
	}
}

TEST(SysBoard, SerialAndBoardNumbers)
{
	struct {
		const char *what;
		std::string data;
		const char *sn, *rn;
	} cases[] = {
		{"SN with 11 characters ignored", "SN:ABCDEFGHIJK\n", "", ""},
		{"SN with 14 keeps 12", "SN:ABCDEFGHIJKLMN\n", "ABCDEFGHIJKL", ""},
		{"RN with 17", "RN:12345678901234567\n", "", "12345678901234567"},
		{"RN with 20 keeps 18", "RN:12345678901234567890", "", "123456789012345678"},
		{"RN with 16 ignored", "RN:1234567890123456\n", "", ""},
		{"CR not part of RN", "RN:12345678901234567\r\n", "", "12345678901234567"},
		{"later line wins", "SN:AAAAAAAAAAAA\nSN:BBBBBBBBBBBB\n", "BBBBBBBBBBBB", ""},
		{"both", "xx\nSN:SSSSSSSSSSSS\nRN:RRRRRRRRRRRRRRRRR\n", "SSSSSSSSSSSS",
		 "RRRRRRRRRRRRRRRRR"},
		{"only 128 bytes read", std::string(120, 'z') + "\nSN:ABCDEFGHIJKL\n", "", ""},
	};
	for (auto &c : cases) {
		sys_info si = {};
		sys_parse_board(c.data.data(), c.data.size(), &si);
		EXPECT_STREQ(si.sn, c.sn) << c.what;
		EXPECT_STREQ(si.rn, c.rn) << c.what;
	}
}

TEST(SysCfg, RadioCountAndUserInfo)
{
	struct {
		std::string text;
		uint32_t want;
	} cfg[] = {
		{"ORN_MAXRDCNT=0\n", 0},
		{"ORN_MAXRDCNT=2\n", 2},
		{"OTHER=1\n", 1},
		{"stop\nORN_MAXRDCNT=2\n", 1},
		{"ORN_MAXRDCNT=2\nstop\nORN_MAXRDCNT=0\n", 2},
	};
	for (auto &c : cfg) {
		sys_info si = {};
		si.maxrdcnt = 1;
		Mem m(c.text);
		sys_parse_cfg(m.f, &si);
		EXPECT_EQ(si.maxrdcnt, c.want) << c.text;
	}

	sys_info si = {};
	strcpy(si.prd, "KIV-R300");
	Mem u("SN:1\nPRD_TYPE:KIV-Q100\n");
	sys_parse_user_info(u.f, &si);
	EXPECT_STREQ(si.prd, "KIV-Q100");
	Mem stop("PRD_TYPE=KIV-X\nPRD_TYPE:KIV-Z\n");
	sys_parse_user_info(stop.f, &si);
	EXPECT_STREQ(si.prd, "KIV-Q100");
}

TEST(SysIfmac, ArgumentsAndProductTable)
{
	uint8_t mac[6];
	EXPECT_EQ(sys_get_ifmac(nullptr, 6, 0), 3);
	EXPECT_EQ(sys_get_ifmac(mac, 5, 0), 3);
	strcpy(sys_get()->prd, "KIV-R300");
	EXPECT_STREQ(sys_ifname(SYS_IF_LAN), "br-lan");
	EXPECT_STREQ(sys_ifname(SYS_IF_IDENTITY), "eth0");
	strcpy(sys_get()->prd, "KIV-T400E");
	EXPECT_STREQ(sys_ifname(SYS_IF_LAN), "eth1");
	strcpy(sys_get()->prd, "KIV-X1");
	EXPECT_STREQ(sys_ifname(SYS_IF_LAN), "eth0");
	sys_unload();
	EXPECT_STREQ(sys_get()->prd, "");
}

} // namespace

namespace {

std::string sysfs_mac(const char *ifname)
{
	std::string p = std::string("/sys/class/net/") + ifname + "/address";
	FILE *f = fopen(p.c_str(), "r");
	if (!f)
		return "";
	char buf[32] = {};
	if (!fgets(buf, sizeof(buf), f))
		buf[0] = '\0';
	fclose(f);
	std::string s = buf;
	if (!s.empty() && s.back() == '\n')
		s.pop_back();
	return s;
}

// Runs on the host (interfaces may be missing) and inside the device
// sandbox with ORN_EXPECT_IFACES=1, where eth0, eth1 and br-lan are real.
TEST(SysIfmac, MatchesTheKernelsAddresses)
{
	bool expect = getenv("ORN_EXPECT_IFACES") != nullptr;
	struct {
		const char *prd;
		int which;
		const char *ifname;
	} cases[] = {
		{"KIV-R300", SYS_IF_LAN, "br-lan"}, {"KIV-R300", SYS_IF_IDENTITY, "eth0"},
		{"KIV-T400E", SYS_IF_LAN, "eth1"},  {"KIV-X1", SYS_IF_LAN, "eth0"},
	};
	for (auto &c : cases) {
		strcpy(sys_get()->prd, c.prd);
		uint8_t mac[6] = {};
		int err = sys_get_ifmac(mac, sizeof(mac), c.which);
		std::string want = sysfs_mac(c.ifname);
		if (want.empty()) {
			EXPECT_FALSE(expect) << c.ifname << " missing";
			EXPECT_EQ(err, 19) << c.ifname;
			continue;
		}
		ASSERT_EQ(err, 0) << c.ifname;
		char got[18];
		snprintf(got, sizeof(got), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
			 mac[3], mac[4], mac[5]);
		EXPECT_EQ(got, want) << c.prd << " " << c.ifname;
		EXPECT_EQ(ioctl_sock_count(), 0) << "reference kept";
	}
	sys_unload();
}

} // namespace

namespace {

void write_release(const char *prd)
{
	std::ofstream("/etc/kiv_release") << "SOFT_MAJOR=2\nSOFT_MINOR=1\nSOFT_RELEASE=5\n"
					     "SOFT_PATCH=3\nSOFT_YEAR=2023\nSOFT_MONTH=7\n"
					     "SOFT_DAY=9\nPRD_TYPE="
					  << prd << "\n";
}

// In a child with a mount namespace of its own, over an /etc and /tmp of
// its own: two modules take the identity, the release file changes, and
// the record read first stays until the second module gives it back.
int holders_child()
{
	if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
		return 77;
	if (mount("sysetc", "/etc", "tmpfs", 0, "size=64k") ||
	    mount("systmp", "/tmp", "tmpfs", 0, "size=64k"))
		return 77;
	write_release("KIV-R300");
	sys_info *first = sys_load();
	if (!first || strcmp(first->prd, "KIV-R300") != 0)
		return 1;  // not read
	write_release("KIV-Q600");
	if (sys_load() != first || strcmp(first->prd, "KIV-R300") != 0)
		return 2;  // a second holder read the files again
	sys_unload();
	if (strcmp(sys_get()->prd, "KIV-R300") != 0)
		return 3;  // cleared under the other holder
	sys_unload();
	if (sys_get()->prd[0])
		return 4;  // the last holder left it behind
	sys_info *again = sys_load();
	if (!again || strcmp(again->prd, "KIV-Q600") != 0)
		return 5;  // a new first holder did not read the files
	sys_unload();
	unlink("/etc/kiv_release");
	if (sys_load() || sys_get()->prd[0])
		return 6;  // a failed load holds something
	return 0;
}

TEST(SysLoad, HeldUntilTheLastHolderGivesItBack)
{
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0)
		_exit(holders_child());
	int st = 0;
	ASSERT_EQ(waitpid(pid, &st, 0), pid);
	ASSERT_TRUE(WIFEXITED(st));
	if (WEXITSTATUS(st) == 77)
		GTEST_SKIP() << "no mount namespace here (not root?)";
	EXPECT_EQ(WEXITSTATUS(st), 0) << "1 not read, 2 read twice, 3 cleared under a holder, "
					 "4 left behind, 5 not read again, 6 failed load held";
}

} // namespace
