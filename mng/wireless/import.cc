// UCI wireless import.
#include "import.h"

#include <string>

#include "uci.h"

namespace {

const char *const dev_names[WL_DEV_NOPTS] = {"type",   "country", "band",    "channel",
					      "hwmode", "htmode",  "txpower", "disabled"};
const char *const if_names[WL_IF_NOPTS] = {
	"device", "wlanid", "ssid",	"network",  "encryption", "key",       "macaddr", "hidden",
	"maxsta", "ifname", "isolate", "kickrssi", "rejectrssi", "macfilter", "maclist",
	"disabled"};

std::string import_path = "wireless";

// The option's value as a terminated text (it is a std::string inside the
// package), or nullptr for an absent option or a list.
const char *opt(const uci::section &s, const char *name)
{
	auto v = s.option(name);
	return v ? v->data() : nullptr;
}

} // namespace

void wireless_import_path(const char *path)
{
	import_path = path ? path : "wireless";
}

const char *wireless_path()
{
	return import_path.c_str();
}

int wireless_import(wl_dev_cb device_cb, wl_dev_array *device_array, wl_if_cb iface_cb,
		    wl_if_array *iface_array)
{
	if ((device_cb && !device_array) || (iface_cb && !iface_array))
		return WL_IMPORT_ARGS;
	uci::package pkg;
	uci::error err;
	if (uci::load(import_path, pkg, err) != uci::UCI_OK)
		return WL_IMPORT_LOAD;
	for (const uci::section &s : pkg.sections()) {
		if (device_cb && s.type() == "wifi-device") {
			for (int i = 0; i < WL_DEV_NOPTS; i++)
				device_array->v[i] = opt(s, dev_names[i]);
			device_cb(device_array->v[WL_DEV_TYPE], device_array);
		} else if (iface_cb && s.type() == "wifi-iface") {
			for (int i = 0; i < WL_IF_NOPTS; i++)
				iface_array->v[i] = opt(s, if_names[i]);
			iface_cb(iface_array->v[WL_IF_WLANID], iface_array);
		}
	}
	return 0;
}
