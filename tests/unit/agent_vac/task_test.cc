// VAC tasks: submission and its access point lists, the task request in
// reply to a report, answers, timeouts and slot reuse.
#include <gtest/gtest.h>

#include "runtime/bytes.h"
#include "vac_build.h"

using namespace vacb;

namespace {

const uint32_t SRC = ip("192.168.1.11");

struct tasks : ::testing::Test {
	harness h;
	void SetUp() override
	{
		// access points 0 to 5 online
		for (uint8_t i = 0; i < 6; ++i)
			ASSERT_EQ(h.rx_from(SRC, 11, ap_mac(i), {}), VAC_RX_ACCEPTED);
		h.sent.clear();
	}
	void submit(const char *list, const std::string &cmd)
	{
		char req[248] = {};
		strncpy(req, list, 47);
		memcpy(req + 48, cmd.data(), std::min<size_t>(cmd.size(), 200));
		apd_vac_parse_cmd(&h.ctx, req, req + 48);
	}
	std::vector<int> pending_of(uint8_t slot)
	{
		std::vector<int> v;
		for (int i = 0; i < VAC_AP_MAX; ++i)
			if (h.ap(i)->pending_task == slot)
				v.push_back(i);
		return v;
	}
	// A message from access point n; the datagram it got back.
	bytes poke(uint8_t n)
	{
		h.sent.clear();
		EXPECT_EQ(h.rx_from(SRC, 11, ap_mac(n), {}), VAC_RX_ACCEPTED);
		return h.sent.empty() ? bytes{} : h.sent.back().data;
	}
	int answer(uint8_t n, const bytes &p) { return h.rx_from(SRC, 5, ap_mac(n), p); }
	vac_task_state &state(int apid) { return h.ctx.task->states[apid]; }
};

}  // namespace

TEST(vac_task_event, prefixes_in_order)
{
	struct {
		const char *cmd;
		uint8_t type;
	} cases[] = {
		{"kivorn addwlan ssid=a", 1}, {"kivorn modwlan", 2}, {"kivorn delwlan x", 3},
		{"kivorn modrd ch=6", 4},     {"kivorn upgrade", 5}, {"kivorn sysreboot", 6},
		{"kivorn sysreset", 7},       {"kivorn ledon", 9},   {"kivorn ledoff", 8},
		{"kivorn ledflash", 10},      {"kivorn sys show", 0}, {"echo kivorn addwlan", 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(vac_parse_task_event_type(c.cmd), c.type) << c.cmd;
}

TEST_F(tasks, list_syntax)
{
	struct {
		const char *list;
		std::vector<int> aps;
	} cases[] = {
		{",3,5", {3, 5}},  {"3,5", {5}},         {",-1", {0, 1, 2, 3, 4, 5}},
		{"-1", {0, 1, 2, 3, 4, 5}}, {",9", {}},  {",259", {3}},  // cut to 8 bits
		{",1,x,2", {0, 1, 2}},  // "x" reads as 0
	};
	uint8_t slot = 0;
	for (const auto &c : cases) {
		submit(c.list, "kivorn sys show");
		EXPECT_EQ(h.ctx.task->mask, (2u << slot) - 1) << c.list;
		EXPECT_EQ(pending_of(slot), c.aps) << c.list;
		EXPECT_EQ(h.ctx.task->slots[slot].pending, c.aps.size()) << c.list;
		slot++;
	}
}

TEST_F(tasks, refused_submissions_store_nothing)
{
	submit(",", "kivorn sys show");
	submit(",1", "k");
	EXPECT_EQ(h.ctx.task->mask, 0u);
	for (int i = 0; i < VAC_TASK_SLOTS; ++i)
		submit(",1", "kivorn sys show");
	EXPECT_EQ(h.ctx.task->mask, 0xffffu);
	uint32_t created = h.ctx.task->slots[0].created;
	harness::clock += 3;
	submit(",2", "kivorn ledon");  // pool full
	EXPECT_EQ(h.ctx.task->slots[0].created, created);
	EXPECT_EQ(h.ap(2)->pending_task, VAC_TASK_NONE);
}

TEST_F(tasks, command_is_read_within_its_field)
{
	char req[256];
	memset(req, 'L', sizeof req);
	req[2] = 0;
	memset(req + 48, 'c', 208);  // no terminator inside the command field
	apd_vac_parse_cmd(&h.ctx, req, req + 48);
	EXPECT_EQ(strlen(h.ctx.task->slots[0].command), VAC_TASK_CMD_MAX);
}

TEST_F(tasks, request_carries_the_reload_line_for_wireless_changes)
{
	harness::clock = 1700000000;
	submit(",-1", "kivorn addwlan ssid=a key=secret99");
	submit(",2", "kivorn sys show");
	std::string cmd = "kivorn addwlan ssid=a key=secret99";
	size_t t = cmd.size();

	bytes d = poke(3);
	ASSERT_EQ(d.size(), 24 + 8 + t + 17);
	EXPECT_EQ(memcmp(d.data(), "APHB", 4), 0);
	EXPECT_EQ(get_be32(d.data() + 4), ntohl(SRC));
	EXPECT_EQ(get_be32(d.data() + 8), 1700000000u);
	EXPECT_EQ(get_be16(d.data() + 14), 8 + t + 17);
	EXPECT_EQ(d[16], 4);
	EXPECT_EQ(memcmp(d.data() + 18, ap_mac(3).m, 6), 0);
	EXPECT_EQ(get_be16(d.data() + 24), 3);
	EXPECT_EQ(get_be16(d.data() + 26), 0);
	EXPECT_EQ(get_be16(d.data() + 28), t + 17);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(d.data() + 32)), cmd + "\nkivorn reload\n");
	EXPECT_EQ(state(3).state, VAC_TASK_ST_SENT);
	EXPECT_EQ(state(3).msgtype, 1);
	EXPECT_EQ(h.ap(3)->pending_task, VAC_TASK_NONE);
	EXPECT_EQ(h.ctx.task->slots[0].pending, 4);  // six assigned, one replaced, one delivered
	EXPECT_EQ(poke(3)[16], 1);  // then hellos again

	// access point 2's task was replaced by slot 1, without a reload line
	d = poke(2);
	ASSERT_EQ(d.size(), 24u + 8 + 15 + 1);
	EXPECT_EQ(get_be16(d.data() + 26), 1);
	EXPECT_EQ(get_be16(d.data() + 28), 16);
	EXPECT_EQ(h.ctx.task->slots[0].pending, 4);
}

TEST_F(tasks, a_short_send_keeps_the_task_pending)
{
	submit(",1", "kivorn sys show");
	harness::short_by = 1;
	poke(1);
	EXPECT_EQ(h.ap(1)->pending_task, 0);
	EXPECT_EQ(state(1).state, VAC_TASK_ST_NONE);
	harness::short_by = 0;
	EXPECT_EQ(poke(1)[16], 4);
}

TEST_F(tasks, answers_set_the_state)
{
	submit(",1", "kivorn sys show");
	poke(1);
	struct {
		std::string text;
		int n;
		uint8_t st;
		const char *reply;
	} cases[] = {
		{"OK", -1, 5, "OK"},
		{"OKAY", -1, 4, "OKAY"},
		{"OKOK done", -1, 5, "OKOK done"},
		{"", 1, 3, ""},
		{"O", -1, 4, "O"},
		{std::string(60, 'x'), -1, 4, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
	};
	for (const auto &c : cases) {
		ASSERT_EQ(answer(1, task_answer(1, 0, c.text, c.n)), VAC_RX_ACCEPTED) << c.text;
		EXPECT_EQ(state(1).state, c.st) << c.text;
		EXPECT_STREQ(state(1).reply, c.reply) << c.text;
	}
}

TEST_F(tasks, bad_answers_are_rejected_unanswered)
{
	submit(",1", "kivorn sys show");
	poke(1);
	h.sent.clear();
	EXPECT_EQ(answer(1, task_answer(0, 0, "OK")), VAC_RX_REJECTED);   // names another apid
	EXPECT_EQ(answer(1, task_answer(1, 0, "OK", 9)), VAC_RX_REJECTED);  // text beyond the payload
	EXPECT_EQ(answer(1, bytes(7, 0)), VAC_RX_REJECTED);
	EXPECT_TRUE(h.sent.empty());
	EXPECT_EQ(state(1).state, VAC_TASK_ST_SENT);
}

TEST_F(tasks, timeouts_and_cleanup)
{
	submit(",1", "kivorn sys show");
	poke(1);
	uint32_t sent_at = harness::clock;
	harness::clock += 10;
	submit(",1", "kivorn ledon");  // slot 1, access point 1 stopped answering
	harness::clock = sent_at + 29;
	vac_timer_handle(&h.ctx);
	EXPECT_EQ(state(1).state, VAC_TASK_ST_SENT);
	harness::clock = sent_at + 30;
	vac_timer_handle(&h.ctx);
	EXPECT_EQ(state(1).state, VAC_TASK_ST_TIMEOUT);
	EXPECT_STREQ(state(1).reply, "timeout");
	EXPECT_EQ(state(1).msgidx, 1);
	EXPECT_EQ(h.ctx.task->mask, 2u);  // slot 0 is 30 s old and freed
	harness::clock = sent_at + 40;
	vac_timer_handle(&h.ctx);
	EXPECT_EQ(h.ctx.task->mask, 0u);
	EXPECT_EQ(h.ap(1)->pending_task, VAC_TASK_NONE);
	EXPECT_EQ(state(1).state, VAC_TASK_ST_TIMEOUT);
	harness::clock = sent_at + 45;
	vac_timer_handle(&h.ctx);
	EXPECT_EQ(state(1).state, VAC_TASK_ST_NONE);
	EXPECT_EQ(poke(1)[16], 1);
}

TEST_F(tasks, a_freed_slot_reused_never_reaches_the_old_access_point)
{
	submit(",1", "kivorn sysreboot");
	harness::clock += 30;
	vac_timer_handle(&h.ctx);  // slot 0 freed, never delivered to 1
	submit(",2", "kivorn ledon");  // slot 0 again
	ASSERT_EQ(h.ctx.task->mask, 1u);
	EXPECT_EQ(poke(1)[16], 1);
	EXPECT_EQ(poke(2)[16], 4);
}
