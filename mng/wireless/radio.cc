// Module "radio".
#include "radio.h"

#include <cstring>

#include "cmd_arg.h"
#include "database.h"
#include "debug.h"
#include "driver.h"
#include "import.h"
#include "module.h"
#include "os.h"
#include "proc.h"
#include "uci_sync.h"
#include "usrcfg.h"
#include "wlutil.h"

const radio_phymode radio_phymodes[RADIO_PHYMODES] = {
	{"auto", 3, 0, 0, 0},		{"11a", 2, 2, 0, 0},
	{"11b", 1, 1, 0, 0},		{"11g", 1, 0, 0, 0},
	{"11ng_ht20", 1, 7, 0, 0},	{"11ng_ht40", 1, 7, 1, 0},
	{"11na_ht20", 2, 8, 0, 0},	{"11na_ht40", 2, 8, 1, 0},
	{"11ac_vht20", 2, 14, 0, 0},	{"11ac_vht40", 2, 14, 1, 0},
	{"11ac_vht80", 2, 14, 1, 1},	{"11ac_vht160", 2, 14, 1, 2},
	{"11axg_he20", 1, 16, 0, 0},	{"11axg_he40", 1, 16, 1, 0},
	{"11axa_he20", 2, 17, 0, 0},	{"11axa_he40", 2, 17, 1, 0},
	{"11axa_he80", 2, 17, 1, 1},	{"11axa_he160", 2, 17, 1, 2},
};

namespace {

const char *const kiv_conf = "/etc/config/kiv.conf";

struct radio_state {
	int count;
	int platform;
	radio_rec *block;
	bool timer;
	bool changed;
} rs;

void radio_timer(void *arg)
{
	auto *blk = static_cast<radio_rec *>(arg);
	for (int i = 0; i < rs.count; i++) {
		blk[i].chanuse = 0;
		blk[i].bitrate = 0;
	}
}

// The interface brought up around commands to BSS bss of radio ridx.
void updown_name(char *buf, size_t size, int ridx, int bss)
{
	if (rs.platform >= 6)
		std::snprintf(buf, size, "wifi%d", ridx);
	else
		wl_ifname(buf, size, unsigned(ridx), unsigned(bss));
}

int bss_up(int ridx, int bss)
{
	char name[WL_IFNAME_SIZE];
	updown_name(name, sizeof(name), ridx, bss);
	return wl_if_up(name);
}

void bss_restore(int ridx, int bss, int prev)
{
	if (prev != 0 || rs.platform >= 6)
		return;
	char name[WL_IFNAME_SIZE];
	wl_ifname(name, sizeof(name), unsigned(ridx), unsigned(bss));
	wl_if_down(name);
}

// Sends one radio key to BSS 0 and, unless skip_rest, to BSS 1 to 7 with
// each brought up around it. The BSS 0 outcome.
template <typename Send> int send_all(int ridx, bool skip_rest, Send send)
{
	char name[WL_IFNAME_SIZE];
	wl_ifname(name, sizeof(name), unsigned(ridx), 0);
	int r = send(name);
	if (r < 0 || skip_rest)
		return r;
	for (int b = 1; b < 8; b++) {
		int prev = bss_up(ridx, b);
		if (prev < 0)
			continue;
		wl_ifname(name, sizeof(name), unsigned(ridx), unsigned(b));
		send(name);
		bss_restore(ridx, b, prev);
	}
	return r;
}

void radio_set(cmd_arg *arg)
{
	if (!rs.count || !rs.block)
		return;
	long ridx = WL_ABSENT, up = WL_ABSENT, channel = WL_ABSENT, txpwr = WL_ABSENT;
	const char *phymode = nullptr;
	char *p = arg->arg_text, *v;
	while (char *k = cmd_arg_next(p, &v, &p)) {
		if (!std::strcmp(k, "ridx"))
			ridx = wl_dec(v);
		else if (!std::strcmp(k, "up"))
			up = wl_dec(v);
		else if (!std::strcmp(k, "channel"))
			channel = wl_dec(v);
		else if (!std::strcmp(k, "txpwr"))
			txpwr = wl_dec(v);
		else if (!std::strcmp(k, "phymode"))
			phymode = v;
	}
	if (ridx < 0 || ridx >= rs.count) {
		cmd_arg_set_result(arg, CMD_RES_RANGE);
		return;
	}
	radio_rec &r = rs.block[ridx];
	r.ridx = static_cast<uint8_t>(ridx);
	int rid = static_cast<int>(ridx);
	int prev = bss_up(rid, 0);
	if (prev < 0)
		return;
	char if0[WL_IFNAME_SIZE];
	wl_ifname(if0, sizeof(if0), unsigned(rid), 0);
	// 7 (a refused command) is kept over 1 (a bad name): with 7 nothing is
	// stored, and a later bad name must not make a refused channel stick
	uint32_t res = 0;
	if (channel > 0 && channel != r.channel && wl_setf(if0, "Channel=%ld\n", channel) < 0)
		res = CMD_RES_FAILED;
	int idx = -1;
	if (phymode) {
		idx = radio_phymode_find(phymode, radio_band(rs.platform, rid));
		if (idx < 0 && res == 0)
			res = CMD_RES_BAD;
	}
	// a radio this request turns on gets its mode too: a replayed line
	// comes to a record that is still all zero
	if (phymode && idx >= 0 && (r.up || up > 0)) {
		const radio_phymode &m = radio_phymodes[idx];
		if (send_all(rid, rs.platform == 2, [&](const char *n) {
			    return wl_setf(n, "WirelessMode=%u", m.wmode);
		    }) < 0)
			res = CMD_RES_FAILED;
		if (send_all(rid, rs.platform == 3, [&](const char *n) {
			    int e = wl_setf(n, "HtBw=%u", m.htbw);
			    if (e >= 0 && rid == 1)
				    e = wl_setf(n, "VhtBw=%u", m.vhtbw);
			    return e;
		    }) < 0)
			res = CMD_RES_FAILED;
	}
	if (txpwr >= 0 && (wl_set(if0, "PercentageCtrl=1") < 0 ||
			   wl_setf(if0, "PowerDropCtrl=%d", radio_power_level(int(txpwr))) < 0))
		res = CMD_RES_FAILED;
	if (up >= 0 && wl_setf(if0, "RadioOn=%ld\n", up) < 0)
		res = CMD_RES_FAILED;
	bss_restore(rid, 0, prev);
	cmd_arg_set_result(arg, res);
	if (res == CMD_RES_FAILED)
		return;
	if (up >= 0)
		r.up = static_cast<uint8_t>(up);
	if (channel > 0)
		r.channel = static_cast<uint8_t>(channel);
	if (txpwr >= 0)
		r.txpwr = static_cast<uint8_t>(txpwr);
	if (phymode)
		r.phymode = idx < 0 ? RADIO_PHYMODE_NONE : static_cast<uint8_t>(idx);
	rs.changed = true;
	wl_uci_mark_radio(rid, (up >= 0 ? WL_UCI_UP : 0) | (channel > 0 ? WL_UCI_CHANNEL : 0) |
				       (txpwr >= 0 ? WL_UCI_TXPOWER : 0) |
				       (phymode && idx >= 0 ? WL_UCI_PHYMODE : 0));
	wl_uci_sync(arg);
}

void radio_write(cmd_arg *arg, bool save)
{
	for (int i = 0; rs.block && i < rs.count; i++) {
		const radio_rec &r = rs.block[i];
		if (!r.channel || !r.txpwr)
			continue;
		cmd_arg_printf(arg, "radio set ridx=%u channel=%u up=%u txpwr=%u phymode=%s", r.ridx,
			       r.channel, r.up, r.txpwr, radio_phymode_name(r.phymode));
		if (save)
			cmd_arg_printf(arg, "\n");
		else
			cmd_arg_printf(arg, " chanuse=%u bitrate=%u\n", r.chanuse, r.bitrate);
	}
}

// Builds the phymode name of a wifi-device's hwmode and htmode.
void import_phyname(const char *hw, const char *ht, char *name, size_t size)
{
	static const char *const plain[] = {"auto", "11a", "11b", "11g"};
	name[0] = '\0';
	for (const char *pl : plain)
		if (!std::strcmp(hw, pl)) {
			std::snprintf(name, size, "%s", hw);
			return;
		}
	bool h20 = !std::strcmp(ht, "HT20"), h40 = !std::strcmp(ht, "HT40"),
	     h80 = !std::strcmp(ht, "HT80");
	if (!std::strcmp(hw, "11na") || !std::strcmp(hw, "11ng"))
		std::snprintf(name, size, "%s_%s", hw, h20 ? "ht20" : "ht40");
	else if (!std::strcmp(hw, "11axa") || !std::strcmp(hw, "11axg"))
		std::snprintf(name, size, "%s_%s", hw,
			      h20 ? "he20" : h40 ? "he40" : h80 ? "he80" : "he160");
	else if (!std::strcmp(hw, "11ac"))
		std::snprintf(name, size, "%s_%s", hw,
			      h20 ? "vht20" : h40 ? "vht40" : h80 ? "vht80" : "vht160");
}

void import_device(const char *, wl_dev_array *a)
{
	auto *blk = static_cast<radio_rec *>(a->ctx);
	const char *chs = a->v[WL_DEV_CHANNEL];
	if (!chs)
		return;
	uint8_t ch = static_cast<uint8_t>(wl_dec(chs));
	bool band24 = ch >= 1 && ch <= 13;
	int ridx = rs.platform == 7 ? (band24 ? 1 : 0) : (band24 ? 0 : 1);
	if (ridx >= rs.count)
		return;
	radio_rec &r = blk[ridx];
	const char *dis = a->v[WL_DEV_DISABLED];
	r.ridx = static_cast<uint8_t>(ridx);
	r.up = !dis || wl_dec(dis) == 0;
	r.channel = ch;
	const char *tx = a->v[WL_DEV_TXPOWER];
	r.txpwr = static_cast<uint8_t>(tx ? wl_dec(tx) : ridx == 1 ? 27 : 20);
	r.phymode = 0;
	const char *hw = a->v[WL_DEV_HWMODE], *ht = a->v[WL_DEV_HTMODE];
	if (hw && ht) {
		char name[32];
		import_phyname(hw, ht, name, sizeof(name));
		int idx = radio_phymode_find(name, radio_band(rs.platform, ridx));
		r.phymode = idx < 0 ? RADIO_PHYMODE_NONE : static_cast<uint8_t>(idx);
	}
}

void radio_defaults()
{
	static const radio_rec defs[2] = {
		{0, 1, 6, 18, 0, 12, 0, 0, 0},
		{1, 1, 36, 18, 0, 17, 0, 0, 0},
	};
	for (int i = 0; i < rs.count && i < 2; i++)
		rs.block[i] = defs[i];
}

} // namespace

int radio_band(int platform, int ridx)
{
	return platform == 7 ? 1 - ridx : ridx;
}

int radio_phymode_find(const char *name, int band)
{
	if (!name || band < 0 || band > 7)
		return -1;
	for (int i = 0; i < RADIO_PHYMODES; i++)
		if (!std::strcmp(radio_phymodes[i].name, name) && (radio_phymodes[i].bands >> band & 1))
			return i;
	return -1;
}

const char *radio_phymode_name(unsigned idx)
{
	return idx < RADIO_PHYMODES ? radio_phymodes[idx].name : "auto";
}

int radio_power_level(int txpwr)
{
	if (txpwr > 17)
		return 0;
	if (txpwr == 17)
		return 90;
	if (txpwr >= 15)
		return 60;
	if (txpwr >= 12)
		return 30;
	if (txpwr >= 9)
		return 15;
	return 9;
}

int radio_init(module_config *cfg)
{
	rs = radio_state {};
	rs.count = cfg->rdcnt;
	rs.platform = cfg->rdtype & 0xff;
	if (!rs.count)
		return 0;
	uint32_t size = 12u * uint32_t(rs.count);
	rs.block = static_cast<radio_rec *>(database_init_alloc("radio", size));
	if (!rs.block) {
		MNG_LOG(DBG_ERR, "alloc radio size %d failed", int(size));
		return -11;
	}
	std::memset(rs.block, 0, size);
	if (rs.platform != 4) {
		wl_dev_array arr {};
		arr.ctx = rs.block;
		if (int e = wireless_import(import_device, &arr, nullptr, nullptr)) {
			MNG_LOG(DBG_ERR, "init database failed:%u", unsigned(e));
			return -11;
		}
	} else if (!file_exists(kiv_conf)) {
		radio_defaults();
	}
	if (int e = proc_timer_add("radio", 1, radio_timer, rs.block)) {
		MNG_LOG(DBG_ERR, "init radio timer failed:%u", unsigned(e));
		return -7;
	}
	rs.timer = true;
	return 0;
}

const radio_rec *radio_get(int ridx)
{
	return rs.block && ridx >= 0 && ridx < rs.count ? &rs.block[ridx] : nullptr;
}

void radio_deinit(module_config *)
{
	if (rs.timer)
		proc_timer_del("radio");
	if (rs.block)
		database_free("radio");
	rs = radio_state {};
}

int radio_cmd(cmd_arg *arg)
{
	switch (arg->code) {
	case CMD_STATUS:
		// unsaved while kiv.conf or /etc/config/wireless lacks a change
		return rs.changed || wl_uci_pending_radio() || usrcfg_unsaved("radio");
	case CMD_SHOW:
		radio_write(arg, false);
		break;
	case CMD_SAVE:
		radio_write(arg, true);
		rs.changed = false;
		// the lines are written; a package that is not fails the save
		return wl_uci_sync(nullptr) ? 1 : 0;
	case CMD_SET:
		radio_set(arg);
		break;
	}
	return 0;
}

module_entry radio_module = {MODULE_ID_RADIO, -1, 0, "radio", radio_init, radio_deinit, radio_cmd,
			     nullptr, nullptr};
