// Every real-world package in real/ loads with the sections and values a
// person reading the file sees.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uci.h"

namespace {

std::string real_dir()
{
	return ORN_UCI_REAL_DIR;
}

std::vector<std::string> files_in(const std::string &dir)
{
	std::vector<std::string> out;
	DIR *d = opendir(dir.c_str());
	if (!d)
		return out;
	while (dirent *e = readdir(d)) {
		std::string n = e->d_name;
		if (n.ends_with(".wireless") || n.ends_with(".network"))
			out.push_back(n);
	}
	closedir(d);
	return out;
}

uci::package load_real(const std::string &file)
{
	uci::package p;
	uci::error err;
	int rc = uci::load(real_dir() + "/" + file, p, err);
	EXPECT_EQ(rc, 0) << err.message;
	return p;
}

TEST(UciReal, EveryFileLoadsWithCleanValues)
{
	auto files = files_in(real_dir());
	ASSERT_FALSE(files.empty()) << "no fixtures in " << real_dir();
	for (const auto &f : files) {
		SCOPED_TRACE(f);
		uci::package p = load_real(f);
		EXPECT_FALSE(p.sections().empty());
		// Indentation, trailing blanks and comments never leak into values.
		for (const auto &s : p.sections()) {
			for (const auto &e : s.entries()) {
				for (const auto &v : e.values) {
					SCOPED_TRACE(std::string(s.type()) + " " + e.name + "=" + v);
					EXPECT_EQ(v.find_first_of("\r\n"), std::string::npos);
					if (!v.empty()) {
						EXPECT_NE(v.front(), ' ');
						EXPECT_NE(v.back(), ' ');
						EXPECT_NE(v.back(), '\t');
					}
				}
			}
		}
	}
}

// The shared set may grow: each of its files must load too, and the copy
// here must keep up with it.
TEST(UciReal, SharedSetLoadsAndIsCopied)
{
	const char *env = getenv("ORN_UCI_REAL");
	std::string shared = env ? env : "/work/shared/fixtures/uci-real";
	auto files = files_in(shared);
	if (files.empty())
		GTEST_SKIP() << "no shared fixture set at " << shared;
	auto copied = files_in(real_dir());
	for (const auto &f : files) {
		SCOPED_TRACE(f);
		uci::package p;
		uci::error err;
		EXPECT_EQ(uci::load(shared + "/" + f, p, err), 0) << err.message;
		EXPECT_NE(std::find(copied.begin(), copied.end(), f), copied.end());
	}
}

struct layout {
	const char *file;
	std::vector<std::string> types;	// section types in file order
};

TEST(UciReal, SectionsInFileOrder)
{
	const layout cases[] = {
		{"ax3000t-1.wireless", {"wifi-device", "wifi-iface", "wifi-device", "wifi-iface"}},
		{"cudywr3000-1.wireless",
		 {"wifi-device", "wifi-device", "wifi-iface", "wifi-iface", "wifi-iface"}},
		{"mt7628-1.wireless", {"wifi-device", "wifi-iface", "wifi-iface"}},
		{"netifd-1.wireless", {"wifi-device", "wifi-iface", "wifi-vlan", "wifi-station"}},
		{"pku-1.wireless", {"wifi-device", "wifi-iface"}},
		{"r6220-1.wireless", {"wifi-device", "wifi-device", "wifi-iface", "wifi-iface"}},
		{"wrt1900ac-1.wireless",
		 {"wifi-device", "wifi-iface", "wifi-device", "wifi-iface", "wifi-iface"}},
		{"e2dk4r-1.network",
		 {"interface", "globals", "device", "interface", "device", "interface", "interface"}},
		{"netifd-1.network",
		 {"interface", "device", "device", "device", "interface", "interface", "interface",
		  "interface", "alias", "route6", "interface", "interface", "route"}},
		{"slashgordon-1.network",
		 {"interface", "globals", "interface", "interface", "interface", "switch",
		  "switch_vlan", "switch_vlan", "interface"}},
		{"movistar-1.network",
		 {"interface", "globals", "device", "interface", "device", "interface", "interface",
		  "device", "interface", "route", "route", "route", "route"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.file);
		uci::package p = load_real(c.file);
		std::vector<std::string> got;
		for (const auto &s : p.sections())
			got.emplace_back(s.type());
		EXPECT_EQ(got, c.types);
	}
	EXPECT_EQ(load_real("travelrouter-1.network").sections().size(), 22u);
	EXPECT_EQ(load_real("omnia-1.network").sections().size(), 9u);
	EXPECT_EQ(load_real("orangetv-1.network").sections().size(), 12u);
}

struct spot {
	const char *file;
	const char *ref;	// section name or @type[index]
	const char *option;
	const char *want;	// nullptr: the getter reports it absent
};

TEST(UciReal, OptionValues)
{
	const spot cases[] = {
		// Unquoted values aligned with spaces, a name after two blanks,
		// a commented-out option, '#' inside quotes.
		{"netifd-1.wireless", "radio0", "htmode", "HE20"},
		{"netifd-1.wireless", "radio0", "disabled", nullptr},
		{"netifd-1.wireless", "vif0", "encryption", "none"},
		{"netifd-1.wireless", "@wifi-vlan[0]", "name", "v#"},
		{"netifd-1.wireless", "@wifi-vlan[0]", "vid", "*"},
		{"netifd-1.wireless", "@wifi-station[-1]", "mac", "00:11:22:33:44:55"},
		{"netifd-1.network", "lan2", "ifname", "eth0.3 eth0.5"},
		{"netifd-1.network", "lan2", "dns", "192.168.1.5 192.168.1.6"},
		{"netifd-1.network", "wan", "password", "bar"},
		{"netifd-1.network", "@route6[0]", "target", "::0/0"},
		{"netifd-1.network", "@device[0]", "ifname", nullptr},	// a list
		{"ax3000t-1.wireless", "default_radio0", "time_zone", "<+04>-4"},
		{"ax3000t-1.wireless", "radio1", "htmode", "HE160"},
		{"ax3000t-1.wireless", "default_radio1", "encryption", "sae-mixed"},
		{"r6220-1.wireless", "radio0", "disabled", "1"},
		{"r6220-1.wireless", "radio1", "path",
		 "1e140000.pcie/pci0000:00/0000:00:00.0/0000:01:00.0"},
		{"cudywr3000-1.wireless", "@wifi-iface[0]", "eap_type", "peap"},
		{"cudywr3000-1.wireless", "@wifi-iface[1]", "key", "your_wifi_password"},
		{"cudywr3000-1.wireless", "@wifi-iface[2]", "ssid", "OpenWrt-5G"},
		{"e2dk4r-1.wireless", "default_radio0", "key", "<PASSWORD>"},
		{"e2dk4r-1.wireless", "radio0", "htmode", "HT40+"},
		// Trailing blanks and a tab after values, a mixed indent.
		{"mt7628-1.wireless", "@wifi-iface[1]", "ssid", "WOW FI - FASTWEB"},
		{"mt7628-1.wireless", "@wifi-iface[1]", "encryption", "wpa2+ccmp"},
		{"mt7628-1.wireless", "@wifi-iface[1]", "auth", "auth=MSCHAPV2"},
		{"mt7628-1.wireless", "@wifi-iface[1]", "password", "your-password"},
		{"wdr4300-1.wireless", "radio0", "macaddr", "xx:xx:xx:xx:xx:xx"},
		{"wdr4300-1.wireless", "radio0", "txpower", "17"},
		{"wdr4300-1.wireless", "radio0", "ht_capab", nullptr},
		{"wdr4300-1.wireless", "@wifi-iface[0]", "auth_port", "1084"},
		{"wdr4300-1.wireless", "@wifi-iface[1]", "device", "radio1"},
		{"wdr4300-1.wireless", "radio1", "disabled", "1"},
		{"pku-1.wireless", "radio0", "path", "platform/ar933x_wmac"},
		{"pku-1.wireless", "@wifi-iface[0]", "key", "civilization"},
		{"pku-1.wireless", "@wifi-iface[0]", "network", "wifi"},
		{"wrt1900ac-1.wireless", "@wifi-iface[0]", "ssid", "Admin WiFi"},
		{"wrt1900ac-1.wireless", "@wifi-iface[1]", "network", "chilli"},
		{"wrt1900ac-1.wireless", "@wifi-iface[2]", "ssid", nullptr},
		// option key '': no option at all, as the device reads it.
		{"bcuccioli-1.wireless", "default_radio0", "key", nullptr},
		{"bcuccioli-1.wireless", "default_radio0", "encryption", "psk2"},
		{"bcuccioli-1.wireless", "mesh_five", "mesh_id", "ZD4Pbfeu3Ob6dGzJ"},
		{"bcuccioli-1.wireless", "mesh_five", "ifname", "mesh1"},
		{"mtwifi7981-1.wireless", "MT7981_1_1", "txpower", "100"},
		{"mtwifi7981-1.wireless", "MT7981_1_2", "phy", "rax0"},
		{"mtwifi7981-1.wireless", "default_MT7981_1_2", "ssid", "ImmortalWrt-5G"},
		// Trailing comments after values, comments holding quotes.
		{"omnia-1.network", "lan", "ip6assign", "60"},
		{"omnia-1.network", "wan", "hostname", "livebox"},
		{"omnia-1.network", "@device[1]", "vid", "832"},
		{"omnia-1.network", "wan_pppoe", "disabled", "1"},
		{"omnia-1.network", "br_lan", "name", "br-lan"},
		{"movistar-1.network", "iptv", "ipaddr", "10.xxx.yyy.zzz"},
		{"movistar-1.network", "wan", "username", "adslppp@telefonicanetpa"},
		{"movistar-1.network", "@device[1]", "mtu", "1492"},
		{"movistar-1.network", "@route[-1]", "target", "172.26.80.0/21"},
		// Quoted section type and option names.
		{"slashgordon-1.network", "public", "proto", "static"},
		{"slashgordon-1.network", "public", "netmask", "255.255.255.0"},
		{"slashgordon-1.network", "@switch_vlan[0]", "ports", "0 1 2 3 5t"},
		{"travelrouter-1.network", "vlan4", "ipaddr", "192.168.8.15"},
		{"travelrouter-1.network", "wwan6", "device", "@wwan"},
		{"travelrouter-1.network", "policy_default_rt_vpn", "mark", "0x8000/0xc000"},
		{"travelrouter-1.network", "@rule[-1]", "invert", "0"},
		{"e2dk4r-1.network", "wan", "device", "wan"},
		{"e2dk4r-1.network", "wan", "proto", "dhcp"},
		{"e2dk4r-1.network", "wan", "username", nullptr},	// commented out
		{"orangetv-1.network", "IPTV", "device", "eth5.838"},
		{"orangetv-1.network", "lanTV", "netmask", "255.255.255.248"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.file) + " " + c.ref + " " + c.option);
		uci::package p = load_real(c.file);
		const uci::section *s = p.lookup(c.ref);
		ASSERT_NE(s, nullptr);
		auto v = s->option(c.option);
		if (c.want) {
			ASSERT_TRUE(v.has_value());
			EXPECT_EQ(*v, c.want);
		} else {
			EXPECT_FALSE(v.has_value());
		}
	}
}

struct list_spot {
	const char *file;
	const char *ref;
	const char *list;
	std::vector<std::string> want;
};

TEST(UciReal, ListValues)
{
	const list_spot cases[] = {
		{"netifd-1.network", "@device[0]", "ifname", {"eth0.1", "eth0.2", "bond0"}},
		{"netifd-1.network", "@device[2]", "ports", {"eth0.123", "eth0.124"}},
		{"pku-1.wireless", "radio0", "ht_capab",
		 {"SHORT-GI-20", "SHORT-GI-40", "RX-STBC1", "DSSS_CCK-40"}},
		{"wdr4300-1.wireless", "radio1", "ht_capab",
		 {"LDPC", "SHORT-GI-20", "SHORT-GI-40", "TX-STBC", "RX-STBC1", "DSSS_CCK-40"}},
		{"e2dk4r-1.network", "lan", "ipaddr", {"<ROUTER_IP_ADDRESS>"}},
		{"omnia-1.network", "@device[1]", "egress_qos_mapping", {"1:0", "0:6", "6:6"}},
		{"orangetv-1.network", "@device[2]", "egress_qos_mapping", {"4:4"}},
		{"omnia-1.network", "lan", "ip6assign", {}},	// a plain option
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.file) + " " + c.ref + " " + c.list);
		uci::package p = load_real(c.file);
		const uci::section *s = p.lookup(c.ref);
		ASSERT_NE(s, nullptr);
		auto l = s->list(c.list);
		EXPECT_EQ(std::vector<std::string>(l.begin(), l.end()), c.want);
	}
	uci::package omnia = load_real("omnia-1.network");
	const uci::section *wan = omnia.find("wan");
	ASSERT_NE(wan, nullptr);
	auto send = wan->list("sendopts");
	ASSERT_EQ(send.size(), 5u);
	EXPECT_EQ(send[0], "61:01112233AABBCC");
	EXPECT_EQ(send[4], "90:XAUTH");
}

TEST(UciReal, NamesAndAnonymousSections)
{
	uci::package p = load_real("netifd-1.wireless");
	EXPECT_EQ(p.name(), "netifd-1.wireless");
	ASSERT_EQ(p.sections().size(), 4u);
	EXPECT_EQ(p.sections()[0].name(), "radio0");
	EXPECT_EQ(p.sections()[1].name(), "vif0");
	EXPECT_TRUE(p.sections()[2].anonymous());
	EXPECT_EQ(p.sections()[2].name(), "cfg041d12");
	EXPECT_EQ(p.sections()[2].line(), 16u);
	EXPECT_EQ(load_real("mt7628-1.wireless").lookup("@wifi-iface[0]")->name(), "cfg033579");
	EXPECT_EQ(p.find("@wifi-iface", 0), nullptr);
	EXPECT_EQ(p.find("wifi-iface", 0), &p.sections()[1]);

	uci::package s = load_real("slashgordon-1.network");
	const uci::section *pub = s.find("public");
	ASSERT_NE(pub, nullptr);
	EXPECT_EQ(pub->type(), "interface");
	EXPECT_EQ(pub->entries().size(), 3u);
}

} // namespace
