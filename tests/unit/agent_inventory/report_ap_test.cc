// The access point report's bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "inventory/report.h"
#include "report_env.h"

namespace {

int encode(report_env &e, uint32_t *len, uint32_t cap = 1376)
{
	return e.call(sac_msg_encode_rdinfo_frm, len, cap);
}

TEST(ap_report, head)
{
	report_env e;
	e.sys.ver = 0x0201;
	e.sys.sp = 0x0503;
	e.sys.date = 20230709;
	snprintf(e.sys.prd, sizeof e.sys.prd, "KIV-Q200");
	snprintf(e.sys.sn, sizeof e.sys.sn, "Q2C230709001");
	snprintf(e.sys.rn, sizeof e.sys.rn, "KQ200A2307090001XZ");
	e.msg.cloudsw = 1;
	e.msg.apmode = 1;
	e.msg.lanvlan = 300;
	e.vap(0, 0, "lab");
	uint32_t len = 0;
	ASSERT_EQ(encode(e, &len), SAC_ENC_LAST);
	const uint8_t *o = e.out.data();
	EXPECT_EQ(o[0], 1);
	EXPECT_EQ(o[1], 3);
	EXPECT_EQ(be16(o + 2), 0x0201);
	EXPECT_EQ(be16(o + 4), 0x0503);
	EXPECT_EQ(be16(o + 6), 300);
	EXPECT_EQ(be32(o + 8), 20230709u);
	EXPECT_STREQ(reinterpret_cast<const char *>(o + 16), "KIV-Q200");
	EXPECT_EQ(o[31], 0);
	EXPECT_STREQ(reinterpret_cast<const char *>(o + 32), "Q2C230709001");
	EXPECT_EQ(o[44], 0);
	EXPECT_STREQ(reinterpret_cast<const char *>(o + 45), "KQ200A2307090001XZ");
	EXPECT_EQ(o[63], 0);
	EXPECT_EQ(len, 64u + 12 + 20 + 4);
}

TEST(ap_report, radio_block_and_vap_entries)
{
	report_env e;
	e.wl.radios[0].txpower = 0x114;  // low byte sent
	wl_vap &a = e.vap(0, 0, "orn-2g", WL_AUTH_WPA2_PSK);
	snprintf(a.key, sizeof a.key, "12345678");
	a.vlan = 20;
	a.hidden = 1;
	a.maxsta = 64;
	a.isolate = 0x100;  // low byte 0: not isolated
	a.kickrssi = -75;
	a.rejectrssi = -80;
	wl_vap &b = e.vap(0, 2, "corp", WL_AUTH_8021X);
	snprintf(b.key, sizeof b.key, "never-sent");
	b.isolate = 1;
	g_fake.channel = 11;
	g_fake.bitrate = 574;
	g_fake.phymode = 13;

	uint32_t len = 0;
	ASSERT_EQ(encode(e, &len), SAC_ENC_LAST);
	const uint8_t *blk = e.out.data() + 64;
	EXPECT_EQ(blk[0], 0);
	EXPECT_EQ(blk[1], 1);     // enabled: disabled is 0
	EXPECT_EQ(blk[2], 11);
	EXPECT_EQ(blk[3], 0x14);
	EXPECT_EQ(blk[4], 2);
	EXPECT_EQ(blk[5], 2);
	EXPECT_EQ(int8_t(blk[6]), -95);
	EXPECT_EQ(blk[7], 13);
	EXPECT_EQ(blk[8], 0);
	EXPECT_EQ(blk[9], 0);
	EXPECT_EQ(be16(blk + 10), 574);

	const uint8_t *v = blk + 12;
	EXPECT_EQ(v[0], WL_AUTH_WPA2_PSK);
	EXPECT_EQ(v[1], 7);  // "orn-2g" + NUL
	EXPECT_EQ(be16(v + 2), 20);
	EXPECT_EQ(v[4], 1);
	EXPECT_EQ(v[5], 64);
	EXPECT_EQ(v[6], 0);
	EXPECT_EQ(v[7], 0);
	EXPECT_EQ(int8_t(v[8]), -75);
	EXPECT_EQ(int8_t(v[9]), -80);
	EXPECT_EQ(v[10], 0);
	EXPECT_EQ(v[11], 0);
	EXPECT_EQ(v[12], 0);
	EXPECT_EQ(v[13], 9);  // 8 characters + NUL
	const uint8_t bssid[6] = {0, 1, 2, 3, 4, 5};
	EXPECT_EQ(memcmp(v + 14, bssid, 6), 0);
	EXPECT_EQ(memcmp(v + 20, "orn-2g", 7), 0);
	EXPECT_EQ(memcmp(v + 27, "12345678", 9), 0);

	const uint8_t *w = v + 20 + 7 + 9;
	EXPECT_EQ(w[0], WL_AUTH_8021X);
	EXPECT_EQ(w[1], 5);
	EXPECT_EQ(w[6], 1);
	EXPECT_EQ(w[12], 2);
	EXPECT_EQ(w[13], 0);  // no key for 802.1X
	EXPECT_EQ(memcmp(w + 20, "corp", 5), 0);
	EXPECT_EQ(len, uint32_t(w + 25 - e.out.data()));
	EXPECT_EQ(e.out[len], 0);  // the rest is clear
}

TEST(ap_report, key_only_for_psk_and_wep)
{
	for (uint8_t mode = 0; mode <= 7; ++mode) {
		report_env e;
		snprintf(e.vap(0, 0, "s", mode).key, WL_KEY_LEN, "k");
		uint32_t len = 0;
		ASSERT_EQ(encode(e, &len), SAC_ENC_LAST);
		bool sent = mode >= 1 && mode <= 4;
		EXPECT_EQ(e.out[64 + 12 + 13], sent ? 2 : 0) << "authmode " << int(mode);
		EXPECT_EQ(len, 64u + 12 + 20 + 2 + (sent ? 2 : 0)) << "authmode " << int(mode);
	}
}

TEST(ap_report, radio_without_query_vap)
{
	report_env e;
	e.vap(1, 0, "");
	e.vap(1, 1, "");
	e.wl.radios[1].txpower = 27;
	e.wl.radios[1].disabled = 1;
	uint32_t len = 0;
	ASSERT_EQ(encode(e, &len), SAC_ENC_LAST);
	ASSERT_EQ(len, 64u + 12);
	EXPECT_EQ(e.out[0], 1);
	const uint8_t want[12] = {1, 0, 0, 0, 0, 2, uint8_t(-95), 0, 1, 0, 0, 0};
	EXPECT_EQ(memcmp(e.out.data() + 64, want, 12), 0);
}

TEST(ap_report, vaps_whose_driver_ssid_differs_or_fails_are_left_out)
{
	report_env e;
	e.vap(0, 0, "guest2");
	g_fake.vaps["mtk00"].essid = "guest";
	e.vap(0, 1, "lab");
	g_fake.vaps["mtk01"].fail_essid = true;
	e.vap(0, 2, "ok");
	uint32_t len = 0;
	ASSERT_EQ(encode(e, &len), SAC_ENC_LAST);
	EXPECT_EQ(e.out[64 + 4], 1);
	EXPECT_EQ(e.out[64 + 12 + 12], 2);
	// The query VAP is still the lowest with a configured SSID.
	EXPECT_EQ(len, 64u + 12 + 20 + 3);
}

TEST(ap_report, failed_bssid_is_zero)
{
	report_env e;
	e.vap(0, 3, "x");
	g_fake.vaps["mtk03"].fail_bssid = true;
	uint32_t len = 0;
	ASSERT_EQ(encode(e, &len), SAC_ENC_LAST);
	const uint8_t zero[6] = {};
	EXPECT_EQ(memcmp(e.out.data() + 64 + 12 + 14, zero, 6), 0);
}

TEST(ap_report, space_runs_out_per_vap_and_radio_1_still_comes)
{
	report_env e;
	std::string s31(31, 'a');
	for (int v = 0; v < 8; ++v) {
		wl_vap &p = e.vap(0, v, s31.c_str(), WL_AUTH_WPA2_PSK);
		memset(p.key, 'k', 31);
	}
	for (int v = 0; v < 8; ++v) {
		wl_vap &p = e.vap(1, v, s31.c_str(), WL_AUTH_WPA2_PSK);
		memset(p.key, 'k', 31);
	}
	uint32_t len = 0;
	ASSERT_EQ(encode(e, &len), SAC_ENC_LAST);
	// Each entry is 84 bytes; 1312 bytes after the head.
	EXPECT_EQ(e.out[0], 2);
	EXPECT_EQ(e.out[64 + 4], 8);
	const uint8_t *r1 = e.out.data() + 64 + 12 + 8 * 84;
	EXPECT_EQ(r1[0], 1);
	EXPECT_EQ(r1[4], (1376u - 64 - 12 - 8 * 84 - 12) / 84);
	EXPECT_LE(len, 1376u);
	EXPECT_EQ(len, uint32_t(r1 - e.out.data()) + 12 + r1[4] * 84);
}

TEST(ap_report, small_capacity_and_no_inventory)
{
	report_env e;
	e.vap(0, 0, "x");
	uint32_t len = 99;
	EXPECT_EQ(encode(e, &len, 63), SAC_ENC_NONE);
	EXPECT_EQ(len, 0u);
	EXPECT_EQ(encode(e, &len, 0), SAC_ENC_NONE);
	EXPECT_EQ(sac_msg_encode_rdinfo_frm(nullptr, e.out.data(), 1376, &len), SAC_ENC_NONE);

	// maxrdcnt 0: exactly the head, no radios, no build attempted.
	e.msg.wl = nullptr;
	e.sys.maxrdcnt = 0;
	ASSERT_EQ(encode(e, &len), SAC_ENC_LAST);
	EXPECT_EQ(len, 64u);
	EXPECT_EQ(e.out[0], 0);
	EXPECT_EQ(e.msg.wl, nullptr);
}

TEST(ap_report, radio_count_matches_the_blocks_sent)
{
	// mtk0 and mtk00 both counted as VAP 0 of radio 0.
	report_env e;
	e.vap(0, 0, "x");
	e.wl.radio_count = 2;
	uint32_t len = 0;
	ASSERT_EQ(encode(e, &len), SAC_ENC_LAST);
	EXPECT_EQ(e.out[0], 1);
}

}  // namespace

// Each report looks at UCI "wireless": a changed package (ornmng writes it
// by rename after a BSS change) is read again before the report is built.
TEST(ap_report, changed_wireless_package_rebuilds_the_inventory)
{
	char dir[] = "/tmp/wl_watch_XXXXXX";
	ASSERT_NE(mkdtemp(dir), nullptr);
	std::string netdev = std::string(dir) + "/dev", uci = std::string(dir) + "/wireless";
	auto put = [](const std::string &path, const std::string &text) {
		std::string tmp = path + ".new";
		FILE *f = fopen(tmp.c_str(), "w");
		ASSERT_NE(f, nullptr);
		fputs(text.c_str(), f);
		fclose(f);
		ASSERT_EQ(rename(tmp.c_str(), path.c_str()), 0);
	};
	auto vap = [](const char *ssid) {
		return std::string("config wifi-iface 'v'\n\toption ifname 'mtk00'\n"
				   "\toption wlanid '0'\n\toption ssid '") + ssid + "'\n";
	};
	put(netdev, "h1\nh2\n  mtk00: 0 0 0\n");
	put(uci, vap("old"));
	const char *saved_netdev = wl_netdev_path, *saved_uci = wl_uci_path;
	wl_netdev_path = netdev.c_str();
	wl_uci_path = uci.c_str();

	report_env e;
	e.msg.wl = apd_wl_load();
	ASSERT_NE(e.msg.wl, nullptr);
	EXPECT_STREQ(e.msg.wl->radios[0].vaps[0].ssid, "old");
	EXPECT_FALSE(apd_wl_uci_changed());
	e.msg.loaded = 3;  // a station report under way
	put(uci, vap("new"));
	EXPECT_TRUE(apd_wl_uci_changed());
	g_fake.vaps["mtk00"].essid = "new";
	uint32_t len = 0;
	ASSERT_EQ(encode(e, &len), SAC_ENC_LAST);
	ASSERT_NE(e.msg.wl, nullptr);
	EXPECT_STREQ(e.msg.wl->radios[0].vaps[0].ssid, "new");
	EXPECT_EQ(e.out[64 + 4], 1);  // the VAP is in the report under its new SSID
	EXPECT_EQ(e.msg.loaded, 0);   // the station cursors start again
	EXPECT_FALSE(apd_wl_uci_changed());

	apd_wl_free();
	e.msg.wl = nullptr;
	wl_netdev_path = saved_netdev;
	wl_uci_path = saved_uci;
	unlink(netdev.c_str());
	unlink(uci.c_str());
	rmdir(dir);
}
