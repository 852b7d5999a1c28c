// Building the wireless inventory: radios and VAPs from /proc/net/dev, then
// their UCI settings; the dump and the values read from the table itself.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "inventory/wl.h"
#include "runtime/config.h"
#include "runtime/core.h"
#include "runtime/ipc.h"
#include "runtime/ossock.h"

const char *wl_netdev_path = "/proc/net/dev";
const char *wl_uci_path = "/etc/config/wireless";

namespace {

wl_table g_wl;
bool g_sock_ref;  // the inventory's one reference on the shared ioctl socket

// UCI "wireless" as a file. ornmng writes it after every radio or BSS
// change (by rename, so a new file), and the next report must carry it.
struct wl_stamp {
	bool exists;
	dev_t dev;
	ino_t ino;
	off_t size;
	struct timespec mtime, ctime;
};

wl_stamp g_read;  // the package as the last build read it

wl_stamp stamp_now()
{
	wl_stamp s = {};
	struct stat st;
	if (stat(wl_uci_path, &st) != 0)
		return s;
	s.exists = true;
	s.dev = st.st_dev;
	s.ino = st.st_ino;
	s.size = st.st_size;
	s.mtime = st.st_mtim;
	s.ctime = st.st_ctim;
	return s;
}

bool same_time(const struct timespec &a, const struct timespec &b)
{
	return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool is_blank(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void copy_name(char *dst, const char *src)
{
	snprintf(dst, WL_IFNAME_LEN, "%s", src);
}

// Radio index from the fourth character of an interface name; -1 unless
// it is '0' or '1'.
int radio_of(const char *ifname)
{
	if (!ifname || strnlen(ifname, 4) < 4)
		return -1;
	return ifname[3] == '0' ? 0 : ifname[3] == '1' ? 1 : -1;
}

void wl_add_radio(wl_table *t, const char *name, int radio)
{
	APD_DEBUG("found radio %s radio idx %d", name, radio);
	wl_radio &r = t->radios[radio];
	t->radio_count++;
	r.present = 1;
	copy_name(r.name, name);
}

void wl_add_vap(wl_table *t, const char *name, int radio, int vap)
{
	APD_DEBUG("found vap %s radio idx %d vap idx %d", name, radio, vap);
	wl_radio &r = t->radios[radio];
	r.vap_count++;
	r.vap_mask |= uint16_t(1u << vap);
	copy_name(r.vaps[vap].ifname, name);
}

}  // namespace

int wl_parse_ifname(const char *name, int *radio, int *vap)
{
	if (strncmp(name, "mtk", 3) != 0)
		return 2;
	if (name[3] != '0' && name[3] != '1')
		return 1;
	int v = 0;
	for (const char *p = name + 4; *p; ++p) {
		if (*p < '0' || *p > '9')
			return 1;
		v = v * 10 + (*p - '0');
		if (v >= WL_VAP_MAX)
			return 1;
	}
	*radio = name[3] - '0';
	*vap = v;
	return 0;
}

void wl_add_radio_vap(wl_table *t, const char *name)
{
	int radio = 0, vap = 0;
	int r = wl_parse_ifname(name, &radio, &vap);
	if (r == 2)
		return;
	if (r == 1) {
		APD_DEBUG("found an weird MTK device %s", name);
		return;
	}
	if (vap == 0)
		wl_add_radio(t, name, radio);
	wl_add_vap(t, name, radio, vap);
}

int wl_scan_netdev(FILE *fp, wl_table *t)
{
	char line[WL_NETDEV_LINE];
	int lineno = 0;
	bool continuation = false;
	while (fgets(line, sizeof line, fp)) {
		size_t n = strlen(line);
		// The tail of a line longer than the buffer is no line of its own.
		bool cont = continuation;
		continuation = n > 0 && line[n - 1] != '\n' && !feof(fp);
		if (cont)
			continue;
		if (++lineno <= 2)
			continue;
		if (line[0] == '\0' || line[1] == '\0')
			continue;
		char *name = line;
		while (is_blank(*name))
			++name;
		char *colon = strrchr(name, ':');
		if (!colon)
			continue;
		*colon = '\0';
		wl_add_radio_vap(t, name);
	}
	return t->radio_count == 0 ? APD_ERR_NOTFOUND : APD_OK;
}

wl_table *apd_wl_get() { return g_wl.radio_count ? &g_wl : nullptr; }

void apd_wl_free()
{
	if (g_sock_ref)
		ioctl_sock_put();
	g_sock_ref = false;
	memset(&g_wl, 0, sizeof g_wl);
	g_read = {};
}

wl_table *apd_wl_load()
{
	memset(&g_wl, 0, sizeof g_wl);
	if (!g_sock_ref) {
		if (ioctl_sock_get() != 0)
			return nullptr;
		g_sock_ref = true;
	}
	int err;
	FILE *fp = fopen(wl_netdev_path, "re");
	if (!fp) {
		err = APD_ERR_OPEN;
	} else {
		err = wl_scan_netdev(fp, &g_wl);
		fclose(fp);
	}
	if (err != 0) {
		APD_DEBUG("scan radio failed %d", err);
		// A failed build keeps no reference: the encoders retry the build
		// on every heartbeat, and each try would leak one.
		apd_wl_free();
		return nullptr;
	}
	g_read = stamp_now();  // before reading: a change meanwhile is seen next time
	err = uci_vap_callback(wl_scan_uci_rd_cfg, &g_wl, wl_scan_uci_vap_cfg, &g_wl);
	if (err != 0) {
		APD_DEBUG("scan uci cfg failed %d", err);
		apd_wl_free();
		return nullptr;
	}
	return &g_wl;
}

bool apd_wl_uci_changed()
{
	wl_stamp now = stamp_now();
	if (now.exists != g_read.exists)
		return true;
	return now.exists && (now.dev != g_read.dev || now.ino != g_read.ino ||
			      now.size != g_read.size || !same_time(now.mtime, g_read.mtime) ||
			      !same_time(now.ctime, g_read.ctime));
}

bool apd_wl_valid_idx(unsigned radio, unsigned vap)
{
	return radio < unsigned(WL_RADIO_MAX) && vap < unsigned(WL_VAP_MAX);
}

bool apd_wl_vap_present(const wl_table *t, unsigned radio, unsigned vap)
{
	if (!t || !apd_wl_valid_idx(radio, vap))
		return false;
	const wl_radio &r = t->radios[radio];
	return r.present && (r.vap_mask & (1u << vap));
}

void apd_wl_dump(ipc_ctx *sink)
{
	ipc_printf(sink, "wl:%d\n", int(g_wl.radio_count));
	for (int i = 0; i < WL_RADIO_MAX; ++i) {
		const wl_radio &r = g_wl.radios[i];
		ipc_printf(sink, "radio %d:%s %u %u 0x%x [%u]\n", i, r.name, unsigned(r.present),
			   unsigned(r.vap_count), unsigned(r.vap_mask), unsigned(r.txpower));
		for (int v = 0; v < WL_VAP_MAX; ++v) {
			const wl_vap &p = r.vaps[v];
			ipc_printf(sink, "\tvap %d:%s %u %s\n", v, p.ifname, unsigned(p.vlan),
				   wl_key_mask(p.key));
		}
	}
}
IPC_DUMP(IPC_DUMP_WL, apd_wl_dump);

int apd_wl_get_txpower(const char *ifname)
{
	int r = radio_of(ifname);
	return r < 0 ? int(APD_ERR_INVAL) : int(g_wl.radios[r].txpower);
}

int apd_wl_radio_status(const char *ifname)
{
	int r = radio_of(ifname);
	if (r < 0)
		return APD_ERR_INVAL;
	return g_wl.radios[r].disabled == 0 ? 1 : 0;
}

int apd_wl_get_noise(const char *) { return -95; }

int apd_wl_get_chanuse(const char *) { return 0; }

int apd_wl_get_flowcnt(const char *)
{
	constexpr unsigned chain_mask = 3;
	int n = 0;
	while (chain_mask & (1u << n))
		++n;
	return n;
}
