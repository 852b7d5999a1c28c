// Module "bss".
#include "bss.h"

#include <cstddef>
#include <cstring>

#include "cmd_arg.h"
#include "database.h"
#include "debug.h"
#include "driver.h"
#include "import.h"
#include "mac_text.h"
#include "module.h"
#include "os.h"
#include "radio.h"
#include "text_copy.h"
#include "uci_sync.h"
#include "usrcfg.h"
#include "wlutil.h"

#ifndef ORN_BSS_DEFAULT_KEY
#error "ORN_BSS_DEFAULT_KEY comes from the build (mng/wireless/CMakeLists.txt)"
#endif

namespace {

const char *const kiv_conf = "/etc/config/kiv.conf";
const char bss_default_key[] = ORN_BSS_DEFAULT_KEY;
static_assert(sizeof(bss_default_key) >= 9 && sizeof(bss_default_key) <= BSS_TEXT_SIZE,
	      "the factory-default key needs 8 to 63 characters");

struct bss_state {
	int rdcnt, bsscnt, platform;
	bss_rec *block;
	bool changed;
	uint16_t mask;
} bs;

int bss_count()
{
	return bs.rdcnt * bs.bsscnt;
}

// Sends the commands of a security setting; 0 or the first refusal.
int send_security(const char *ifname, uint8_t amode, const char *key)
{
	if (amode == BSS_SEC_OPEN) {
		if (wl_set(ifname, "AuthMode=open") < 0)
			return -1;
		return wl_set(ifname, "EncrypType=none");
	}
	if (amode == BSS_SEC_WPA2) {
		if (wl_set(ifname, "AuthMode=WPA2PSK") < 0 || wl_set(ifname, "EncrypType=TKIPAES") < 0)
			return -1;
		return wl_setf(ifname, "WPAPSK=%s", key);
	}
	return 0;	// WPA3-SAE: nothing to send
}

struct bss_args {
	long ridx = WL_ABSENT, widx = WL_ABSENT, maxsta = WL_ABSENT, vlan = WL_ABSENT,
	     hide = WL_ABSENT, isolate = WL_ABSENT, kick = WL_ABSENT, reject = WL_ABSENT,
	     aclmode = WL_ABSENT, up = WL_ABSENT;
	bool amode_given = false;
	uint8_t amode = 0;
	const char *ssid = nullptr, *key = nullptr, *maclist = nullptr;
	bool line_break = false;	// a text value that no saved line can hold
};

bool given(long v)
{
	return v != WL_ABSENT;
}

// ssid and key: a line break would end the saved line early
void take_line(const cmd_arg_key &row, char *v, void *args, cmd_arg *)
{
	if (std::strpbrk(v, "\r\n"))
		static_cast<bss_args *>(args)->line_break = true;
	*cmd_arg_field<const char *>(row, args) = v;
}

constexpr cmd_arg_word bss_security_words[] = {
	{"open", BSS_SEC_OPEN},	    {"none", BSS_SEC_OPEN},	 {"wpa2-psk", BSS_SEC_WPA2},
	{"psk2-ccmp", BSS_SEC_WPA2}, {"wpa3-sae", BSS_SEC_WPA3}, {"ccmp", BSS_SEC_WPA3},
};

#define BSS_KEY(name, type) cmd_key(#name, type, CMD_ARG_FIELD(bss_args, name))
constexpr cmd_arg_key bss_set_keys[] = {
	BSS_KEY(ridx, CMD_ARG_DEC),
	BSS_KEY(widx, CMD_ARG_DEC),
	BSS_KEY(maxsta, CMD_ARG_DEC),
	BSS_KEY(vlan, CMD_ARG_DEC),
	BSS_KEY(hide, CMD_ARG_DEC),
	BSS_KEY(isolate, CMD_ARG_DEC),
	BSS_KEY(kick, CMD_ARG_DEC).range(-100, 0, WL_ABSENT),
	BSS_KEY(reject, CMD_ARG_DEC).range(-100, 0, WL_ABSENT),
	BSS_KEY(aclmode, CMD_ARG_DEC),
	BSS_KEY(up, CMD_ARG_DEC),
	BSS_KEY(amode, CMD_ARG_WORD)
		.in(bss_security_words, BSS_SEC_OTHER)
		.flag(offsetof(bss_args, amode_given)),
	BSS_KEY(ssid, CMD_ARG_TEXT).skip_empty().call(take_line),
	BSS_KEY(key, CMD_ARG_TEXT).skip_empty().call(take_line),
	BSS_KEY(maclist, CMD_ARG_TEXT).length(17, 17),
};

struct bss_filter {
	long ridx = WL_ABSENT, widx = WL_ABSENT;
};

constexpr cmd_arg_key bss_show_keys[] = {
	cmd_key("ridx", CMD_ARG_DEC, CMD_ARG_FIELD(bss_filter, ridx)),
	cmd_key("widx", CMD_ARG_DEC, CMD_ARG_FIELD(bss_filter, widx)),
};
#undef BSS_KEY

void bss_set(cmd_arg *arg)
{
	if (!bs.rdcnt || !bs.bsscnt || !bs.block)
		return;
	bss_args a;
	cmd_arg_parse(arg, bss_set_keys, &a);
	if (a.line_break) {
		cmd_arg_set_result(arg, CMD_RES_BAD);
		return;
	}
	if (a.ridx < 0 || a.ridx >= bs.rdcnt || a.widx < 0 || a.widx >= bs.bsscnt ||
	    bss_index(a.ridx, a.widx) >= bss_count()) {
		cmd_arg_set_result(arg, CMD_RES_RANGE);
		return;
	}
	int gi = int(bss_index(a.ridx, a.widx));
	bss_rec &r = bs.block[gi];
	char ifn[WL_IFNAME_SIZE];
	wl_ifname(ifn, sizeof(ifn), unsigned(a.ridx), unsigned(a.widx));
	uint32_t res = 0;
	uint32_t fields = 0;	// what /etc/config/wireless takes from this change
	r.bidx = static_cast<uint8_t>(gi);

	if (a.amode_given) {
		if (a.amode == BSS_SEC_OTHER) {
			cmd_arg_set_result(arg, BSS_RES_SECURITY);
			return;
		}
		if (a.amode == BSS_SEC_OPEN) {
			std::memset(r.key, 0, sizeof(r.key));
			r.keylen = 0;
		} else {
			text_copy(r.key, a.key);
			r.keylen = static_cast<uint8_t>(std::strlen(r.key) + 1);
		}
		bool valid = a.amode == BSS_SEC_OPEN || std::strlen(r.key) >= 8;
		if (valid) {
			if (send_security(ifn, a.amode, r.key) < 0)
				res = BSS_RES_SECURITY;
			r.amode = a.amode;
			fields |= WL_UCI_SECURITY;
		}
	}
	if (a.ssid) {
		text_copy(r.ssid, a.ssid);
		if (wl_setf(ifn, "SSID=%s", r.ssid) < 0)
			res = BSS_RES_SSID;
		r.ssidlen = static_cast<uint8_t>(std::strlen(r.ssid) + 1);
		fields |= WL_UCI_SSID;
	}
	static const struct {
		long bss_args::*key;
		uint32_t uci;
	} uci_keys[] = {
		{&bss_args::isolate, WL_UCI_ISOLATE}, {&bss_args::kick, WL_UCI_KICK},
		{&bss_args::reject, WL_UCI_REJECT},   {&bss_args::hide, WL_UCI_HIDE},
		{&bss_args::vlan, WL_UCI_VLAN},	      {&bss_args::up, WL_UCI_UP},
	};
	for (const auto &k : uci_keys)
		if (given(a.*k.key))
			fields |= k.uci;
	if (a.maxsta > 0)
		fields |= WL_UCI_MAXSTA;
	if (a.maxsta > 0 && a.maxsta != r.maxsta) {
		if (wl_setf(ifn, "MbssMaxStaNum=%ld", a.maxsta) < 0)
			res = BSS_RES_MAXSTA;
		r.maxsta = static_cast<uint8_t>(a.maxsta);
	}
	if (given(a.isolate) && a.isolate != r.isolate) {
		int on = a.isolate != 0;
		wl_setf(ifn, "NoForwarding=%d", on);
		if (wl_setf(ifn, "NoForwardingBTNBSSID=%d", on) < 0)
			res = BSS_RES_ISOLATE;
		r.isolate = static_cast<uint8_t>(a.isolate);
	}
	if (given(a.kick) && a.kick != r.kick) {
		if (wl_setf(ifn, "KickStaRssiLow=%ld", a.kick) < 0)
			res = BSS_RES_KICK;
		r.kick = static_cast<int8_t>(a.kick);
	}
	if (given(a.reject) && a.reject != r.reject) {
		if (wl_setf(ifn, "AssocReqRssiThres=%ld", a.reject) < 0)
			res = BSS_RES_REJECT;
		r.reject = static_cast<int8_t>(a.reject);
	}
	if (given(a.hide) && a.hide != r.hide) {
		if (wl_setf(ifn, "HideSSID=%d", a.hide != 0) < 0)
			res = BSS_RES_HIDE;
		r.hide = static_cast<uint8_t>(a.hide);
	}
	if (given(a.aclmode)) {
		wl_set(ifn, "ACLClearAll=1");
		if (wl_setf(ifn, "AccessPolicy=%ld", a.aclmode) < 0)
			res = BSS_RES_POLICY;
	}
	if (a.maclist && wl_setf(ifn, "ACLAddEntry=%s", a.maclist) < 0)
		res = BSS_RES_ACLADD;
	cmd_arg_set_result(arg, res);
	if (res) {
		MNG_LOG(DBG_ERR, "add bss failed:%d", int(res));
		return;
	}

	if (given(a.up)) {
		r.up = static_cast<uint8_t>(a.up);
		if (a.up)
			bss_up_set(gi);
		else
			bss_up_clear(gi);
	}
	if (given(a.aclmode)) {
		std::memset(r.acl, 0, sizeof(r.acl));
		r.aclcnt = 0;
	}
	if (given(a.vlan))
		r.vlan = static_cast<uint16_t>(a.vlan);
	if (given(a.aclmode))
		r.aclmode = static_cast<uint8_t>(a.aclmode);
	if (a.maclist && r.aclcnt < BSS_ACL_MAX &&
	    mac_read(a.maclist, mac_mode::strict, r.acl[r.aclcnt]).status == mac_status::ok)
		r.aclcnt++;
	if (bs.platform < RADIO_PLATFORM_NO_BSSID && wl_bssid(ifn, r.bssid) < 0)
		cmd_arg_set_result(arg, BSS_RES_BSSID);
	bs.changed = true;
	wl_uci_mark_bss(gi, fields);
	wl_uci_sync(arg);
}

void write_acl(cmd_arg *arg, const bss_rec &r, unsigned ridx, unsigned widx)
{
	cmd_arg_printf(arg, "bss set ridx=%u widx=%u aclmode=%u\n", ridx, widx, r.aclmode);
	for (int i = 0; i < r.aclcnt && i < BSS_ACL_MAX; i++) {
		const uint8_t *m = r.acl[i];
		cmd_arg_printf(arg, "bss set ridx=%u widx=%u maclist=%02X:%02X:%02X:%02X:%02X:%02X\n",
			       ridx, widx, m[0], m[1], m[2], m[3], m[4], m[5]);
	}
}

void bss_show(cmd_arg *arg)
{
	bss_filter f;
	cmd_arg_parse(arg, bss_show_keys, &f);
	long fr = f.ridx, fw = f.widx;
	cmd_arg_printf(arg, "bss mask:%08x\n", bs.mask);
	for (int i = 0; bs.block && i < bss_count() && i < 16; i++) {
		if (!(bs.mask >> i & 1))
			continue;
		unsigned ridx = unsigned(i) / BSS_PER_RADIO, widx = unsigned(i) % BSS_PER_RADIO;
		if (given(fr) && given(fw) && long(ridx) != fr && long(widx) != fw)
			continue;
		const bss_rec &r = bs.block[i];
		// the key never leaves the daemon in a show: a fixed mask
		cmd_arg_printf(arg,
			       "bidx=%u ridx=%u ssid=%s widx=%u keylen=%u key=%s amode=%u up=%d "
			       "vlan=%u kick=%d reject=%d hide=%u maxsta=%u iso=%u ",
			       r.bidx, ridx, r.ssid, widx, r.keylen, cmd_arg_secret_shown(r.key),
			       r.amode, r.up, r.vlan, r.kick, r.reject, r.hide, r.maxsta, r.isolate);
		cmd_arg_print_mac(arg, "bssid", r.bssid);
		write_acl(arg, r, ridx, widx);
	}
}

void bss_save(cmd_arg *arg)
{
	for (int i = 0; bs.block && i < bss_count() && i < 16; i++) {
		if (!(bs.mask >> i & 1))
			continue;
		unsigned ridx = unsigned(i) / BSS_PER_RADIO, widx = unsigned(i) % BSS_PER_RADIO;
		const bss_rec &r = bs.block[i];
		cmd_arg_printf(arg, "bss set ridx=%u ssid=", ridx);
		cmd_arg_print_quoted(arg, r.ssid);
		cmd_arg_printf(arg, " widx=%u", widx);
		// a security the set command refuses (8) would stop the replay
		if (r.amode == BSS_SEC_OPEN || r.amode == BSS_SEC_WPA2 || r.amode == BSS_SEC_WPA3) {
			cmd_arg_printf(arg, " amode=%s key=", bss_security_name(r.amode));
			cmd_arg_print_quoted(arg, r.key);
		}
		cmd_arg_printf(arg,
			       " vlan=%u isolate=%u hide=%u maxsta=%u kick=%d reject=%d up=1\n",
			       r.vlan, r.isolate, r.hide, r.maxsta, r.kick, r.reject);
		write_acl(arg, r, ridx, widx);
	}
	bs.changed = false;
}

void import_iface(const char *wlanid, wl_if_array *a)
{
	auto *blk = static_cast<bss_rec *>(a->ctx);
	const char *src = bs.platform < RADIO_PLATFORM_WIFI_IF ? a->v[WL_IF_IFNAME] : a->v[WL_IF_DEVICE];
	size_t pos = bs.platform < RADIO_PLATFORM_WIFI_IF ? 3 : 4;
	if (!src || std::strlen(src) <= pos)
		return;
	// only '0' and '1' name a radio: "ra0" or "mtk-x" are not ours
	if (src[pos] != '0' && src[pos] != '1')
		return;
	int ridx = src[pos] - '0';
	int widx = 0;
	for (const char *p = wlanid ? wlanid : ""; *p; p++)
		if (*p >= '0' && *p <= '9' && widx < 100)
			widx = widx * 10 + (*p - '0');
	if (ridx >= bs.rdcnt || widx >= bs.bsscnt || bss_index(ridx, widx) >= bss_count())
		return;
	int gi = int(bss_index(ridx, widx));
	bss_rec &r = blk[gi];
	r.bidx = static_cast<uint8_t>(gi);
	if (a->v[WL_IF_MACADDR]) {
		mac_read(a->v[WL_IF_MACADDR], mac_mode::prefix, r.bssid);
	} else {
		char ifn[WL_IFNAME_SIZE];
		wl_ifname(ifn, sizeof(ifn), unsigned(ridx), unsigned(widx));
		wl_bssid(ifn, r.bssid);
	}
	const char *ssid = a->v[WL_IF_SSID];
	if (!wlanid || !ssid)
		return;
	const char *key = a->v[WL_IF_KEY];
	// a saved line ends at a line break: such a BSS could not be kept
	if (std::strpbrk(ssid, "\r\n") || (key && std::strpbrk(key, "\r\n"))) {
		MNG_LOG(DBG_ERR, "wifi-iface of mtk%d%d skipped: its ssid or key holds a line break",
			ridx, widx);
		return;
	}
	const char *dis = a->v[WL_IF_DISABLED];
	r.up = !dis || cmd_arg_dec(dis) == 0;
	if (r.up)
		bss_up_set(gi);
	text_copy(r.ssid, ssid);
	r.ssidlen = static_cast<uint8_t>(std::strlen(r.ssid) + 1);
	const char *enc = a->v[WL_IF_ENCRYPTION];
	r.amode = enc ? bss_security_parse(enc) : uint8_t(BSS_SEC_OPEN);
	if (key) {
		text_copy(r.key, key);
		r.keylen = static_cast<uint8_t>(std::strlen(r.key) + 1);
	}
	const char *v;
	r.hide = static_cast<uint8_t>((v = a->v[WL_IF_HIDDEN]) ? cmd_arg_dec(v) : 0);
	r.maxsta = static_cast<uint8_t>((v = a->v[WL_IF_MAXSTA]) ? cmd_arg_dec(v) : 127);
	r.vlan = 0;
	if ((v = a->v[WL_IF_NETWORK]) && !std::strncmp(v, "vlan", 4))
		r.vlan = static_cast<uint16_t>(cmd_arg_dec(v + 4));
	r.reject = static_cast<int8_t>((v = a->v[WL_IF_REJECTRSSI]) ? cmd_arg_dec(v) : 0);
	r.kick = static_cast<int8_t>((v = a->v[WL_IF_KICKRSSI]) ? cmd_arg_dec(v) : 0);
	r.isolate = static_cast<uint8_t>((v = a->v[WL_IF_ISOLATE]) ? cmd_arg_dec(v) : 0);
}

void bss_defaults()
{
	static const char *const ssids[2] = {"Velmora-AX2G", "Velmora-AX5G"};
	for (int radio = 0; radio < bs.rdcnt && radio < 2; radio++) {
		int gi = int(bss_index(radio, 0));
		if (gi >= bss_count())
			break;
		bss_rec &r = bs.block[gi];
		r = bss_rec {};
		r.bidx = static_cast<uint8_t>(gi);
		r.up = 1;
		bss_up_set(gi);
		text_copy(r.ssid, ssids[radio]);
		r.ssidlen = static_cast<uint8_t>(std::strlen(r.ssid) + 1);
		r.amode = BSS_SEC_WPA2;
		text_copy(r.key, bss_default_key);
		r.keylen = static_cast<uint8_t>(std::strlen(r.key) + 1);
		r.maxsta = 128;
		char ifn[WL_IFNAME_SIZE];
		wl_ifname(ifn, sizeof(ifn), unsigned(radio), 0);
		wl_bssid(ifn, r.bssid);
	}
}

} // namespace

uint8_t bss_security_parse(const char *name)
{
	return uint8_t(cmd_arg_word_find(bss_security_words, name, BSS_SEC_OTHER));
}

const char *bss_security_name(uint8_t code)
{
	switch (code) {
	case BSS_SEC_OPEN: return "open";
	case BSS_SEC_WPA2: return "wpa2-psk";
	case BSS_SEC_WPA3: return "wpa3-sae";
	default: return "unknown";
	}
}

uint16_t bss_up_mask()
{
	return bs.mask;
}

void bss_up_set(int i)
{
	if (i >= 0 && i < 16)
		bs.mask = static_cast<uint16_t>(bs.mask | 1u << i);
}

void bss_up_clear(int i)
{
	if (i >= 0 && i < 16)
		bs.mask = static_cast<uint16_t>(bs.mask & ~(1u << i));
}

int bss_init(module_config *cfg)
{
	bs = bss_state {};
	bs.rdcnt = cfg->rdcnt;
	bs.bsscnt = cfg->bsscnt;
	bs.platform = cfg->rdtype & 0xff;
	if (!bs.rdcnt || !bs.bsscnt)
		return 0;
	uint32_t size = uint32_t(sizeof(bss_rec)) * uint32_t(bss_count());
	bs.block = static_cast<bss_rec *>(database_init_alloc("bss", size));
	if (!bs.block) {
		MNG_LOG(DBG_ERR, "alloc bss size %d failed", int(size));
		return MNG_ERR_NOMEM;
	}
	std::memset(static_cast<void *>(bs.block), 0, size);
	if (bs.platform != RADIO_PLATFORM_MEDIATEK) {
		wl_if_array arr {};
		arr.ctx = bs.block;
		if (int e = wireless_import(nullptr, nullptr, import_iface, &arr)) {
			MNG_LOG(DBG_ERR, "init database failed:%u", unsigned(e));
			return e;
		}
	} else if (!file_exists(kiv_conf)) {
		bss_defaults();
	}
	return 0;
}

void bss_deinit(module_config *)
{
	if (bs.block)
		database_free("bss");
	bs = bss_state {};
	wl_uci_reset();
}

const bss_rec *bss_get(int gi)
{
	return bs.block && gi >= 0 && gi < bss_count() ? &bs.block[gi] : nullptr;
}

int bss_platform()
{
	return bs.platform;
}

int bss_cmd(cmd_arg *arg)
{
	switch (arg->code) {
	case CMD_STATUS:
		// unsaved while kiv.conf or /etc/config/wireless lacks a change
		return bs.changed || wl_uci_pending_bss() || usrcfg_unsaved("bss");
	case CMD_SHOW:
		bss_show(arg);
		break;
	case CMD_SAVE:
		bss_save(arg);
		// the lines are written; a package that is not fails the save
		return wl_uci_sync(nullptr) ? 1 : 0;
	case CMD_SET:
		bss_set(arg);
		break;
	}
	return 0;
}

module_entry bss_module = {MODULE_ID_BSS, -1, 0, "bss", bss_init, bss_deinit, bss_cmd, nullptr,
			   nullptr};
