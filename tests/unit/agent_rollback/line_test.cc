// Which task command lines the rollback watches, and the bridge names it
// takes from them.
#include <gtest/gtest.h>

#include "sac/rollback.h"
#include "sac/rollback_internal.h"

namespace {

struct line_case {
	const char *line;
	bool config;
};

const line_case kLines[] = {
	// the configuration verbs and module sets
	{"kivorn bss set ridx=0 widx=0 ssid=x", true},
	{"kivorn radio set ridx=1 channel=36", true},
	{"kivorn sys set lanvlan=12", true},
	{"kivorn bridge set op=delif br=br-lan if=eth0", true},
	{"kivorn portmap set op=add proto=1", true},
	{"kivorn flowlimit set op=ipv6 state=1", true},
	{"kivorn sdwan set op=net ifname=eth1", true},
	{"kivorn flowsdwan set op=add", true},
	{"kivorn tuple set op=add", true},
	{"/usr/bin/kivorn modwlan ridx=0 widx=1 ssid=y", true},
	{"kivorn addwlan ridx=0 ssid=x\nkivorn reload\n", true},  // the VAC's event type 1
	{"kivorn delwlan ridx=0 widx=1", true},
	{"kivorn modrd ridx=0 channel=6", true},
	{"kivorn reload", true},
	// with calls that change nothing, joined by any of the separators
	{"kivorn bss set ssid=x; kivorn save", true},
	{"kivorn bss set ssid=x && kivorn save || kivorn bss show", true},
	{"kivorn bss show ; kivorn radio set ridx=0 up=1 ;", true},
	{"kivorn bss set ssid=\"Cafe; Bar\" key='a|b'", true},  // separators quoted
	{"kivorn bss set ssid=a\\;b", true},
	{"kivorn bss set ssid=x # then reboot; reboot", true},     // a comment
	{"kivorn bss set ssid=a#b", true},
	{"kivorn bss set ssid=x \\\n widx=2", true},              // a continued line
	// with anything else the line runs: its kivorn calls still change
	// configuration
	{"kivorn bss set ssid=x; echo done", true},
	{"FOO=1 kivorn bss set ssid=x", true},
	{"kivorn bss set ssid=x; kivorn sysreboot", true},
	{"kivorn bss set ssid=x | tee /tmp/out", true},
	{"echo start | kivorn bss set ssid=x", true},
	{"kivorn bss set ssid=x &", true},
	{"kivorn bss set ssid=x > /tmp/out 2>&1", true},
	{"kivorn bss set ssid=$(cat /tmp/name)", true},
	{"kivorn bss set ssid=`cat /tmp/name`", true},
	{"kivorn bss set ssid=\"$HOME\"", true},
	{"(kivorn bss set ssid=x)", true},
	{"uci set wireless.x.ssid=y && uci commit\nkivorn reload\n", true},
	{"kivorn bss set ssid=x\\", true},  // the shell keeps a last backslash
	// nothing that changes configuration
	{"kivorn sys show", false},
	{"kivorn bss status; kivorn save", false},
	{"kivorn usrcfg set op=sync", false},
	{"kivorn module help", false},
	{"", false},
	{" ; ", false},
	{"echo kivorn bss set ssid=x", false},
	{"FOO=1 echo kivorn reload", false},
	{"1FOO=1 kivorn bss set ssid=x", false},  // no variable: a command
	{"kivorn sta set op=kick mac=00:11:22:33:44:55", false},
	{"kivorn upgrade http://x/fw.bin", false},
	{"kivorn sysreboot; ip link set eth0 nomaster", false},
	{"kivorn nosuchmodule set a=b", false},
	// a quote left open: the shell runs nothing
	{"kivorn bss set ssid='open", false},
	{"kivorn bss set ssid=\"open", false},
	{"kivorn bss set ssid=x; echo \"open", false},
};

TEST(RollbackLine, WatchedLines)
{
	for (const line_case &c : kLines) {
		std::vector<std::string> names;
		EXPECT_EQ(rb_line_changes_config(c.line, &names), c.config) << c.line;
		if (!c.config) {
			EXPECT_TRUE(names.empty()) << c.line;
		}
	}
}

TEST(RollbackLine, BridgeNames)
{
	struct {
		const char *line;
		std::vector<std::string> names;
	} cases[] = {
		{"kivorn bridge set op=delif br=br-lan if=eth0", {"br-lan", "eth0"}},
		// a VLAN bridge brings its VLAN interface on either uplink
		{"kivorn bridge set op=addbr br=br100", {"br100", "eth0.100", "eth1.100"}},
		{"kivorn bridge set op=addif br=\"br-lan\" if=eth0.7; "
		 "kivorn bridge set op=delif br=br-lan if=eth0",
		 {"br-lan", "eth0.7", "eth0"}},
		// names no interface can have are left out
		{"kivorn bridge set op=addbr br=\"a b\" if=abcdefghijklmnop", {}},
		{"kivorn bridge set op=addbr br=x,y if=", {}},
		{"kivorn bss set ssid=br=x", {}},
	};
	for (const auto &c : cases) {
		std::vector<std::string> names;
		EXPECT_TRUE(rb_line_changes_config(c.line, &names)) << c.line;
		EXPECT_EQ(names, c.names) << c.line;
	}
}

TEST(RollbackLine, NameDigitsAsTheBridgeModuleReadsThem)
{
	EXPECT_EQ(rb_name_digits("br100"), 100u);
	EXPECT_EQ(rb_name_digits("br-lan"), 0u);
	EXPECT_EQ(rb_name_digits("b1r2"), 12u);
	EXPECT_EQ(rb_name_digits("br65537"), 1u);
}

TEST(RollbackLine, DefaultGraceIsTwiceTheControllerTimeoutAtLeastAMinute)
{
	EXPECT_EQ(sac_rollback_default_grace(10, 6), 120u);
	EXPECT_EQ(sac_rollback_default_grace(2, 3), 60u);
	EXPECT_EQ(sac_rollback_default_grace(30, 1), 60u);
	EXPECT_EQ(sac_rollback_default_grace(65535, 65535), 86400u);
}

}  // namespace
