// The VAC's report parsers: access point report with radios and VAP entries,
// station report, wired-client report.
#include <gtest/gtest.h>

#include "vac_build.h"

using namespace vacb;

namespace {

const uint32_t AP_IP = ip("192.168.1.11");

struct apinfo : ::testing::Test {
	harness h;
	vac_ap *ap = nullptr;
	void SetUp() override
	{
		ap = vac_ap_alloc(&h.ctx);
		ap->mac[0] = 2;
	}
	bool parse(const bytes &p) { return vac_parse_apinfo(&h.ctx, ap, p.data(), p.size()); }
};

bytes report(const char *prd, std::initializer_list<bytes> parts, uint8_t rcnt)
{
	bytes p = ap_head(prd, rcnt);
	for (const bytes &x : parts)
		append(p, x);
	return p;
}

}  // namespace

TEST_F(apinfo, stores_head_radios_and_vaps)
{
	vap_opts v0{.widx = 0, .ssid = "guest"};
	vap_opts v3{.widx = 3, .ssid = "office", .authmode = 2, .key = "secret123", .vlan = 12};
	bytes p = report("KIV-Q200",
			 {radio_block(0, 2), vap_entry(v0), vap_entry(v3), radio_block(1, 0, 36)}, 2);
	ASSERT_TRUE(parse(p));
	EXPECT_EQ(vac_ap_product(ap), 8);
	EXPECT_EQ(ap->radio_count, 2);
	EXPECT_EQ(ap->version, 0x0201);
	EXPECT_EQ(ap->release, 0x0503);
	EXPECT_EQ(ap->date, 20230709u);
	EXPECT_STREQ(ap->devsn, "SN0001");
	EXPECT_EQ(ap->radios[0].wlcnt, 2);
	EXPECT_EQ(ap->radios[0].noise, -95);
	EXPECT_EQ(ap->radios[0].bitrate, 300);
	EXPECT_EQ(ap->radios[1].chan, 36);
	// placed by its own index, not by its position
	EXPECT_STREQ(ap->radios[0].vaps[3].ssid, "office");
	EXPECT_STREQ(ap->radios[0].vaps[3].key, "secret123");
	EXPECT_EQ(ap->radios[0].vaps[3].vlan, 12);
	EXPECT_EQ(ap->radios[0].vaps[1].ssidlen, 0);
}

TEST_F(apinfo, rejects_bad_heads_and_radio_blocks)
{
	struct tcase {
		const char *name;
		bytes p;
	} cases[] = {
		{"short head", bytes(63, 0)},
		{"three radios", report("KIV-Q200", {radio_block(0, 0), radio_block(1, 0), bytes(12, 0)}, 3)},
		{"no product", report("", {}, 0)},
		{"unknown product", report("KIV-X1", {}, 0)},
		{"UNKNOWN is no product", report("UNKNOWN", {}, 0)},
		{"blocks claimed beyond the payload", report("KIV-Q200", {radio_block(0, 0)}, 2)},
		{"nine VAP entries", report("KIV-Q200", {radio_block(0, 9)}, 1)},
		{"class 0 with PHY mode 12", report("KIV-Q200", {radio_block(0, 0, 6, 12)}, 1)},
		{"class 1 with PHY mode 18", report("KIV-Q600", {radio_block(0, 0, 6, 18)}, 1)},
	};
	for (const tcase &c : cases)
		EXPECT_FALSE(parse(c.p)) << c.name;
}

TEST_F(apinfo, phy_mode_bounds_follow_the_product_class)
{
	EXPECT_TRUE(parse(report("KIV-Q200", {radio_block(0, 0, 6, 11)}, 1)));
	EXPECT_TRUE(parse(report("KIV-Q600", {radio_block(0, 0, 6, 17)}, 1)));
	EXPECT_EQ(ap->radios[0].mode, 17);
}

TEST_F(apinfo, bad_second_entry_ends_the_list_and_the_next_block_starts_after_the_first)
{
	ASSERT_TRUE(parse(report("KIV-Q200", {radio_block(0, 0), radio_block(1, 0, 11)}, 2)));
	vap_opts good{.widx = 0, .ssid = "first"};
	vap_opts bad{.widx = 1, .ssid = "second", .authmode = 5};  // 8021X, k = 0
	vap_opts third{.widx = 2, .ssid = "third"};
	bytes p = report("KIV-Q200", {radio_block(0, 3, 1), vap_entry(good), vap_entry(bad),
				      vap_entry(third), radio_block(1, 0, 36)},
			 2);
	ASSERT_TRUE(parse(p));
	EXPECT_STREQ(ap->radios[0].vaps[0].ssid, "first");
	EXPECT_EQ(ap->radios[0].vaps[1].ssidlen, 0);
	EXPECT_EQ(ap->radios[0].vaps[2].ssidlen, 0);
	EXPECT_EQ(ap->radios[0].wlcnt, 3);
	EXPECT_EQ(ap->radios[0].chan, 1);
	// the byte read as radio 1's index is the bad entry's authmode 5
	EXPECT_EQ(ap->radios[1].chan, 11);
}

TEST_F(apinfo, a_lone_radio_1_block_leaves_radio_0)
{
	ASSERT_TRUE(parse(report("KIV-Q200", {radio_block(0, 0, 6), radio_block(1, 0, 11)}, 2)));
	ASSERT_TRUE(parse(report("KIV-Q200", {radio_block(1, 0, 40)}, 1)));
	EXPECT_EQ(ap->radios[0].chan, 6);
	EXPECT_EQ(ap->radios[1].chan, 40);
}

TEST_F(apinfo, no_more_blocks_than_the_radio_count_are_read)
{
	ASSERT_TRUE(parse(report("KIV-Q200", {radio_block(0, 0, 6), radio_block(1, 0, 11)}, 1)));
	EXPECT_EQ(ap->radios[0].chan, 6);
	EXPECT_EQ(ap->radios[1].chan, 0);
}

TEST_F(apinfo, each_bad_vap_entry_keeps_the_entries_before_it)
{
	struct tcase {
		const char *name;
		vap_opts v;
		size_t cut = 0;  // bytes taken off the end of the payload
	} cases[] = {
		{"ssid length 1", {.widx = 1, .ssid = "x", .s = 1}},
		{"ssid length 33", {.widx = 1, .ssid = std::string(32, 'a'), .s = 33}},
		{"key length 8", {.widx = 1, .ssid = "w", .authmode = 2, .key = "1234567"}},
		{"key length 33", {.widx = 1, .ssid = "w", .authmode = 2, .key = std::string(32, 'k')}},
		{"authmode 8", {.widx = 1, .ssid = "w", .authmode = 8, .key = "12345678"}},
		{"authmode 2 without key", {.widx = 1, .ssid = "w", .authmode = 2}},
		{"ssid without terminator", {.widx = 1, .ssid = "wlan", .s = 4}},
		{"key without terminator",
		 {.widx = 1, .ssid = "w", .authmode = 2, .key = "123456789", .k = 9}},
		{"empty ssid", {.widx = 1, .ssid = std::string("\0a", 2), .s = 2}},
		{"vap index 8", {.widx = 8, .ssid = "w"}},
		{"entry beyond the payload", {.widx = 1, .ssid = "wide"}, 2},
	};
	for (const tcase &c : cases) {
		memset(ap->radios, 0, sizeof ap->radios);
		vap_opts first{.widx = 0, .ssid = "first"};
		bytes p = report("KIV-Q200", {radio_block(0, 2), vap_entry(first), vap_entry(c.v)}, 1);
		p.resize(p.size() - c.cut);
		EXPECT_TRUE(parse(p)) << c.name;
		EXPECT_STREQ(ap->radios[0].vaps[0].ssid, "first") << c.name;
		for (int w = 1; w < VAC_VAP_MAX; ++w)
			EXPECT_EQ(ap->radios[0].vaps[w].ssidlen, 0) << c.name;
	}
}

TEST_F(apinfo, texts_from_the_report_end_inside_their_fields)
{
	vap_opts v{.widx = 0, .ssid = "w", .authmode = 2, .key = "12345678"};
	bytes e = vap_entry(v);
	bytes p = ap_head("KIV-Q200", 1);
	memset(p.data() + 32, 'S', 32);  // serial and board numbers without terminators
	append(p, radio_block(0, 1));
	append(p, e);
	ASSERT_TRUE(parse(p));
	EXPECT_STREQ(ap->radios[0].vaps[0].key, "12345678");
	EXPECT_EQ(strlen(ap->devsn), 12u);
	EXPECT_EQ(strlen(ap->devrn), 18u);
}

TEST_F(apinfo, too_many_entries_for_the_bytes_reads_none)
{
	vap_opts v{.widx = 0, .ssid = "guest"};
	bytes p = report("KIV-Q200", {radio_block(0, 2, 3), vap_entry(v)}, 1);
	ASSERT_TRUE(parse(p));
	EXPECT_EQ(ap->radios[0].vaps[0].ssidlen, 0);
	EXPECT_EQ(ap->radios[0].chan, 3);
}

namespace {

struct stations : ::testing::Test {
	harness h;
	vac_ap *a2 = nullptr, *a5 = nullptr;
	void SetUp() override
	{
		for (int i = 0; i < 6; ++i) {
			vac_ap *ap = vac_ap_alloc(&h.ctx);
			ap->mac[5] = uint8_t(i + 1);
		}
		a2 = h.ap(2);
		a5 = h.ap(5);
	}
	bool sta(vac_ap *ap, const bytes &p)
	{
		return vac_parse_wlan_stainfo(&h.ctx, ap, p.data(), p.size());
	}
	bool eth(vac_ap *ap, const bytes &p)
	{
		return vac_parse_ethclnt(&h.ctx, ap, p.data(), p.size());
	}
};

}  // namespace

TEST_F(stations, new_stations_are_counted_and_zero_entries_skipped)
{
	bytes p = sta_report({sta_block(0, 1, {sta_record(sta_mac(1), ip("192.168.1.100")),
					   sta_record(sta_mac(0), ip("192.168.1.101")),  // not zero MAC
					   sta_record(mac{}, ip("192.168.1.102")),
					   sta_record(sta_mac(3), 0)})});
	ASSERT_TRUE(sta(a2, p));
	EXPECT_EQ(a2->stanum, 2);
	EXPECT_EQ(a2->radios[0].stacnt, 2);
	EXPECT_EQ(a2->radios[0].vaps[1].stanum, 2);
	EXPECT_EQ(h.ctx.sta_count, 2);
	vac_sta *s = h.sta(sta_mac(1));
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(s->rssi, -40);
	EXPECT_EQ(s->rxrate, 200);
	EXPECT_EQ(s->wireless, 1);
}

TEST_F(stations, moves_change_counts_and_jumps)
{
	bytes at2 = sta_report({sta_block(0, 0, {sta_record(sta_mac(1), ip("10.0.0.5"))})});
	ASSERT_TRUE(sta(a2, at2));
	ASSERT_TRUE(sta(a2, at2));  // same place: nothing changes
	EXPECT_EQ(a2->stanum, 1);

	ASSERT_TRUE(sta(a5, sta_report({sta_block(1, 2, {sta_record(sta_mac(1), ip("10.0.0.5"))})})));
	vac_sta *s = h.sta(sta_mac(1));
	EXPECT_EQ(a2->stanum, 0);
	EXPECT_EQ(a2->radios[0].stacnt, 0);
	EXPECT_EQ(a2->radios[0].vaps[0].stanum, 0);
	EXPECT_EQ(a5->stanum, 1);
	EXPECT_EQ(a5->radios[1].vaps[2].stanum, 1);
	EXPECT_EQ(s->jumpap, 1);
	EXPECT_EQ(s->apid, 5);

	ASSERT_TRUE(sta(a5, sta_report({sta_block(0, 2, {sta_record(sta_mac(1), ip("10.0.0.5"))})})));
	EXPECT_EQ(a5->radios[1].stacnt, 0);
	EXPECT_EQ(a5->radios[0].stacnt, 1);
	ASSERT_TRUE(sta(a5, sta_report({sta_block(0, 4, {sta_record(sta_mac(1), ip("10.0.0.5"))})})));
	EXPECT_EQ(a5->radios[0].vaps[2].stanum, 0);
	EXPECT_EQ(a5->radios[0].vaps[4].stanum, 1);
	EXPECT_EQ(s->jumpwifi, 2);
	EXPECT_EQ(a5->stanum, 1);
}

TEST_F(stations, bad_station_reports)
{
	bytes one = sta_record(sta_mac(1), ip("10.0.0.5"));
	struct tcase {
		const char *name;
		bytes p;
		bool ok;
	} cases[] = {
		{"empty", {}, false},
		{"17 blocks", bytes{17}, false},
		{"radio 2", sta_report({sta_block(2, 0, {one})}), false},
		{"vap 8", sta_report({sta_block(0, 8, {one})}), false},
		{"records beyond the payload", sta_report({sta_block(0, 0, {one}, 2)}), false},
		{"second block cut short: accepted as parsed", [&] {
			 bytes p = sta_report({sta_block(0, 0, {one}), sta_block(0, 1, {})});
			 p.resize(p.size() - 1);
			 return p;
		 }(), true},
	};
	for (const tcase &c : cases)
		EXPECT_EQ(sta(a2, c.p), c.ok) << c.name;
	EXPECT_NE(h.sta(sta_mac(1)), nullptr);
}

TEST_F(stations, wired_clients)
{
	ASSERT_TRUE(sta(a2, sta_report({sta_block(0, 0, {sta_record(sta_mac(1), ip("10.0.0.5"))})})));
	ASSERT_TRUE(eth(a5, eth_report({eth_record(sta_mac(1), ip("10.0.0.6")),
					eth_record(sta_mac(2), ip("10.0.0.7"))})));
	// the wireless station stays as it was
	vac_sta *s1 = h.sta(sta_mac(1));
	EXPECT_EQ(s1->apid, 2);
	EXPECT_EQ(s1->ip, ip("10.0.0.5"));
	vac_sta *s2 = h.sta(sta_mac(2));
	ASSERT_NE(s2, nullptr);
	EXPECT_EQ(s2->wireless, 0);
	EXPECT_EQ(s2->inbps, 8000u);
	EXPECT_EQ(s2->total2, 2u);
	EXPECT_EQ(a5->stanum, 1);

	// a wired client behind another access point moves the count with it
	ASSERT_TRUE(eth(a2, eth_report({eth_record(sta_mac(2), ip("10.0.0.7"))})));
	EXPECT_EQ(a5->stanum, 0);
	EXPECT_EQ(a2->stanum, 2);
}

TEST_F(stations, bad_wired_reports)
{
	bytes rec = eth_record(sta_mac(9), ip("10.0.0.9"));
	bytes claims_two = eth_report({rec});
	claims_two[1] = 2;
	EXPECT_FALSE(eth(a2, bytes(15, 0)));
	EXPECT_FALSE(eth(a2, claims_two));
	EXPECT_EQ(h.sta(sta_mac(9)), nullptr);
	EXPECT_TRUE(eth(a2, bytes(16, 0)));
}

TEST_F(stations, a_full_station_table_skips_wireless_and_rejects_wired)
{
	std::vector<bytes> recs;
	for (int b = 0; b < 31; ++b) {
		recs.clear();
		for (int i = 0; i < 34; ++i)
			recs.push_back(sta_record(sta_mac(uint16_t(b * 34 + i + 1)), ip("10.0.0.5")));
		ASSERT_TRUE(sta(a2, sta_report({sta_block(0, 0, recs)})));
	}
	EXPECT_EQ(h.ctx.sta_count, VAC_STA_MAX);
	EXPECT_EQ(h.ctx.sta_top, VAC_STA_MAX);
	EXPECT_FALSE(eth(a5, eth_report({eth_record(sta_mac(2000), ip("10.0.0.9"))})));
}
