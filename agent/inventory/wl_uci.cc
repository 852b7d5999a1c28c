// The UCI "wireless" package as the inventory reads it: wifi-device
// sections give each radio's power and state, wifi-iface sections each
// VAP's settings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "inventory/wl.h"
#include "runtime/config.h"
#include "text_copy.h"
#include "uci.h"

namespace {

// The option's value when it is a plain string; null when absent or a list.
const char *uci_get_option(const uci::section &sect, std::string_view name)
{
	for (const uci::entry &e : sect.entries())
		if (e.name == name)
			return !e.is_list && !e.values.empty() ? e.values[0].c_str() : nullptr;
	return nullptr;
}

const char *show(const char *s) { return s ? s : "(null)"; }

}  // namespace

long wl_atoi(const char *s)
{
	return s ? strtol(s, nullptr, 10) : 0;
}

int uci_vap_callback_pkg(const char *pkg, wl_uci_radio_fn radio_cb, void *radio_ctx,
			 wl_uci_vap_fn vap_cb, void *vap_ctx)
{
	if ((radio_cb && !radio_ctx) || (vap_cb && !vap_ctx))
		return APD_ERR_INVAL;
	uci::package p;
	uci::error err;
	if (uci::load(pkg, p, err) != uci::UCI_OK) {
		APD_DEBUG("load uci %s failed: %s", pkg, err.message);
		return APD_ERR_UCI2;
	}
	for (const uci::section &s : p.sections()) {
		std::string sname(s.name());
		if (s.type() == "wifi-device" && radio_cb) {
			wl_uci_radio r = {};
			r.name = sname.c_str();
			r.disabled = uci_get_option(s, "disabled");
			r.txpower = uci_get_option(s, "txpower");
			r.band = uci_get_option(s, "band");
			radio_cb(radio_ctx, &r);
		} else if (s.type() == "wifi-iface" && vap_cb) {
			wl_uci_vap v = {};
			v.name = sname.c_str();
			v.wlanid = uci_get_option(s, "wlanid");
			if (!v.wlanid) {
				APD_DEBUG("vap section could not found idx option");
				continue;
			}
			v.device = uci_get_option(s, "device");
			v.network = uci_get_option(s, "network");
			v.key = uci_get_option(s, "key");
			v.hidden = uci_get_option(s, "hidden");
			v.maxsta = uci_get_option(s, "maxsta");
			v.ifname = uci_get_option(s, "ifname");
			v.ssid = uci_get_option(s, "ssid");
			v.isolate = uci_get_option(s, "isolate");
			v.kickrssi = uci_get_option(s, "kickrssi");
			v.rejectrssi = uci_get_option(s, "rejectrssi");
			APD_DEBUG("vap section %s : rd %s, idx %s, network %s, key %s, hide %s, "
				  "maxsta=%s, ssid=%s, isolate=%s, kick=%s, reject=%s",
				  v.name, show(v.device), v.wlanid, show(v.network),
				  v.key ? wl_key_mask(v.key) : "(null)", show(v.hidden),
				  show(v.maxsta), show(v.ssid), show(v.isolate), show(v.kickrssi),
				  show(v.rejectrssi));
			vap_cb(vap_ctx, &v);
		}
	}
	return APD_OK;
}

int uci_vap_callback(wl_uci_radio_fn radio_cb, void *radio_ctx, wl_uci_vap_fn vap_cb,
		     void *vap_ctx)
{
	return uci_vap_callback_pkg(wl_uci_path, radio_cb, radio_ctx, vap_cb, vap_ctx);
}

void wl_scan_uci_rd_cfg(void *table, const wl_uci_radio *sect)
{
	wl_table *t = static_cast<wl_table *>(table);
	APD_DEBUG("radio %s : args txpower %s band %s", sect->name, show(sect->txpower),
		  show(sect->band));
	// Without "band" the section describes radio 0; without "txpower" the
	// power is 0.
	int radio = sect->band && strcmp(sect->band, "5G") == 0 ? 1 : 0;
	wl_radio &r = t->radios[radio];
	r.disabled = sect->disabled ? uint16_t(wl_atoi(sect->disabled)) : 1;
	r.txpower = uint16_t(wl_atoi(sect->txpower));
}

void wl_scan_uci_vap_cfg(void *table, const wl_uci_vap *sect)
{
	wl_table *t = static_cast<wl_table *>(table);
	if (!sect->ifname || !sect->ssid)
		return;
	const char *ifn = sect->ifname;
	if (strnlen(ifn, 4) < 4 || (ifn[3] != '0' && ifn[3] != '1'))
		return;
	int radio = ifn[3] - '0';
	long vap = wl_atoi(sect->wlanid);
	if (vap < 0 || vap >= WL_VAP_MAX)
		return;
	wl_vap &v = t->radios[radio].vaps[vap];
	v.vlan = 0;
	if (sect->network && strncmp(sect->network, "vlan", 4) == 0)
		v.vlan = uint16_t(wl_atoi(sect->network + 4));
	v.hidden = uint8_t(wl_atoi(sect->hidden));
	v.isolate = uint16_t(wl_atoi(sect->isolate));
	v.maxsta = sect->maxsta ? uint8_t(wl_atoi(sect->maxsta)) : 127;
	v.kickrssi = int8_t(wl_atoi(sect->kickrssi));
	v.rejectrssi = int8_t(wl_atoi(sect->rejectrssi));
	text_copy(v.ssid, sect->ssid);
	if (sect->key)
		text_copy(v.key, sect->key);
}
