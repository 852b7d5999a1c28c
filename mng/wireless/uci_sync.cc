// Writing the radio and BSS settings back into UCI "wireless". Sections are
// found as the import reads them, so a written value is the one the next
// start imports (and the one the agent reports).
#include "uci_sync.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "bss.h"
#include "cmd_arg.h"
#include "debug.h"
#include "driver.h"
#include "import.h"
#include "radio.h"
#include "uci.h"
#include "wlutil.h"

namespace {

constexpr int WL_BSS_MAX = 16, WL_RADIO_MAX = 2;

uint32_t bss_marks[WL_BSS_MAX];
uint32_t radio_marks[WL_RADIO_MAX];

// Writes one option of the section ref unless it holds the value already;
// an empty value removes it.
struct writer {
	uci::package &p;
	std::string ref;
	bool changed = false;

	std::optional<std::string_view> get(const char *name) const
	{
		const uci::section *s = p.lookup(ref);
		return s ? s->option(name) : std::nullopt;
	}

	void text(const char *name, std::string_view value)
	{
		auto cur = get(name);
		if (cur ? *cur == value : value.empty())
			return;
		uci::error err;
		if (p.set(ref, name, value, err) == uci::UCI_OK)
			changed = true;
	}

	// A number whose absence means dflt: an absent option stays absent
	// while the value is dflt.
	void number(const char *name, long value, long dflt)
	{
		if (!get(name) && value == dflt)
			return;
		text(name, std::to_string(value));
	}
};

// The radio digit of a wifi-iface as the import reads it: the fourth
// character of ifname (platforms below 6) or the fifth of device.
int iface_radio(const uci::section &s, int platform)
{
	auto src = s.option(platform < 6 ? "ifname" : "device");
	size_t pos = platform < 6 ? 3 : 4;
	if (!src || src->size() <= pos || ((*src)[pos] != '0' && (*src)[pos] != '1'))
		return -1;
	return (*src)[pos] - '0';
}

int iface_number(const uci::section &s)
{
	auto id = s.option("wlanid");
	int n = 0;
	for (char c : id ? *id : std::string_view())
		if (c >= '0' && c <= '9' && n < 100)
			n = n * 10 + (c - '0');
	return n;
}

// The last section of the BSS (a later one wins at import), or none.
const uci::section *find_iface(const uci::package &p, int platform, int ridx, int widx)
{
	const uci::section *found = nullptr;
	for (const uci::section &s : p.sections())
		if (s.type() == "wifi-iface" && iface_radio(s, platform) == ridx &&
		    iface_number(s) == widx)
			found = &s;
	return found;
}

// The radio a wifi-device describes: by its channel as the import takes
// it, else by its band; -1 for neither.
int device_radio(const uci::section &s, int platform)
{
	if (auto ch = s.option("channel")) {
		uint8_t c = static_cast<uint8_t>(wl_dec(std::string(*ch).c_str()));
		bool band24 = c >= 1 && c <= 13;
		return platform == 7 ? (band24 ? 1 : 0) : (band24 ? 0 : 1);
	}
	if (auto band = s.option("band")) {
		int five = *band == "5G";
		return platform == 7 ? 1 - five : five;
	}
	return -1;
}

const uci::section *find_device(const uci::package &p, int platform, int ridx)
{
	const uci::section *found = nullptr;
	for (const uci::section &s : p.sections())
		if (s.type() == "wifi-device" && device_radio(s, platform) == ridx)
			found = &s;
	return found;
}

// A wifi-iface for a BSS that has none: what the import and the agent
// need to find it. The reference of the new section.
std::string add_iface(uci::package &p, int platform, int ridx, int widx)
{
	std::string device;
	if (platform >= 6)
		device = "wifi" + std::to_string(ridx);
	else if (const uci::section *d = find_device(p, platform, ridx); d && !d->anonymous())
		device = std::string(d->name());
	uci::error err;
	if (p.add_section("wifi-iface", "", err) != uci::UCI_OK)
		return {};
	std::string ref = "@wifi-iface[-1]";
	char ifn[WL_IFNAME_SIZE];
	wl_ifname(ifn, sizeof(ifn), unsigned(ridx), unsigned(widx));
	p.set(ref, "device", device, err);
	p.set(ref, "ifname", ifn, err);
	p.set(ref, "wlanid", std::to_string(widx), err);
	p.set(ref, "mode", "ap", err);
	p.set(ref, "network", "lan", err);
	return p.ref(*p.lookup(ref));
}

const char *uci_security_name(uint8_t amode)
{
	switch (amode) {
	case BSS_SEC_OPEN: return "none";
	case BSS_SEC_WPA2: return "psk2-ccmp";
	case BSS_SEC_WPA3: return "wpa3-sae";
	default: return nullptr;
	}
}

// hwmode and htmode of a phymode index, as the import builds the name back.
void phymode_options(uint8_t idx, std::string &hw, std::string &ht)
{
	std::string name = radio_phymode_name(idx);
	size_t us = name.find('_');
	hw = name.substr(0, us);
	ht.clear();
	if (us == std::string::npos)
		return;
	std::string width = name.substr(us + 1);
	size_t digits = width.find_first_of("0123456789");
	ht = "HT" + width.substr(digits);
}

} // namespace

bool wl_uci_apply_bss(uci::package &p, int platform, int gi, const bss_rec &r,
		      uint32_t fields)
{
	int ridx = gi / 8, widx = gi % 8;
	const uci::section *s = find_iface(p, platform, ridx, widx);
	writer w{p, {}};
	if (s) {
		w.ref = p.ref(*s);
	} else {
		if (!r.up)
			return false;	// nothing of a BSS that is down and nowhere
		w.ref = add_iface(p, platform, ridx, widx);
		if (w.ref.empty())
			return false;
		w.changed = true;
		fields = WL_UCI_BSS_ALL;
	}
	if (fields & WL_UCI_SSID)
		w.text("ssid", r.ssid);
	if (fields & WL_UCI_SECURITY) {
		if (const char *name = uci_security_name(r.amode)) {
			auto cur = w.get("encryption");
			// keep the device's own name for the same security
			if (!cur || bss_security_parse(std::string(*cur).c_str()) != r.amode)
				w.text("encryption", name);
			w.text("key", r.amode == BSS_SEC_OPEN ? "" : r.key);
		}
	}
	if (fields & WL_UCI_HIDE)
		w.number("hidden", r.hide, 0);
	if (fields & WL_UCI_ISOLATE)
		w.number("isolate", r.isolate, 0);
	if (fields & WL_UCI_MAXSTA)
		w.number("maxsta", r.maxsta, 127);
	if (fields & WL_UCI_VLAN) {
		auto cur = w.get("network");
		bool on_vlan = cur && cur->substr(0, 4) == "vlan";
		if (r.vlan)
			w.text("network", "vlan" + std::to_string(r.vlan));
		else if (on_vlan)
			w.text("network", "lan");
	}
	if (fields & WL_UCI_KICK)
		w.number("kickrssi", r.kick, 0);
	if (fields & WL_UCI_REJECT)
		w.number("rejectrssi", r.reject, 0);
	if (fields & WL_UCI_UP)
		w.number("disabled", r.up ? 0 : 1, 0);
	return w.changed;
}

bool wl_uci_apply_radio(uci::package &p, int platform, int ridx, const radio_rec &r,
			uint32_t fields)
{
	const uci::section *s = find_device(p, platform, ridx);
	if (!s)
		return false;
	writer w{p, p.ref(*s)};
	// the section is found by its channel: the other options first
	if (fields & WL_UCI_TXPOWER)
		w.text("txpower", std::to_string(r.txpwr));
	// the agent counts an absent "disabled" as off: always written
	if (fields & WL_UCI_UP)
		w.text("disabled", r.up ? "0" : "1");
	if ((fields & WL_UCI_PHYMODE) && r.phymode < RADIO_PHYMODES) {
		std::string hw, ht;
		phymode_options(r.phymode, hw, ht);
		w.text("hwmode", hw);
		if (!ht.empty())
			w.text("htmode", ht);
		else if (!w.get("htmode"))
			w.text("htmode", "HT20");	// the import needs both
	}
	if ((fields & WL_UCI_CHANNEL) && r.channel)
		w.text("channel", std::to_string(r.channel));
	return w.changed;
}

void wl_uci_mark_bss(int gi, uint32_t fields)
{
	if (gi >= 0 && gi < WL_BSS_MAX)
		bss_marks[gi] |= fields;
}

void wl_uci_mark_radio(int ridx, uint32_t fields)
{
	if (ridx >= 0 && ridx < WL_RADIO_MAX)
		radio_marks[ridx] |= fields;
}

bool wl_uci_pending_bss()
{
	for (uint32_t m : bss_marks)
		if (m)
			return true;
	return false;
}

bool wl_uci_pending_radio()
{
	return radio_marks[0] || radio_marks[1];
}

void wl_uci_reset()
{
	std::memset(bss_marks, 0, sizeof(bss_marks));
	std::memset(radio_marks, 0, sizeof(radio_marks));
}

int wl_uci_write(uci::error &err)
{
	err = uci::error{};
	if (!wl_uci_pending_bss() && !wl_uci_pending_radio())
		return 0;
	std::string path = wireless_path();
	if (path.find('/') == std::string::npos)
		path = "/etc/config/" + path;
	if (access(path.c_str(), F_OK) != 0) {
		wl_uci_reset();	// a device without the package: nothing to keep
		return 0;
	}
	uci::package p;
	if (uci::load(path, p, err) != uci::UCI_OK)
		return -1;
	int platform = bss_platform();
	bool changed = false;
	for (int i = 0; i < WL_RADIO_MAX; i++)
		if (const radio_rec *r = radio_marks[i] ? radio_get(i) : nullptr)
			changed |= wl_uci_apply_radio(p, platform, i, *r, radio_marks[i]);
	for (int i = 0; i < WL_BSS_MAX; i++)
		if (const bss_rec *r = bss_marks[i] ? bss_get(i) : nullptr)
			changed |= wl_uci_apply_bss(p, platform, i, *r, bss_marks[i]);
	if (changed && uci::commit(p, path, err) != uci::UCI_OK)
		return -1;
	wl_uci_reset();
	return 0;
}

int wl_uci_sync(cmd_arg *arg)
{
	uci::error err;
	if (wl_uci_write(err) == 0)
		return 0;
	MNG_LOG(DBG_ERR, "wireless configuration not written: %s", err.message);
	if (arg)
		cmd_arg_printf(arg, "wireless configuration not written: %s\n", err.message);
	return -1;
}
