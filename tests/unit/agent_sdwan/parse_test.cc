// The SD-WAN sections of UCI "network" as the agent reads them, on small
// fixture files.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "inventory/sdwan_info.h"
#include "runtime/config.h"

namespace {

std::string fixture(const char *name)
{
	return std::string(SDWAN_FIXTURES) + "/" + name;
}

uint32_t ip(const char *text)
{
	return inet_addr(text);
}

const sdwan_info *load(const char *name)
{
	const sdwan_info *info = apd_sdwaninfo_load_pkg(fixture(name).c_str());
	EXPECT_NE(info, nullptr) << name;
	return info;
}

struct netif_case {
	unsigned slot;
	uint8_t idx;
	const char *wandev;
	uint8_t backup;
	uint8_t rule;
	uint16_t auto_sw;
	uint8_t encrypt;
	uint16_t mtu;
	const char *serverip;
	uint16_t serverport;
	bool configured;
};

TEST(SdwanNetifSection, OptionsFollowTheirRules)
{
	const netif_case cases[] = {
		// backup 13 -> bits 1 and 3; rule nat -> 0; no auto -> 1
		{0, 0, "eth1", 0x0A, 0, 1, 1, 1400, "10.1.2.3", 9000, true},
		// backup none -> 0; rule route -> 1; auto 0 -> 0
		{1, 1, "eth1", 0x00, 1, 0, 0, 0, "0.0.0.0", 0, true},
		// backup 9 sets nothing; no rule -> 0; encrypt without digits -> 0;
		// an address that does not parse is 0; mtu cut to 16 bits
		{2, 2, "eth2", 0x00, 0, 7, 0, 70000 & 0xFFFF, "0.0.0.0", 0, true},
		// digits 1 and 7 count, 8 and letters do not; the name is cut
		{3, 3, "averyveryverylo", 0x82, 0, 1, 1, 0, "0.0.0.0", 0, true},
	};
	const sdwan_info *info = load("netif.network");
	ASSERT_NE(info, nullptr);
	for (const netif_case &c : cases) {
		SCOPED_TRACE(c.slot);
		const sdwan_netif_cfg &n = info->netifs[c.slot];
		EXPECT_EQ(n.idx, c.idx);
		EXPECT_STREQ(n.wandev, c.wandev);
		EXPECT_EQ(n.backup, c.backup);
		EXPECT_EQ(n.rule, c.rule);
		EXPECT_EQ(n.auto_sw, c.auto_sw);
		EXPECT_EQ(n.encrypt, c.encrypt);
		EXPECT_EQ(n.mtu, c.mtu);
		EXPECT_EQ(n.serverip, ip(c.serverip));
		EXPECT_EQ(n.serverport, c.serverport);
		EXPECT_EQ(sdwan_netif_configured(info, c.slot), c.configured);
	}
	EXPECT_STREQ(info->netifs[0].username, "ap1");
	EXPECT_STREQ(info->netifs[0].password, "secret");
	EXPECT_STREQ(info->netifs[0].serverdomain, "vpn.example.test");
	// a list option counts as absent
	EXPECT_STREQ(info->netifs[1].username, "");
}

TEST(SdwanNetifSection, LongTextsAreCutInsideTheirFields)
{
	const sdwan_info *info = load("netif.network");
	ASSERT_NE(info, nullptr);
	const sdwan_netif_cfg &n = info->netifs[3];
	EXPECT_EQ(strlen(n.username), sizeof n.username - 1);
	EXPECT_EQ(strlen(n.password), sizeof n.password - 1);
	EXPECT_EQ(strlen(n.serverdomain), sizeof n.serverdomain - 1);
	EXPECT_EQ(std::string(n.username), std::string("user-name-of-far-more-than-thirty-one-characters")
						   .substr(0, 31));
}

TEST(SdwanNetifSection, IndexAboveThreeAndMissingIndexAreIgnored)
{
	const sdwan_info *info = load("netif.network");
	ASSERT_NE(info, nullptr);
	// idx 5 (eth9) and the section without idx (eth8, mtu 1200) leave no trace
	for (const sdwan_netif_cfg &n : info->netifs) {
		EXPECT_STRNE(n.wandev, "eth9");
		EXPECT_STRNE(n.wandev, "eth8");
		EXPECT_NE(n.mtu, 1200);
	}
}

TEST(SdwanNetifSection, SlotWithoutWanDeviceIsNotConfigured)
{
	const sdwan_info *info = load("routes.network");
	ASSERT_NE(info, nullptr);
	for (unsigned i = 0; i < SDWAN_NETIF_MAX; ++i)
		EXPECT_FALSE(sdwan_netif_configured(info, i)) << i;
}

TEST(SdwanRouteSection, SourcesAndFiveTuplesFillTheirItems)
{
	const sdwan_info *info = load("routes.network");
	ASSERT_NE(info, nullptr);
	const sdwan_netif_cfg &n0 = info->netifs[0];
	// a later section for netif 0 ("dest" ending in a letter) overwrote item 0 only
	EXPECT_STREQ(n0.srcif[0], "eth0.9");
	EXPECT_STREQ(n0.srcif[1], "mtk01");
	EXPECT_STREQ(n0.srcif[2], "br");
	EXPECT_STREQ(n0.srcif[3], "mtk11");  // mtk12 is the fifth name
	EXPECT_EQ(n0.routes[0].snet, ip("10.9.0.0"));
	EXPECT_EQ(n0.routes[0].smask, 16);
	EXPECT_EQ(n0.routes[1].snet, ip("192.168.1.0"));
	EXPECT_EQ(n0.routes[1].smask, 24);
	EXPECT_EQ(n0.routes[0].dnet, ip("0.0.0.0"));
	EXPECT_EQ(n0.routes[0].dmask, 0);
	EXPECT_EQ(n0.routes[1].dnet, ip("172.16.0.0"));
	EXPECT_EQ(n0.routes[1].dmask, 12);
	// 'x' separates too: tcpxudp
	EXPECT_EQ(n0.routes[0].proto, SDWAN_PROTO_TCP);
	EXPECT_EQ(n0.routes[1].proto, SDWAN_PROTO_UDP);
	EXPECT_EQ(n0.routes[0].sport, 80);
	EXPECT_EQ(n0.routes[1].sport, 443);
	EXPECT_EQ(n0.routes[0].dport, 8080);
	EXPECT_EQ(n0.routes[1].dport, 53);
	for (int k = 2; k < SDWAN_ROUTE_MAX; ++k) {
		const sdwan_route zero = {};
		EXPECT_EQ(memcmp(&n0.routes[k], &zero, sizeof zero), 0) << k;
	}
}

TEST(SdwanRouteSection, MalformedItemsAreSkippedInPlace)
{
	const sdwan_info *info = load("routes.network");
	ASSERT_NE(info, nullptr);
	const sdwan_netif_cfg &n2 = info->netifs[2];
	// a name of 16 characters or more is skipped; the next keeps its place
	EXPECT_STREQ(n2.srcif[0], "");
	EXPECT_STREQ(n2.srcif[1], "mtk02");
	// item 0 has no '/', item 2 is longer than 23 characters: both skipped
	EXPECT_EQ(n2.routes[0].snet, 0u);
	EXPECT_EQ(n2.routes[0].smask, 0);
	EXPECT_EQ(n2.routes[1].snet, ip("10.1.0.0"));
	EXPECT_EQ(n2.routes[1].smask, 16);
	EXPECT_EQ(n2.routes[2].snet, 0u);
	EXPECT_EQ(n2.routes[2].smask, 0);
	EXPECT_EQ(n2.routes[3].snet, ip("10.3.0.0"));
	// an unknown protocol is 0; the fifth item is beyond the routes
	EXPECT_EQ(n2.routes[0].proto, 0);
	EXPECT_EQ(n2.routes[1].proto, SDWAN_PROTO_UDP);
	EXPECT_EQ(n2.routes[3].proto, SDWAN_PROTO_TCP);
}

TEST(SdwanRouteSection, SectionsWithoutTheirNetifChangeNothing)
{
	const sdwan_info *info = load("routes.network");
	ASSERT_NE(info, nullptr);
	// dest index 7, no src, no dest: none of their addresses anywhere
	for (const sdwan_netif_cfg &n : info->netifs)
		for (const sdwan_route &r : n.routes) {
			EXPECT_NE(r.snet, ip("10.7.0.0"));
			EXPECT_NE(r.snet, ip("10.11.0.0"));
			EXPECT_NE(r.snet, ip("10.13.0.0"));
		}
	EXPECT_STREQ(info->netifs[1].srcif[0], "");
	EXPECT_STREQ(info->netifs[3].srcif[0], "");
}

TEST(SdwanAclSection, ModeCountAndMacsUpToTheFirstBadOne)
{
	const sdwan_info *info = load("acl.network");
	ASSERT_NE(info, nullptr);
	EXPECT_EQ(info->mode, 1);
	EXPECT_EQ(info->cnt, 3);
	const uint8_t a[6] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01};
	const uint8_t b[6] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x02};
	const uint8_t zero[6] = {};
	EXPECT_EQ(memcmp(info->maclist[0], a, 6), 0);
	EXPECT_EQ(memcmp(info->maclist[1], b, 6), 0);
	// lower case ends the list: the third and fourth stay empty
	EXPECT_EQ(memcmp(info->maclist[2], zero, 6), 0);
	EXPECT_EQ(memcmp(info->maclist[3], zero, 6), 0);
}

struct mac_case {
	const char *text;
	const char *want[4];  // the first four entries, "" for all-zero
};

std::string mac_text(const uint8_t *m)
{
	static const uint8_t zero[6] = {};
	if (memcmp(m, zero, 6) == 0)
		return "";
	char buf[18];
	snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4],
		 m[5]);
	return buf;
}

TEST(SdwanMacList, EachTextGivesItsEntries)
{
	const mac_case cases[] = {
		{"AA:BB:CC:DD:EE:01 AA-BB-CC-DD-EE-02", {"AA:BB:CC:DD:EE:01", "AA:BB:CC:DD:EE:02"}},
		{"  01:02:03:04:05:06\t0A:0B:0C:0D:0E:0F  ",
		 {"01:02:03:04:05:06", "0A:0B:0C:0D:0E:0F"}},
		{"1:2:3:4:5:6", {"01:02:03:04:05:06"}},
		// seven groups: this entry is skipped, the next keeps its place
		{"AA:BB:CC:DD:EE:01:02 11:22:33:44:55:66", {"", "11:22:33:44:55:66"}},
		{"AA:BB:CC:DD:EE:01:02:03:04:05:06:07:08 11:22:33:44:55:66",
		 {"", "11:22:33:44:55:66"}},
		// a longer group keeps its last two digits
		{"11:22:33:44:55:66 AAB:BB:CC:DD:EE:1234 22:22:22:22:22:22",
		 {"11:22:33:44:55:66", "AB:BB:CC:DD:EE:34", "22:22:22:22:22:22"}},
		// five groups, an empty group, a bad character: the list ends,
		// nothing of that entry is stored
		{"11:22:33:44:55:66 AA:BB:CC:DD:EE 22:22:22:22:22:22", {"11:22:33:44:55:66"}},
		{"11:22:33:44:55:66 AA::CC:DD:EE:01 22:22:22:22:22:22", {"11:22:33:44:55:66"}},
		{"11:22:33:44:55:66 AA:BB:CC:DD:EE:0G 22:22:22:22:22:22", {"11:22:33:44:55:66"}},
		{"AA:BB:CC:DD:EE:01:", {""}},
	};
	for (const mac_case &c : cases) {
		SCOPED_TRACE(c.text);
		sdwan_info info = {};
		apd_net_copymac(&info, c.text);
		for (int k = 0; k < 4; ++k)
			EXPECT_EQ(mac_text(info.maclist[k]), c.want[k] ? c.want[k] : "") << k;
	}
}

TEST(SdwanMacList, FaultsAreReportedUnderTheFunctionsName)
{
	struct {
		const char *text, *out;
	} cases[] = {
		{"AA:BB:CC:DD:EE:01:02 11:22:33:44:55:66",
		 "[DEBUG][apd_net_copymac]mac 0 has more than six groups, skipped\n"},
		{"AA:BB:CC:DD:EE:01 aa:bb:cc:dd:ee:03 AA:BB:CC:DD:EE:04",
		 "[DEBUG][apd_net_copymac]invalid char:a\n"},
		{"AA:BB:CC:DD:EE AA:BB:CC:DD:EE:0G", ""},	// a short MAC ends the list quietly
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		sdwan_info info = {};
		int old = debug_level;
		debug_level = 1;
		testing::internal::CaptureStdout();
		apd_net_copymac(&info, c.text);
		std::string out = testing::internal::GetCapturedStdout();
		debug_level = old;
		EXPECT_EQ(out, c.out);
	}
}

TEST(SdwanMacList, SeventeenMacsFillSixteenEntriesAndNoMore)
{
	std::string text;
	for (int k = 1; k <= 17; ++k) {
		char m[20];
		snprintf(m, sizeof m, "02:00:00:00:00:%02X ", k);
		text += m;
	}
	struct {
		sdwan_info info;
		uint8_t guard[16];
	} s;
	memset(&s, 0, sizeof s);
	apd_net_copymac(&s.info, text.c_str());
	EXPECT_EQ(s.info.maclist[15][5], 16);
	for (uint8_t g : s.guard)
		EXPECT_EQ(g, 0);
}

TEST(SdwanLoad, MissingOrBrokenPackageGivesNoRecord)
{
	ASSERT_NE(apd_sdwaninfo_load_pkg(fixture("netif.network").c_str()), nullptr);
	EXPECT_EQ(apd_sdwaninfo_load_pkg(fixture("absent.network").c_str()), nullptr);
	EXPECT_EQ(apd_sdwaninfo_load_pkg(fixture("broken.network").c_str()), nullptr);
	// the failed load cleared the record
	const sdwan_info *again = apd_sdwaninfo_load_pkg(fixture("acl.network").c_str());
	ASSERT_NE(again, nullptr);
	EXPECT_STREQ(again->netifs[0].wandev, "");
}

TEST(SdwanWalk, HandlerWithoutArgumentsIsRefused)
{
	const std::string path = fixture("netif.network");
	EXPECT_EQ(uci_sdwan_walk_pkg(path.c_str(), uci_sdwan_netif_callback, nullptr, nullptr,
				     nullptr, nullptr, nullptr),
		  3);
	EXPECT_EQ(uci_sdwan_walk_pkg(path.c_str(), nullptr, nullptr, uci_sdwan_routeif_callback,
				     nullptr, nullptr, nullptr),
		  3);
	EXPECT_EQ(uci_sdwan_walk_pkg(fixture("absent.network").c_str(), nullptr, nullptr, nullptr,
				     nullptr, nullptr, nullptr),
		  15);
}

}  // namespace
