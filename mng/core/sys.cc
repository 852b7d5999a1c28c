// Module "sys": identity (release, board, MAC) at start, settings through
// set, the saved "sys set" lines.
#include "sys.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmd_arg.h"
#include "database.h"
#include "debug.h"
#include "module.h"
#include "os.h"
#include "text_copy.h"
#include "usrcfg.h"

namespace {

sys_info *sysinfo;
bool sys_changed;

int sys_release_line(const char *key, const char *value, void *ctx)
{
	auto *s = static_cast<sys_info *>(ctx);
	unsigned long v = std::strtoul(value, nullptr, 10);
	if (!std::strcmp(key, "SOFT_MAJOR"))
		s->soft_major = uint8_t(v);
	else if (!std::strcmp(key, "SOFT_MINOR"))
		s->soft_minor = uint8_t(v);
	else if (!std::strcmp(key, "SOFT_RELEASE"))
		s->soft_release = uint8_t(v);
	else if (!std::strcmp(key, "SOFT_PATCH"))
		s->soft_patch = uint8_t(v);
	else if (!std::strcmp(key, "SOFT_DAY"))
		s->soft_day = uint8_t(v);
	else if (!std::strcmp(key, "SOFT_MONTH"))
		s->soft_month = uint8_t(v);
	else if (!std::strcmp(key, "SOFT_YEAR"))
		s->soft_year = uint16_t(v);
	else if (!std::strcmp(key, "PRD_TYPE"))
		text_copy(s->product, value);
	return 0;
}

int sys_board_line(const char *key, const char *value, void *ctx)
{
	auto *s = static_cast<sys_info *>(ctx);
	if (!std::strcmp(key, "SN"))
		text_copy(s->SN, value);
	else if (!std::strcmp(key, "RN"))
		text_copy(s->RN, value);
	return 0;
}

int sys_meminfo_line(const char *key, const char *value, void *ctx)
{
	auto *m = static_cast<sys_mem *>(ctx);
	if (!std::strcmp(key, "MemTotal"))
		std::sscanf(value, "%d", &m->total);
	else if (!std::strcmp(key, "MemFree"))
		std::sscanf(value, "%d", &m->free);
	return 0;
}

} // namespace

int sys_read_release(const char *path, sys_info *s)
{
	return conf_read_kv(path, sys_release_line, s);
}

int sys_read_board(const char *path, sys_info *s)
{
	return conf_read(path, ':', sys_board_line, s);
}

int sys_read_meminfo(const char *path, sys_mem *m)
{
	return conf_read(path, ':', sys_meminfo_line, m);
}

namespace {

const char *sys_sac_state(uint8_t s)
{
	switch (s) {
	case 1: return "DISCOVERY";
	case 2: return "JOIN";
	case 3: return "RUN";
	default: return "UNKOWN";
	}
}

void sys_show(cmd_arg *arg)
{
	sys_info *s = sysinfo;
	cmd_arg_printf(arg, "sysinfo=%p\n", static_cast<void *>(s));
	cmd_arg_printf(arg, "dbsize=%zu\n", sizeof(sys_info));
	cmd_arg_printf(arg, "sacd state:%s\n", sys_sac_state(s->sacstate));
	cmd_arg_printf(arg, "sacd miss:%u\n", s->sacmiss);
	cmd_arg_printf(arg, "sacd miss cnt:%u\n", s->sacmisscnt);
	cmd_arg_printf(arg, "rdnum=%u\n", s->rdnum);
	cmd_arg_printf(arg, "lanvlan=%u\n", s->lanvlan);
	cmd_arg_printf(arg, "cloudsw=%u\n", s->cloudsw);
	cmd_arg_printf(arg, "cfgmagic=%u\n", s->cfgmagic);
	cmd_arg_print_mac(arg, "mac", s->mac);
	cmd_arg_printf(arg, "wanvlan=%u\n", s->wanvlan);
	cmd_arg_print_ip(arg, "wanip", s->wanip);
	cmd_arg_print_ip(arg, "gateway", s->gateway);
	cmd_arg_print_ip(arg, "netmask", s->netmask);
	cmd_arg_print_ip(arg, "sacip", s->sacip);
	cmd_arg_print_ip(arg, "dns", s->dns);
	cmd_arg_printf(arg, "sacdm=%s\n", s->sacdm);
	cmd_arg_printf(arg, "autofind=%u\n", s->autofind);
	cmd_arg_printf(arg, "product=%s\n", s->product);
	cmd_arg_printf(arg, "SN=%s\n", s->SN);
	cmd_arg_printf(arg, "RN=%s\n", s->RN);
	cmd_arg_printf(arg, "version=V%u.%u_R%uP%u_%u\n", s->soft_major, s->soft_minor,
		       s->soft_release, s->soft_patch,
		       unsigned(s->soft_year) * 10000 + s->soft_month * 100u + s->soft_day);
	cmd_arg_printf(arg, "cfgcloud=%u\n", s->cfgcloud);
	sys_mem mem;
	if (sys_read_meminfo("/proc/meminfo", &mem) == 0) {
		if (mem.total >= 0)
			s->memtotal = uint16_t(mem.total / 1024);
		if (mem.free >= 0)
			s->memfree = uint16_t(mem.free / 1024);
		cmd_arg_printf(arg, "memtotal=%d\n", s->memtotal);
		cmd_arg_printf(arg, "memfree=%d\n", s->memfree);
	}
	cmd_arg_printf(arg, "speedup=%u\n", s->speedup);
}

// sacip and sacdm: one of them names the controller, the other is cleared
void take_sacip(const cmd_arg_key &, char *v, void *args, cmd_arg *)
{
	auto *s = static_cast<sys_info *>(args);
	s->sacdm[0] = '\0';
	s->sacip = ntohl(ip_aton(v));
}

void take_sacdm(const cmd_arg_key &, char *v, void *args, cmd_arg *arg)
{
	auto *s = static_cast<sys_info *>(args);
	// no host name holds a quote
	if (std::strchr(v, '"')) {
		MNG_LOG(DBG_ERR, "set sac domain args invalid:%s", v);
		cmd_arg_set_result(arg, CMD_RES_BAD);
	} else if (std::strlen(v) < sizeof(s->sacdm)) {
		std::strcpy(s->sacdm, v);
		s->sacip = 0;
	} else {
		MNG_LOG(DBG_ERR, "set sac domain args invalid:%s", v);
	}
}

#define SYS_KEY(name, type, member) cmd_key(name, type, CMD_ARG_FIELD(sys_info, member))
constexpr cmd_arg_key sys_keys[] = {
	SYS_KEY("ip", CMD_ARG_IP, wanip),
	SYS_KEY("gateway", CMD_ARG_IP, gateway),
	SYS_KEY("netmask", CMD_ARG_IP, netmask),
	SYS_KEY("dns", CMD_ARG_IP, dns),
	SYS_KEY("sacip", CMD_ARG_CALL, sacip).call(take_sacip),
	SYS_KEY("sacdm", CMD_ARG_CALL, sacdm).call(take_sacdm),
	SYS_KEY("cloudsw", CMD_ARG_UINT, cloudsw),
	SYS_KEY("autofind", CMD_ARG_UINT, autofind),
	SYS_KEY("speedup", CMD_ARG_UINT, speedup),
	SYS_KEY("apmode", CMD_ARG_UINT, apmode),
	SYS_KEY("wanvlan", CMD_ARG_UINT, wanvlan),
	SYS_KEY("lanvlan", CMD_ARG_UINT, lanvlan),
	SYS_KEY("cfgmagic", CMD_ARG_UINT, cfgmagic),
	SYS_KEY("cfgcloud", CMD_ARG_UINT, cfgcloud),
};
#undef SYS_KEY

void sys_set(cmd_arg *arg)
{
	cmd_arg_parse(arg, sys_keys, sysinfo);
	sys_changed = true;
}

void sys_save(cmd_arg *arg)
{
	sys_info *s = sysinfo;
	cmd_arg_printf(arg, "sys set autofind=%u cfgcloud=%u cloudsw=%u speedup=%u lanvlan=%u wanvlan=%u\n",
		       s->autofind, s->cfgcloud, s->cloudsw, s->speedup, s->lanvlan, s->wanvlan);
	cmd_arg_printf(arg, "sys set cfgmagic=%u", s->cfgmagic);
	cmd_arg_print_ip(arg, " ip", s->wanip);
	cmd_arg_print_ip(arg, " gateway", s->gateway);
	cmd_arg_print_ip(arg, " netmask", s->netmask);
	cmd_arg_print_ip(arg, " dns", s->dns);
	if (!s->sacdm[0]) {
		cmd_arg_print_ip(arg, " sacip", s->sacip);
	} else {
		cmd_arg_printf(arg, " sacdm=");
		cmd_arg_print_quoted(arg, s->sacdm);
	}
	cmd_arg_printf(arg, "\n");
	sys_changed = false;
}

int sys_init(module_config *cfg)
{
	sysinfo = static_cast<sys_info *>(database_init_alloc("sysinfo", sizeof(sys_info)));
	if (!sysinfo) {
		MNG_LOG(DBG_ERR, "alloc database size %zu failed", sizeof(sys_info));
		return MNG_ERR_NOMEM;
	}
	std::memset(sysinfo, 0, sizeof(*sysinfo));
	sys_changed = false;
	sysinfo->rdnum = cfg->rdcnt;
	if (sys_read_release("/etc/kiv_release", sysinfo) != 0) {
		MNG_LOG(DBG_ERR, "can not load software version");
		database_free("sysinfo");
		sysinfo = nullptr;
		return MNG_ERR_SETUP;
	}
	if (if_hwaddr(cfg->ifidx ? "eth1" : "eth0", sysinfo->mac) != 0) {
		MNG_LOG(DBG_ERR, "can not load mac address");
		database_free("sysinfo");
		sysinfo = nullptr;
		return MNG_ERR_SETUP;
	}
	if (sys_read_board("/tmp/kivboard", sysinfo) != 0)
		MNG_LOG(DBG_ERR, "no board information found");
	return 0;
}

void sys_deinit(module_config *)
{
	if (sysinfo)
		database_free("sysinfo");
	sysinfo = nullptr;
}

int sys_cmd(cmd_arg *arg)
{
	if (!sysinfo)
		return 0;
	switch (arg->code) {
	case CMD_STATUS:
		if (sysinfo->cfgmagic || sysinfo->cfgcloud)
			sys_changed = true;
		return sys_changed || usrcfg_unsaved("sys") ? 1 : 0;
	case CMD_SHOW:
		sys_show(arg);
		break;
	case CMD_SET:
		sys_set(arg);
		break;
	case CMD_SAVE:
		sys_save(arg);
		break;
	default:
		break;
	}
	return 0;
}

} // namespace

module_entry sys_module = {MODULE_ID_SYS, -1, 0, "sys", sys_init, sys_deinit, sys_cmd,
			   nullptr, nullptr};
