// What the radio and bss modules write back into UCI "wireless".
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bss.h"
#include "radio.h"
#include "uci.h"
#include "uci_sync.h"

namespace {

const char base[] = R"(
config wifi-device 'radio0'
	option band '2G'
	option channel '6'
	option hwmode '11axg'
	option htmode 'HT20'
	option txpower '20'
	option disabled '0'

config wifi-device 'radio1'
	option band '5G'
	option channel '36'
	option txpower '27'

config wifi-iface 'vap00'
	option device 'radio0'
	option wlanid '0'
	option ifname 'mtk00'
	option network 'lan'
	option ssid 'orn-2g'
	option encryption 'psk2-ccmp'
	option key 'old-key-000'
	option maxsta '64'

config wifi-iface 'vap11'
	option device 'radio1'
	option wlanid '1'
	option ifname 'mtk11'
	option network 'vlan30'
	option ssid 'orn-iot'
	option encryption 'psk2'
	option key 'iot-key-0000'
	option kickrssi '-75'
	list maclist '02:00:00:00:00:01'
)";

uci::package load()
{
	uci::package p;
	uci::error err;
	EXPECT_EQ(uci::parse(base, p, err), 0) << err.message;
	return p;
}

// The option as text; "-" when absent.
std::string opt(const uci::package &p, const char *sect, const char *name)
{
	const uci::section *s = p.lookup(sect);
	auto v = s ? s->option(name) : std::nullopt;
	return v ? std::string(*v) : "-";
}

bss_rec bss(const char *ssid, uint8_t amode, const char *key)
{
	bss_rec r{};
	r.up = 1;
	std::snprintf(r.ssid, sizeof(r.ssid), "%s", ssid);
	std::snprintf(r.key, sizeof(r.key), "%s", key);
	r.amode = amode;
	r.maxsta = 127;
	return r;
}

std::string text(const uci::package &p)
{
	std::string out;
	uci::format(p, out);
	return out;
}

} // namespace

TEST(UciSyncBss, WritesOnlyTheGivenSettings)
{
	uci::package p = load();
	bss_rec r = bss("Cafe \"Bar\" net", BSS_SEC_WPA2, "new key 1");
	r.maxsta = 5;	// not given: stays 64 in the file
	EXPECT_TRUE(wl_uci_apply_bss(p, 4, 0, r, WL_UCI_SSID));
	EXPECT_EQ(opt(p, "vap00", "ssid"), "Cafe \"Bar\" net");
	EXPECT_EQ(opt(p, "vap00", "key"), "old-key-000");
	EXPECT_EQ(opt(p, "vap00", "maxsta"), "64");
	// the same value again changes nothing
	EXPECT_FALSE(wl_uci_apply_bss(p, 4, 0, r, WL_UCI_SSID));
}

TEST(UciSyncBss, Security)
{
	struct {
		int gi;
		uint8_t amode;
		const char *sect, *encryption, *key;
	} cases[] = {
		// the device's own name for the same security stays
		{0, BSS_SEC_WPA2, "vap00", "psk2-ccmp", "k-123456789"},
		// "psk2" is no security this daemon knows: replaced
		{9, BSS_SEC_WPA2, "vap11", "psk2-ccmp", "k-123456789"},
		{9, BSS_SEC_WPA3, "vap11", "wpa3-sae", "k-123456789"},
		{0, BSS_SEC_OPEN, "vap00", "none", "-"},
	};
	for (const auto &c : cases) {
		uci::package p = load();
		bss_rec r = bss("x", c.amode, c.amode ? "k-123456789" : "");
		EXPECT_TRUE(wl_uci_apply_bss(p, 4, c.gi, r, WL_UCI_SECURITY)) << c.sect;
		EXPECT_EQ(opt(p, c.sect, "encryption"), c.encryption) << c.sect;
		EXPECT_EQ(opt(p, c.sect, "key"), c.key) << c.sect;
	}
	// a security of its own (8) is left to the file
	uci::package p = load();
	EXPECT_FALSE(wl_uci_apply_bss(p, 4, 9, bss("x", BSS_SEC_OTHER, "k"), WL_UCI_SECURITY));
}

TEST(UciSyncBss, NumbersAndNetwork)
{
	struct {
		uint32_t field;
		void (*set)(bss_rec &);
		const char *name, *want;
	} cases[] = {
		{WL_UCI_VLAN, [](bss_rec &r) { r.vlan = 20; }, "network", "vlan20"},
		{WL_UCI_VLAN, [](bss_rec &r) { r.vlan = 0; }, "network", "lan"},
		{WL_UCI_KICK, [](bss_rec &r) { r.kick = 0; }, "kickrssi", "0"},
		{WL_UCI_KICK, [](bss_rec &r) { r.kick = -60; }, "kickrssi", "-60"},
		{WL_UCI_REJECT, [](bss_rec &r) { r.reject = 0; }, "rejectrssi", "-"},
		{WL_UCI_REJECT, [](bss_rec &r) { r.reject = -90; }, "rejectrssi", "-90"},
		{WL_UCI_HIDE, [](bss_rec &r) { r.hide = 1; }, "hidden", "1"},
		{WL_UCI_ISOLATE, [](bss_rec &r) { r.isolate = 1; }, "isolate", "1"},
		{WL_UCI_MAXSTA, [](bss_rec &r) { r.maxsta = 127; }, "maxsta", "-"},
		{WL_UCI_MAXSTA, [](bss_rec &r) { r.maxsta = 9; }, "maxsta", "9"},
		{WL_UCI_UP, [](bss_rec &r) { r.up = 0; }, "disabled", "1"},
		{WL_UCI_UP, [](bss_rec &r) { r.up = 1; }, "disabled", "-"},
	};
	for (const auto &c : cases) {
		uci::package p = load();
		bss_rec r = bss("orn-iot", BSS_SEC_OTHER, "");
		c.set(r);
		wl_uci_apply_bss(p, 4, 9, r, c.field);
		EXPECT_EQ(opt(p, "vap11", c.name), c.want) << c.name;
		// the list is kept
		EXPECT_EQ(p.lookup("vap11")->list("maclist").size(), 1u);
	}
	// a network that is no VLAN stays when the VLAN is 0
	uci::package p = load();
	EXPECT_FALSE(wl_uci_apply_bss(p, 4, 0, bss("x", 0, ""), WL_UCI_VLAN));
}

TEST(UciSyncBss, NewSectionOnlyForABssThatIsUp)
{
	uci::package p = load();
	bss_rec r = bss("lab", BSS_SEC_WPA2, "lab-key-123");
	r.vlan = 7;
	r.up = 0;
	EXPECT_FALSE(wl_uci_apply_bss(p, 4, 3, r, WL_UCI_UP));
	r.up = 1;
	EXPECT_TRUE(wl_uci_apply_bss(p, 4, 3, r, WL_UCI_SSID));
	const char *ref = "@wifi-iface[2]";
	// what the import and the agent need to find it, and every setting
	EXPECT_EQ(opt(p, ref, "device"), "radio0");
	EXPECT_EQ(opt(p, ref, "ifname"), "mtk03");
	EXPECT_EQ(opt(p, ref, "wlanid"), "3");
	EXPECT_EQ(opt(p, ref, "ssid"), "lab");
	EXPECT_EQ(opt(p, ref, "encryption"), "psk2-ccmp");
	EXPECT_EQ(opt(p, ref, "key"), "lab-key-123");
	EXPECT_EQ(opt(p, ref, "network"), "vlan7");
	// a platform that names the radio by its device
	uci::package q = load();
	EXPECT_TRUE(wl_uci_apply_bss(q, 6, 8, r, WL_UCI_SSID));
	EXPECT_EQ(opt(q, ref, "device"), "wifi1");
	EXPECT_EQ(opt(q, ref, "ifname"), "mtk10");
}

TEST(UciSyncRadio, SectionByChannelAndItsOptions)
{
	struct {
		int platform, ridx;
		uint8_t phymode;
		const char *sect, *hwmode, *htmode;
	} cases[] = {
		{4, 1, 16, "radio1", "11axa", "HT80"},
		{4, 1, 11, "radio1", "11ac", "HT160"},
		{4, 0, 5, "radio0", "11ng", "HT40"},
		{4, 0, 2, "radio0", "11b", "HT20"},	// kept: the import needs one
		{4, 1, 1, "radio1", "11a", "HT20"},	// none yet: one is written
		// platform 7: the 2.4 GHz channels are radio 1's
		{7, 1, 12, "radio0", "11axg", "HT20"},
	};
	for (const auto &c : cases) {
		uci::package p = load();
		radio_rec r{};
		r.ridx = uint8_t(c.ridx);
		r.up = 0;
		r.channel = c.sect[5] == '1' ? 149 : 11;
		r.txpwr = 15;
		r.phymode = c.phymode;
		EXPECT_TRUE(wl_uci_apply_radio(p, c.platform, c.ridx, r,
					       WL_UCI_CHANNEL | WL_UCI_TXPOWER | WL_UCI_UP |
						       WL_UCI_PHYMODE));
		EXPECT_EQ(opt(p, c.sect, "hwmode"), c.hwmode) << int(c.phymode);
		EXPECT_EQ(opt(p, c.sect, "htmode"), c.htmode) << int(c.phymode);
		EXPECT_EQ(opt(p, c.sect, "channel"), c.sect[5] == '1' ? "149" : "11");
		EXPECT_EQ(opt(p, c.sect, "txpower"), "15");
		EXPECT_EQ(opt(p, c.sect, "disabled"), "1");
	}
	// a mode that is none of the table's is not written
	uci::package p = load();
	radio_rec r{};
	r.phymode = RADIO_PHYMODE_NONE;
	std::string before = text(p);
	EXPECT_FALSE(wl_uci_apply_radio(p, 4, 0, r, WL_UCI_PHYMODE));
	EXPECT_EQ(text(p), before);
}
