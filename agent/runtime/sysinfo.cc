// System identity: the release, board, settings and user-info files, the
// product table and the identifying MACs.
#include "runtime/sysinfo.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "runtime/config.h"
#include "runtime/core.h"
#include "runtime/ossock.h"
#include "runtime/sysinfo_files.h"

namespace {

sys_info sys;
// Modules holding the identity (sys_load without its sys_unload yet).
int sys_users = 0;

struct product {
	const char *prd;
	const char *lan_if;
	const char *id_if;
};

// The last row serves every product type not listed.
constexpr product products[] = {
	{"KIV-Q100", "eth0", "eth0"},   {"KIV-Q200", "eth0", "eth0"},
	{"KIV-R300", "br-lan", "eth0"}, {"KIV-T400E", "eth1", "eth0"},
	{"KIV-R500", "eth1", "eth0"},   {"KIV-Q600", "eth1", "eth0"},
	{"KIV-N700", "eth1", "eth0"},   {"KIV-N800", "eth0", "eth0"},
	{"KIV-S900", "eth0", "eth0"},   {"KIV-Z150", "eth0", "eth0"},
	{"KIV-Z250", "eth0", "eth0"},   {"KIV-S350", "eth0", "eth0"},
	{"KIV-S450", "eth0", "eth0"},   {"UNKNOWN", "eth0", "eth0"},
};

constexpr size_t SYS_LINE = 128;  // lines of at most 127 characters

// Next non-empty line without its LF and CR; false at the end.
bool read_line(FILE *f, char *line)
{
	while (fgets(line, SYS_LINE, f)) {
		if (line[0] == '\0' || line[1] == '\0')
			continue;
		size_t n = strlen(line);
		if (n && line[n - 1] == '\n')
			line[--n] = '\0';
		if (n && line[n - 1] == '\r')
			line[--n] = '\0';
		if (n)
			return true;
	}
	return false;
}

void copy_prd(sys_info *si, const char *v)
{
	strncpy(si->prd, v, sizeof(si->prd) - 1);
	si->prd[sizeof(si->prd) - 1] = '\0';
}

const product &product_of(const char *prd)
{
	for (const product &p : products)
		if (strcmp(p.prd, prd) == 0)
			return p;
	return products[sizeof(products) / sizeof(products[0]) - 1];
}

void sys_load_board()
{
	int fd = open("/tmp/kivboard", O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return;
	char buf[128];
	ssize_t n = read(fd, buf, sizeof(buf));
	close(fd);
	if (n > 0)
		sys_parse_board(buf, static_cast<size_t>(n), &sys);
}

void sys_load_cfg()
{
	sys.maxrdcnt = 1;
	FILE *f = fopen("/etc/KIV.conf", "re");
	if (!f) {
		APD_PERROR("syscfg");
		return;
	}
	sys_parse_cfg(f, &sys);
	fclose(f);
}

void sys_load_user_info()
{
	if (access("/tmp/usrinfo", F_OK) != 0)
		return;
	FILE *f = fopen("/tmp/usrinfo", "re");
	if (!f) {
		APD_PERROR("sysinfo");
		return;
	}
	sys_parse_user_info(f, &sys);
	fclose(f);
}

} // namespace

int sys_parse_version(FILE *f, sys_info *si)
{
	char line[SYS_LINE];
	unsigned major = 0, minor = 0, release = 0, patch = 0;
	unsigned year = 0, month = 0, day = 0;
	while (read_line(f, line)) {
		char *eq = strchr(line, '=');
		if (!eq) {
			APD_DEBUG("invalid line %s", line);
			return APD_ERR_INVAL;
		}
		*eq = '\0';
		const char *key = line, *val = eq + 1;
		if (strcmp(key, "PRD_TYPE") == 0)
			copy_prd(si, val);
		else if (strcmp(key, "SOFT_MAJOR") == 0)
			major = static_cast<uint8_t>(atoi(val));
		else if (strcmp(key, "SOFT_MINOR") == 0)
			minor = static_cast<uint8_t>(atoi(val));
		else if (strcmp(key, "SOFT_RELEASE") == 0)
			release = static_cast<uint8_t>(atoi(val));
		else if (strcmp(key, "SOFT_PATCH") == 0)
			patch = static_cast<uint8_t>(atoi(val));
		else if (strcmp(key, "SOFT_YEAR") == 0)
			year = static_cast<unsigned>(atoi(val));
		else if (strcmp(key, "SOFT_MONTH") == 0)
			month = static_cast<unsigned>(atoi(val));
		else if (strcmp(key, "SOFT_DAY") == 0)
			day = static_cast<unsigned>(atoi(val));
		else
			APD_DEBUG("%s = %s", key, val);
	}
	if (si->prd[0] == '\0') {
		APD_DEBUG("system error:could not found product type");
		apd_log(APD_LOG_CRIT, "system fault: could not found product type");
		return APD_ERR_NOTFOUND;
	}
	si->ver = static_cast<uint16_t>(major * 256 + minor);
	si->sp = static_cast<uint16_t>(release * 256 + patch);
	si->date = year * 10000 + month * 100 + day;
	return APD_OK;
}

void sys_parse_board(const char *data, size_t len, sys_info *si)
{
	if (len > 128)
		len = 128;
	size_t start = 0;
	while (start < len) {
		const char *l = data + start;
		const char *nl = static_cast<const char *>(memchr(l, '\n', len - start));
		size_t n = nl ? static_cast<size_t>(nl - l) : len - start;
		start += n + 1;
		if (n && l[n - 1] == '\r')
			n--;
		if (n < 15)
			continue;
		if (memcmp(l, "SN:", 3) == 0) {
			memcpy(si->sn, l + 3, 12);
			si->sn[12] = '\0';
		} else if (memcmp(l, "RN:", 3) == 0 && n - 3 >= 17) {
			size_t k = n - 3 > 18 ? 18 : n - 3;
			memcpy(si->rn, l + 3, k);
			si->rn[k] = '\0';
		}
	}
}

void sys_parse_cfg(FILE *f, sys_info *si)
{
	char line[SYS_LINE];
	while (read_line(f, line)) {
		char *eq = strchr(line, '=');
		if (!eq) {
			APD_DEBUG("invalid line %s", line);
			return;
		}
		*eq = '\0';
		if (strcmp(line, "ORN_MAXRDCNT") == 0)
			si->maxrdcnt = static_cast<uint32_t>(atoi(eq + 1));
	}
}

void sys_parse_user_info(FILE *f, sys_info *si)
{
	char line[SYS_LINE];
	while (read_line(f, line)) {
		char *colon = strchr(line, ':');
		if (!colon) {
			APD_DEBUG("invalid line %s", line);
			return;
		}
		*colon = '\0';
		if (strcmp(line, "PRD_TYPE") == 0)
			copy_prd(si, colon + 1);
		else
			APD_DEBUG("%s = %s", line, colon + 1);
	}
}

sys_info *sys_load()
{
	if (sys_users > 0) {
		++sys_users;
		return &sys;
	}
	sys = {};
	FILE *f = fopen("/etc/kiv_release", "re");
	if (!f) {
		APD_PERROR("sysinfo");
		return nullptr;
	}
	int err = sys_parse_version(f, &sys);
	fclose(f);
	if (err) {
		sys = {};
		return nullptr;
	}
	sys_load_board();
	sys_load_cfg();
	sys_load_user_info();
	sys_users = 1;
	return &sys;
}

void sys_unload()
{
	if (sys_users > 1) {
		--sys_users;
		return;
	}
	sys_users = 0;
	sys = {};
}

sys_info *sys_get()
{
	return &sys;
}

const char *sys_ifname(int which)
{
	const product &p = product_of(sys.prd);
	return which == SYS_IF_LAN ? p.lan_if : p.id_if;
}

int sys_get_ifmac(uint8_t *mac, size_t len, int which)
{
	if (!mac || len < 6)
		return APD_ERR_INVAL;
	if (ioctl_sock_get() != APD_OK)
		return APD_ERR_SOCKET;
	struct ifreq ifr;
	memset(&ifr, 0, sizeof(ifr));
	int r = if_ioctl(sys_ifname(which), SIOCGIFHWADDR, &ifr);
	ioctl_sock_put();
	if (r < 0)
		return APD_ERR_DEVICE;
	memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
	return APD_OK;
}

void sys_version_str(char *dst, uint32_t date, uint16_t ver, uint16_t sp)
{
	snprintf(dst, 32, "V%u.%u_R%uP%u_%04u%02u%02u", ver / 256u, ver % 256u, sp / 256u,
		 sp % 256u, date / 10000u, (date % 10000u) / 100u, date % 100u);
}

void sys_dump(ipc_ctx *ctx)
{
	ipc_printf(ctx, "ver=%u sp=%u date=%u prd=%s\n", sys.ver, sys.sp, sys.date, sys.prd);
	ipc_printf(ctx, "sn=%s rn=%s\n", sys.sn, sys.rn);
}
