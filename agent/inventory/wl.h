// Wireless inventory of ornapd: the radios and VAP interfaces found in
// /proc/net/dev, their UCI "wireless" settings, and the driver queries the
// reports ask of them. One table, owned by the core thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct ipc_ctx;

constexpr int WL_RADIO_MAX = 2;
constexpr int WL_VAP_MAX = 8;
constexpr size_t WL_IFNAME_LEN = 16;
constexpr size_t WL_SSID_LEN = 32;
constexpr size_t WL_KEY_LEN = 32;
constexpr size_t WL_NETDEV_LINE = 1024;

struct wl_vap {
	uint8_t hidden;
	uint8_t maxsta;
	int8_t kickrssi;
	int8_t rejectrssi;
	uint16_t vlan;
	uint16_t isolate;
	char key[WL_KEY_LEN];      // always terminated; longer keys are cut
	char ssid[WL_SSID_LEN];    // always terminated; longer SSIDs are cut
	char ifname[WL_IFNAME_LEN];
};

struct wl_radio {
	uint8_t present;
	uint8_t vap_count;
	uint16_t vap_mask;
	uint16_t txpower;
	uint16_t disabled;
	char name[WL_IFNAME_LEN];
	wl_vap vaps[WL_VAP_MAX];
};

struct wl_table {
	wl_radio radios[WL_RADIO_MAX];
	uint32_t radio_count;
};

// authmode codes (one byte on the wire).
enum wl_authmode : uint8_t {
	WL_AUTH_OPEN = 0,
	WL_AUTH_WPA_PSK = 1,
	WL_AUTH_WPA2_PSK = 2,
	WL_AUTH_WPA_MIXED = 3,
	WL_AUTH_WEP = 4,
	WL_AUTH_8021X = 5,
	WL_AUTH_WAPI = 6,
	WL_AUTH_UNKNOWN = 7,
};

// phymode codes 1..17 (0: undetermined, "AUTO").
constexpr uint8_t WL_PHYMODE_MAX = 17;

const char *wl_authmode_name(unsigned code);
const char *wl_phymode_name(unsigned code);
// The driver's authentication number to an authmode code.
uint8_t wl_authmode_from_driver(uint32_t d);
// PHY-mode bit mask and width code (0, 1, 2) to a phymode code.
uint8_t wl_phymode_from_mask(uint8_t mask, uint8_t width);
// Whether the key of a VAP with this authmode is sent (PSK and WEP modes).
bool wl_authmode_sends_key(uint8_t code);
// The text shown in place of a key in every printed line.
const char *wl_key_mask(const char *key);

// Radio and VAP index of a wireless interface name ("mtk" + radio digit
// '0'/'1' + optional decimal VAP digits). 0 when it is one of ours; 1 when
// it begins with "mtk" but names no radio/VAP we know; 2 when it is no
// "mtk" interface at all.
int wl_parse_ifname(const char *name, int *radio, int *vap);

// Fills t (which the caller cleared) from the lines of a /proc/net/dev
// stream: the first two lines are headers. 0, or 28 when no VAP-0
// interface was found.
int wl_scan_netdev(FILE *fp, wl_table *t);
void wl_add_radio_vap(wl_table *t, const char *name);

// UCI "wireless" walk. Option values are null when absent (or a list).
struct wl_uci_radio {
	const char *name;
	const char *disabled;
	const char *txpower;
	const char *band;
};
struct wl_uci_vap {
	const char *name;
	const char *wlanid;
	const char *device;
	const char *network;
	const char *key;
	const char *hidden;
	const char *maxsta;
	const char *ifname;
	const char *ssid;
	const char *isolate;
	const char *kickrssi;
	const char *rejectrssi;
};
using wl_uci_radio_fn = void (*)(void *ctx, const wl_uci_radio *sect);
using wl_uci_vap_fn = void (*)(void *ctx, const wl_uci_vap *sect);

// Walks package "wireless": 0; 3 for a callback without its context; 14 or
// 15 when the package cannot be read.
int uci_vap_callback(wl_uci_radio_fn radio_cb, void *radio_ctx, wl_uci_vap_fn vap_cb,
		     void *vap_ctx);
// The same over a package given by name or path (tests).
int uci_vap_callback_pkg(const char *pkg, wl_uci_radio_fn radio_cb, void *radio_ctx,
			 wl_uci_vap_fn vap_cb, void *vap_ctx);
void wl_scan_uci_rd_cfg(void *table, const wl_uci_radio *sect);
void wl_scan_uci_vap_cfg(void *table, const wl_uci_vap *sect);

// The standard decimal conversion of a UCI number (leading blanks and a
// sign allowed, leading digits taken, 0 for none or null).
long wl_atoi(const char *s);

// Inventory.
wl_table *apd_wl_load();
void apd_wl_free();
wl_table *apd_wl_get();
void apd_wl_dump(ipc_ctx *sink);
bool apd_wl_valid_idx(unsigned radio, unsigned vap);
bool apd_wl_vap_present(const wl_table *t, unsigned radio, unsigned vap);
// Source of the radio/VAP list (tests point it at a file of their own).
extern const char *wl_netdev_path;
// UCI "wireless" (tests point it at a file of their own), and whether it
// changed (replaced, written, removed or created) since the last build
// read it, so the inventory is rebuilt.
extern const char *wl_uci_path;
bool apd_wl_uci_changed();

// Inventory values by interface name (radio from the fourth character).
int apd_wl_get_txpower(const char *ifname);
int apd_wl_radio_status(const char *ifname);
int apd_wl_get_noise(const char *ifname);
int apd_wl_get_chanuse(const char *ifname);
int apd_wl_get_flowcnt(const char *ifname);

// Driver queries through the shared ioctl socket.
constexpr unsigned long WL_PRIV_GET = 0x8BE1;
constexpr unsigned long WL_PRIV_STALIST = 0x8BFF;
constexpr uint16_t WL_SUB_AUTHMODE = 0x0511;
constexpr uint16_t WL_SUB_PHYMASK = 0x050C;
constexpr uint16_t WL_SUB_BW = 0x052C;

int apd_wl_get_channel(const char *ifname);
int apd_wl_get_essid(const char *ifname, char *buf, int len);
int apd_wl_get_bssid(const char *ifname, uint8_t *out, int len);
int apd_wl_get_bitrate(const char *ifname);
uint8_t wl_parse_vap_authmode(const char *ifname);
uint8_t apd_wl_get_phymode(const char *ifname);
