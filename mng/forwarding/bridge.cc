// Module "bridge": bridge and VLAN kernel requests, and the add/remove
// sequences that undo their own steps when one fails.
#include "bridge.h"

#include <linux/if_vlan.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cmd_arg.h"
#include "debug.h"
#include "module.h"
#include "os.h"

// The wireless driver's socket (module "driver"); weak so this module also
// links where that module is not built.
int driver_fd() __attribute__((weak));

namespace {

constexpr size_t BRIDGE_NAME_MAX = 31;

char bridge_uplink[5];		// "eth0" or "eth1"
int bridge_own_sock = -1;	// used only while module "driver" has none

int bridge_sock()
{
	if (driver_fd) {
		int fd = driver_fd();
		if (fd >= 0)
			return fd;
	}
	if (bridge_own_sock < 0)
		bridge_own_sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	return bridge_own_sock;
}

void ifname_copy(char dst[IFNAMSIZ], const char *src)
{
	std::memset(dst, 0, IFNAMSIZ);
	std::snprintf(dst, IFNAMSIZ, "%s", src);
}

// -- kernel requests: 0 or negative ------------------------------------------

bool if_exists(const char *name)
{
	std::string path = std::string("/sys/class/net/") + name;
	return file_exists(path.c_str());
}

int if_set_up(const char *name, int up)
{
	ifreq ifr;
	std::memset(&ifr, 0, sizeof(ifr));
	ifname_copy(ifr.ifr_name, name);
	if (ioctl(bridge_sock(), SIOCGIFFLAGS, &ifr) < 0)
		return MNG_ERR_SYSTEM;
	if (up)
		ifr.ifr_flags |= IFF_UP;
	else
		ifr.ifr_flags &= ~IFF_UP;
	return ioctl(bridge_sock(), SIOCSIFFLAGS, &ifr) < 0 ? -1 : 0;
}

int br_add(const char *name)
{
	char n[IFNAMSIZ];
	ifname_copy(n, name);
	return ioctl(bridge_sock(), SIOCBRADDBR, n) < 0 ? -1 : 0;
}

int br_del(const char *name)
{
	char n[IFNAMSIZ];
	ifname_copy(n, name);
	return ioctl(bridge_sock(), SIOCBRDELBR, n) < 0 ? -1 : 0;
}

int br_if_req(unsigned long req, const char *bridge, const char *ifname)
{
	int index = if_index(ifname);
	if (index < 1)
		return -1;
	ifreq ifr;
	std::memset(&ifr, 0, sizeof(ifr));
	ifname_copy(ifr.ifr_name, bridge);
	ifr.ifr_ifindex = index;
	return ioctl(bridge_sock(), req, &ifr) < 0 ? -1 : 0;
}

int br_addif(const char *bridge, const char *ifname)
{
	return br_if_req(SIOCBRADDIF, bridge, ifname);
}

int br_delif(const char *bridge, const char *ifname)
{
	return br_if_req(SIOCBRDELIF, bridge, ifname);
}

// VLAN 5 of eth0 is called eth0.5.
int vlan_name_type()
{
	vlan_ioctl_args v;
	std::memset(&v, 0, sizeof(v));
	v.cmd = SET_VLAN_NAME_TYPE_CMD;
	v.u.name_type = VLAN_NAME_TYPE_RAW_PLUS_VID_NO_PAD;
	return ioctl(bridge_sock(), SIOCSIFVLAN, &v) < 0 ? MNG_ERR_SYSTEM : 0;
}

int vlan_add(const char *device, unsigned vid)
{
	if (vlan_name_type())
		return MNG_ERR_SYSTEM;
	vlan_ioctl_args v;
	std::memset(&v, 0, sizeof(v));
	v.cmd = ADD_VLAN_CMD;
	std::snprintf(v.device1, sizeof(v.device1), "%s", device);
	v.u.VID = int(vid);
	return ioctl(bridge_sock(), SIOCSIFVLAN, &v) < 0 ? -1 : 0;
}

int vlan_del(const char *vlanif)
{
	if (vlan_name_type())
		return MNG_ERR_SYSTEM;
	vlan_ioctl_args v;
	std::memset(&v, 0, sizeof(v));
	v.cmd = DEL_VLAN_CMD;
	std::snprintf(v.device1, sizeof(v.device1), "%s", vlanif);
	return ioctl(bridge_sock(), SIOCSIFVLAN, &v) < 0 ? -1 : 0;
}

// -- operations: result codes ------------------------------------------------

bool name_ok(const char *name)
{
	size_t n = std::strlen(name);
	return n >= 1 && n <= BRIDGE_NAME_MAX;
}

unsigned bridge_vid(const char *br)
{
	return unsigned(name_digits(br) % 65536);
}

void vlan_ifname(char out[IFNAMSIZ * 2], unsigned vid)
{
	std::snprintf(out, IFNAMSIZ * 2, "%s.%u", bridge_uplink, vid);
}

uint32_t bridge_addif(const char *br, const char *ifname)
{
	if (!name_ok(br) || !name_ok(ifname))
		return CMD_RES_BAD;
	uint64_t vid = bridge_if_vid(ifname);
	if (!if_exists(ifname) && vid > 2) {
		char dev[5];
		std::snprintf(dev, sizeof(dev), "%s", ifname);
		vlan_add(dev, unsigned(vid % 65536));
	}
	if_set_up(ifname, 1);
	if (br_addif(br, ifname)) {
		if_set_up(ifname, 0);
		return BRIDGE_RES_STEP;
	}
	return 0;
}

uint32_t bridge_delif(const char *br, const char *ifname)
{
	if (!name_ok(br) || !name_ok(ifname))
		return CMD_RES_BAD;
	if_set_up(ifname, 0);
	return br_delif(br, ifname) ? uint32_t(BRIDGE_RES_STEP) : 0;
}

uint32_t bridge_addbr(const char *br)
{
	if (!*br)
		return CMD_RES_BAD;
	if (if_exists(br))
		return 0;
	unsigned vid = bridge_vid(br);
	if (!vid) {
		if (br_add(br))
			return BRIDGE_RES_ADDBR;
		return if_set_up(br, 1) ? uint32_t(BRIDGE_RES_UPDOWN) : 0;
	}
	char v[IFNAMSIZ * 2];
	vlan_ifname(v, vid);
	if (vlan_add(bridge_uplink, vid))
		return BRIDGE_RES_STEP;
	if (br_add(br)) {
		vlan_del(v);
		return BRIDGE_RES_STEP;
	}
	if (bridge_addif(br, v) == 0) {
		if_set_up(v, 1);
		if_set_up(br, 1);
		return 0;
	}
	br_del(br);
	vlan_del(v);
	return BRIDGE_RES_STEP;
}

uint32_t bridge_delbr(const char *br)
{
	if (!*br)
		return CMD_RES_BAD;
	if (!if_exists(br))
		return 0;
	unsigned vid = bridge_vid(br);
	if (!vid) {
		if (if_set_up(br, 0))
			return BRIDGE_RES_UPDOWN;
		return br_del(br) ? uint32_t(BRIDGE_RES_DELBR) : 0;
	}
	char v[IFNAMSIZ * 2];
	vlan_ifname(v, vid);
	if (if_set_up(v, 0))
		return BRIDGE_RES_STEP;
	if (bridge_delif(br, v)) {
		if_set_up(v, 1);
		return BRIDGE_RES_STEP;
	}
	if (vlan_del(v)) {
		bridge_addif(br, v);
		if_set_up(v, 1);
		return BRIDGE_RES_STEP;
	}
	if (if_set_up(br, 0)) {
		vlan_add(bridge_uplink, vid);
		bridge_addif(br, v);
		if_set_up(v, 1);
		return BRIDGE_RES_STEP;
	}
	if (br_del(br) == 0)
		return 0;
	if_set_up(br, 1);
	vlan_add(bridge_uplink, vid);
	bridge_addif(br, v);
	if_set_up(v, 1);
	return BRIDGE_RES_STEP;
}

enum bridge_op { BRIDGE_OP_NONE, BRIDGE_OP_ADDBR, BRIDGE_OP_DELBR, BRIDGE_OP_ADDIF,
		 BRIDGE_OP_DELIF };

struct bridge_args {
	bridge_op op = BRIDGE_OP_NONE;
	char br[IFNAMSIZ] = "", ifname[IFNAMSIZ] = "";
};

constexpr cmd_arg_word bridge_ops[] = {{"addbr", BRIDGE_OP_ADDBR},
				       {"delbr", BRIDGE_OP_DELBR},
				       {"addif", BRIDGE_OP_ADDIF},
				       {"delif", BRIDGE_OP_DELIF}};

// a name of 16 characters or more is not taken
constexpr cmd_arg_key bridge_keys[] = {
	cmd_key("op", CMD_ARG_WORD, CMD_ARG_FIELD(bridge_args, op)).in(bridge_ops, BRIDGE_OP_NONE),
	cmd_key("br", CMD_ARG_NAME, CMD_ARG_FIELD(bridge_args, br)),
	cmd_key("if", CMD_ARG_NAME, CMD_ARG_FIELD(bridge_args, ifname)),
};

} // namespace

uint64_t name_digits(const char *name)
{
	uint64_t n = 0;
	for (const char *p = name; *p; p++)
		if (*p >= '0' && *p <= '9')
			n = n * 10 + uint64_t(*p - '0');
	return n;
}

uint64_t bridge_if_vid(const char *ifname)
{
	if (!std::strncmp(ifname, "eth", 3) && ifname[3] && ifname[4] == '.')
		return name_digits(ifname + 5);
	return name_digits(ifname);
}

int bridge_init(module_config *cfg)
{
	std::strcpy(bridge_uplink, cfg->ifidx ? "eth1" : "eth0");
	return 0;
}

void bridge_deinit(module_config *)
{
	bridge_uplink[0] = '\0';
	if (bridge_own_sock >= 0)
		close(bridge_own_sock);
	bridge_own_sock = -1;
}

int bridge_cmd(cmd_arg *arg)
{
	if (arg->code != CMD_SET)
		return 0;
	bridge_args a;
	cmd_arg_parse(arg, bridge_keys, &a);
	const char *br = a.br, *ifname = a.ifname;
	uint32_t r = CMD_RES_BAD;
	switch (a.op) {
	case BRIDGE_OP_ADDBR:
		r = bridge_addbr(br);
		break;
	case BRIDGE_OP_DELBR:
		r = bridge_delbr(br);
		break;
	case BRIDGE_OP_ADDIF:
		r = bridge_addif(br, ifname);
		break;
	case BRIDGE_OP_DELIF:
		r = bridge_delif(br, ifname);
		break;
	case BRIDGE_OP_NONE:
		break;
	}
	if (r)
		cmd_arg_set_result(arg, r);
	return 0;
}

module_entry bridge_module = {MODULE_ID_BRIDGE, -1, 0, "bridge", bridge_init, bridge_deinit,
			      bridge_cmd, nullptr, nullptr};
