// Reader of the UCI package "wireless" shared by the radio and BSS modules:
// every wifi-device and wifi-iface section, in file order, as an array of
// option values handed to a callback.
#ifndef MNG_WIRELESS_IMPORT_H
#define MNG_WIRELESS_IMPORT_H

// Device options, in this order.
enum wl_dev_opt { WL_DEV_TYPE, WL_DEV_COUNTRY, WL_DEV_BAND, WL_DEV_CHANNEL, WL_DEV_HWMODE,
		  WL_DEV_HTMODE, WL_DEV_TXPOWER, WL_DEV_DISABLED, WL_DEV_NOPTS };

// Interface options, in this order.
enum wl_if_opt { WL_IF_DEVICE, WL_IF_WLANID, WL_IF_SSID, WL_IF_NETWORK, WL_IF_ENCRYPTION,
		 WL_IF_KEY, WL_IF_MACADDR, WL_IF_HIDDEN, WL_IF_MAXSTA, WL_IF_IFNAME, WL_IF_ISOLATE,
		 WL_IF_KICKRSSI, WL_IF_REJECTRSSI, WL_IF_MACFILTER, WL_IF_MACLIST, WL_IF_DISABLED,
		 WL_IF_NOPTS };

// Values point into the loaded package and are valid during the callback
// only; an absent option (or a list) is nullptr.
struct wl_dev_array {
	const char *v[WL_DEV_NOPTS];
	void *ctx;
};
struct wl_if_array {
	const char *v[WL_IF_NOPTS];
	void *ctx;
};

using wl_dev_cb = void (*)(const char *type, wl_dev_array *array);
using wl_if_cb = void (*)(const char *wlanid, wl_if_array *array);

constexpr int WL_IMPORT_ARGS = 1;
constexpr int WL_IMPORT_NOCTX = 37;
constexpr int WL_IMPORT_LOAD = 38;

// 0; 1 a callback without its array; 38 the package cannot be loaded.
int wireless_import(wl_dev_cb device_cb, wl_dev_array *device_array, wl_if_cb iface_cb,
		    wl_if_array *iface_array);

// Package path (tests); default "wireless" in /etc/config. The radio and
// bss modules write their changes back to the same package.
void wireless_import_path(const char *path);
const char *wireless_path();

#endif
