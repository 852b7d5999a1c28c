// The bridge layout read from a sysfs-like tree, its text form, and the
// requests that bring back the layout of a snapshot.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "sac/rollback_internal.h"

namespace {

rb_layout layout(std::vector<std::string> ifs, std::vector<rb_bridge> bridges)
{
	return {ifs, bridges};
}

TEST(RollbackBridge, ReadFromSysfs)
{
	char tmpl[] = "/tmp/rb-sysnet.XXXXXX";
	std::string root = mkdtemp(tmpl);
	for (const char *d : {"/eth0", "/eth1", "/lo", "/br-lan", "/br-lan/bridge", "/br-lan/brif",
			      "/br100", "/br100/bridge", "/br100/brif"})
		ASSERT_EQ(mkdir((root + d).c_str(), 0755), 0) << d;
	// brif entries are links to the ports in the kernel
	ASSERT_EQ(symlink("../../eth0/brport", (root + "/br-lan/brif/eth0").c_str()), 0);
	std::ofstream(root + "/br-lan/brif/mtk00");
	rb_layout l;
	ASSERT_TRUE(rb_layout_read(root.c_str(), &l));
	EXPECT_EQ(l.ifs, (std::vector<std::string>{"br-lan", "br100", "eth0", "eth1", "lo"}));
	ASSERT_EQ(l.bridges.size(), 2u);
	EXPECT_EQ(l.bridges[0].name, "br-lan");
	EXPECT_EQ(l.bridges[0].ports, (std::vector<std::string>{"eth0", "mtk00"}));
	EXPECT_EQ(l.bridges[1].name, "br100");
	EXPECT_TRUE(l.bridges[1].ports.empty());

	rb_layout back;
	ASSERT_TRUE(rb_layout_parse(rb_layout_format(l), &back));
	EXPECT_EQ(back.ifs, l.ifs);
	ASSERT_EQ(back.bridges.size(), 2u);
	EXPECT_EQ(back.bridges[0].ports, l.bridges[0].ports);
	EXPECT_FALSE(rb_layout_read((root + "/missing").c_str(), &l));
	EXPECT_EQ(system(("rm -rf " + root).c_str()), 0);
}

TEST(RollbackBridge, ParseRefusesOtherLines)
{
	rb_layout l;
	EXPECT_TRUE(rb_layout_parse("", &l));
	EXPECT_FALSE(rb_layout_parse("if\n", &l));
	EXPECT_FALSE(rb_layout_parse("vlan eth0.7\n", &l));
	EXPECT_TRUE(rb_layout_parse("br br0\nif eth0\n", &l));
	EXPECT_EQ(l.bridges.size(), 1u);
}

struct plan_case {
	const char *what;
	rb_layout snap, now;
	std::vector<std::string> touched;
	std::vector<rb_step> plan;
};

TEST(RollbackBridge, UndoPlanOnePhaseAtATime)
{
	const rb_layout lan = layout({"br-lan", "eth0", "mtk00"}, {{"br-lan", {"eth0", "mtk00"}}});
	const plan_case cases[] = {
		{"nothing changed", lan, lan, {"br-lan", "eth0"}, {}},
		{"a port taken out", lan, layout({"br-lan", "eth0", "mtk00"}, {{"br-lan", {"mtk00"}}}),
		 {"br-lan", "eth0"}, {{"addif", "br-lan", "eth0"}}},
		{"the LAN moved to a VLAN: the VLAN port goes first",
		 lan,
		 layout({"br-lan", "eth0", "eth0.100", "mtk00"}, {{"br-lan", {"eth0.100", "mtk00"}}}),
		 {"br-lan", "eth0.100", "eth0"},
		 {{"delif", "br-lan", "eth0.100"}}},
		{"... then the port comes back",
		 lan,
		 layout({"br-lan", "eth0", "eth0.100", "mtk00"}, {{"br-lan", {"mtk00"}}}),
		 {"br-lan", "eth0.100", "eth0"},
		 {{"addif", "br-lan", "eth0"}}},
		{"a new VLAN bridge is removed",
		 lan,
		 layout({"br-lan", "br100", "eth0", "eth0.100", "mtk00"},
			{{"br-lan", {"eth0", "mtk00"}}, {"br100", {"eth0.100"}}}),
		 {"br100", "eth0.100", "eth1.100"},
		 {{"delbr", "br100", ""}}},
		{"a removed bridge comes back before its ports",
		 lan, layout({"eth0", "mtk00"}, {}), {"br-lan"}, {{"addbr", "br-lan", ""}}},
		{"... then every port it had",
		 lan, layout({"br-lan", "eth0", "mtk00"}, {{"br-lan", {}}}), {"br-lan"},
		 {{"addif", "br-lan", "eth0"}, {"addif", "br-lan", "mtk00"}}},
		{"a port moved to another bridge",
		 layout({"br-lan", "br0", "eth0"}, {{"br-lan", {"eth0"}}, {"br0", {}}}),
		 layout({"br-lan", "br0", "eth0"}, {{"br-lan", {}}, {"br0", {"eth0"}}}),
		 {"br0", "eth0"}, {{"delif", "br0", "eth0"}}},
		{"what the change did not name is left alone",
		 lan,
		 layout({"br-lan", "br9", "eth0", "mtk00", "mtk01"},
			{{"br-lan", {"eth0", "mtk01"}}, {"br9", {"mtk00"}}}),
		 {"eth0"}, {}},
		{"a port held by a bridge it did not name stays",
		 lan, layout({"br-lan", "br9", "eth0", "mtk00"}, {{"br-lan", {"eth0"}}, {"br9", {"mtk00"}}}),
		 {"br-lan"}, {}},
	};
	for (const plan_case &c : cases)
		EXPECT_EQ(rb_undo_plan(c.snap, c.now, c.touched), c.plan) << c.what;
}

}  // namespace
