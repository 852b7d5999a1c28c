// Module "sdwan": argument checks and the net and netif commands of
// /dev/sdwan. A refused argument never reaches the device.
#include "sdwan.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "cmd_arg.h"
#include "debug.h"
#include "module.h"

namespace {

int sdwan_dev = -1;

void copy_field(char *dst, size_t size, const char *src)
{
	std::strncpy(dst, src ? src : "", size - 1);
	dst[size - 1] = '\0';
}

// A dotted address; an unparsable text is remembered, never sent as
// 255.255.255.255.
void take_addr(const cmd_arg_key &row, char *v, void *args, cmd_arg *)
{
	in_addr in;
	uint32_t *out = cmd_arg_field<uint32_t>(row, args);
	if (inet_aton(v, &in)) {
		*out = in.s_addr;
	} else {
		*out = 0;
		static_cast<sdwan_args *>(args)->bad_addr = row.key;
	}
}

// The port goes into the record in network order.
void take_port(const cmd_arg_key &row, char *v, void *args, cmd_arg *)
{
	*cmd_arg_field<uint16_t>(row, args) = htons(uint16_t(std::strtoul(v, nullptr, 10)));
}

constexpr cmd_arg_word sdwan_ops[] = {
	{"addnet", SDWAN_OP_ADDNET}, {"setnet", SDWAN_OP_SETNET}, {"delnet", SDWAN_OP_DELNET},
	{"addif", SDWAN_OP_ADDIF},   {"setif", SDWAN_OP_SETIF},   {"delif", SDWAN_OP_DELIF},
	{"net", SDWAN_OP_NET},	     {"netif", SDWAN_OP_NETIF},
};

#define SDWAN_KEY(name, type) cmd_key(#name, type, CMD_ARG_FIELD(sdwan_args, name))
// show reads the first three
constexpr size_t SDWAN_SHOW_KEYS = 3;
constexpr cmd_arg_key sdwan_keys[] = {
	SDWAN_KEY(op, CMD_ARG_WORD).in(sdwan_ops, SDWAN_OP_NONE),
	SDWAN_KEY(ifname, CMD_ARG_TEXT),
	SDWAN_KEY(ifidx, CMD_ARG_INT),
	SDWAN_KEY(wanip, CMD_ARG_CALL).call(take_addr),
	SDWAN_KEY(wangw, CMD_ARG_CALL).call(take_addr),
	SDWAN_KEY(dns, CMD_ARG_CALL).call(take_addr),
	SDWAN_KEY(peerip, CMD_ARG_CALL).call(take_addr),
	SDWAN_KEY(l3, CMD_ARG_UINT),
	SDWAN_KEY(encrypt, CMD_ARG_UINT),
	SDWAN_KEY(mtu, CMD_ARG_UINT),
	SDWAN_KEY(peerport, CMD_ARG_CALL).call(take_port),
	SDWAN_KEY(peerdomain, CMD_ARG_TEXT),
	SDWAN_KEY(user, CMD_ARG_TEXT),
	SDWAN_KEY(pass, CMD_ARG_TEXT),
};
#undef SDWAN_KEY

bool name_ok(const char *name)
{
	return name && *name && std::strlen(name) < SDWAN_IFNAME_LEN;
}

void sdwan_net_cmd(cmd_arg *arg, const sdwan_args &a, unsigned long cmd, uint32_t fail)
{
	sdwan_net_conf rec;
	uint32_t r = net_op_init(a, &rec);
	if (!r && sdwan_ioctl(cmd, &rec) < 0)
		r = fail;
	if (r)
		cmd_arg_set_result(arg, r);
}

void sdwan_delnet(cmd_arg *arg, const sdwan_args &a)
{
	if (!name_ok(a.ifname)) {
		cmd_arg_set_result(arg, CMD_RES_BAD);
		return;
	}
	sdwan_net_conf rec;
	std::memset(&rec, 0, sizeof(rec));
	copy_field(rec.ifname, sizeof(rec.ifname), a.ifname);
	if (sdwan_ioctl(SDWAN_NET_RMV, &rec) < 0)
		cmd_arg_set_result(arg, SDWAN_RES_DELNET);
}

void sdwan_netif_cmd(cmd_arg *arg, const sdwan_args &a, unsigned long cmd, uint32_t fail)
{
	sdwan_netif_conf rec;
	uint32_t r = netif_op_init(a, &rec);
	if (!r && sdwan_ioctl(cmd, &rec) < 0)
		r = fail;
	if (r)
		cmd_arg_set_result(arg, r);
}

void sdwan_delif(cmd_arg *arg, const sdwan_args &a)
{
	if (!name_ok(a.ifname) || a.ifidx < 0) {
		cmd_arg_set_result(arg, CMD_RES_BAD);
		return;
	}
	sdwan_netif_conf rec;
	std::memset(&rec, 0, sizeof(rec));
	copy_field(rec.ifname, sizeof(rec.ifname), a.ifname);
	rec.ifidx = a.ifidx;
	if (sdwan_ioctl(SDWAN_NETIF_RMV, &rec) < 0)
		cmd_arg_set_result(arg, SDWAN_RES_DELIF);
}

void sdwan_cmd_set(cmd_arg *arg)
{
	sdwan_args a;
	sdwan_parse(arg->arg_text, a, false);
	if (a.bad_addr) {
		MNG_LOG(DBG_ARG, "sdwan %s address is error!", a.bad_addr);
		cmd_arg_set_result(arg, CMD_RES_BAD);
	} else {
		switch (a.op) {
		case SDWAN_OP_ADDNET:
			sdwan_net_cmd(arg, a, SDWAN_NET_ADD, SDWAN_RES_ADDNET);
			break;
		case SDWAN_OP_SETNET:
			sdwan_net_cmd(arg, a, SDWAN_NET_SET, SDWAN_RES_SETNET);
			break;
		case SDWAN_OP_DELNET:
			sdwan_delnet(arg, a);
			break;
		case SDWAN_OP_ADDIF:
			sdwan_netif_cmd(arg, a, SDWAN_NETIF_ADD, SDWAN_RES_ADDIF);
			break;
		case SDWAN_OP_SETIF:
			sdwan_netif_cmd(arg, a, SDWAN_NETIF_SET, SDWAN_RES_SETIF);
			break;
		case SDWAN_OP_DELIF:
			sdwan_delif(arg, a);
			break;
		default:
			cmd_arg_set_result(arg, CMD_RES_BAD);
			break;
		}
	}
	if (arg->result)
		MNG_LOG(DBG_ERR, "load sdwan config error:%d", int(arg->result));
}

void sdwan_cmd_show(cmd_arg *arg)
{
	sdwan_args a;
	sdwan_parse(arg->arg_text, a, true);
	if (a.other_key)
		return;
	if (a.op == SDWAN_OP_NET)
		sdwan_show_netinfo(arg, a);
	else if (a.op == SDWAN_OP_NETIF)
		sdwan_show_netif(arg, a);
}

} // namespace

void sdwan_parse(char *text, sdwan_args &a, bool show)
{
	size_t n = show ? SDWAN_SHOW_KEYS : sizeof(sdwan_keys) / sizeof(sdwan_keys[0]);
	size_t other = cmd_arg_parse(text, sdwan_keys, n, &a, nullptr);
	// a show with a key it does not read shows nothing
	if (show && other)
		a.other_key = true;
}

uint32_t net_op_init(const sdwan_args &a, sdwan_net_conf *rec)
{
	if (!name_ok(a.ifname)) {
		MNG_LOG(DBG_ARG, "sdwan net wan name is error");
		return CMD_RES_BAD;
	}
	std::memset(rec, 0, sizeof(*rec));
	copy_field(rec->ifname, sizeof(rec->ifname), a.ifname);
	rec->l3 = a.l3;
	std::memcpy(rec->wanip, &a.wanip, 4);
	std::memcpy(rec->wangw, &a.wangw, 4);
	std::memcpy(rec->dns, &a.dns, 4);
	return 0;
}

uint32_t netif_op_init(const sdwan_args &a, sdwan_netif_conf *rec)
{
	const char *fail = nullptr;
	if (!name_ok(a.ifname))
		fail = "sdwan netif wanname is error!";
	else if (a.ifidx < 0)
		fail = "sdwan netif idx is error!";
	else if (!a.user || std::strlen(a.user) >= SDWAN_USER_LEN)
		fail = "sdwan netif usrname is error!";
	else if (!a.pass || std::strlen(a.pass) >= SDWAN_PASS_LEN)
		fail = "sdwan netif passwd is error!";
	else if (!a.peerport)
		fail = "sdwan netif svrport is error!";
	else if (!a.mtu)
		fail = "sdwan netif mtu is error!";
	else if (!a.peerip && !a.peerdomain)
		fail = "sdwan netif svr addr is error!";
	else if (!a.dns && a.peerdomain)
		fail = "sdwan net dns is error!";
	else if (a.dns && a.peerdomain && std::strlen(a.peerdomain) >= SDWAN_DOMAIN_LEN)
		fail = "sdwan netif svr domain is error!";
	if (fail) {
		MNG_LOG(DBG_ARG, "%s", fail);
		return CMD_RES_BAD;
	}
	std::memset(rec, 0, sizeof(*rec));
	copy_field(rec->ifname, sizeof(rec->ifname), a.ifname);
	rec->ifidx = a.ifidx;
	rec->encrypt = a.encrypt ? 1 : 0;
	rec->mtu = a.mtu;
	rec->peerport = a.peerport;
	copy_field(rec->user, sizeof(rec->user), a.user);
	copy_field(rec->pass, sizeof(rec->pass), a.pass);
	if (a.peerip)
		std::memcpy(rec->peerip, &a.peerip, 4);
	else
		copy_field(rec->peerdomain, sizeof(rec->peerdomain), a.peerdomain);
	return 0;
}

int sdwan_fd()
{
	return sdwan_dev;
}

int sdwan_ioctl(unsigned long cmd, void *rec)
{
	if (sdwan_dev < 0)
		return -1;
	return ioctl(sdwan_dev, cmd, rec);
}

int sdwan_init(module_config *)
{
	if (sdwan_dev >= 0)
		return 0;
	sdwan_dev = open(SDWAN_DEV_PATH, O_RDWR | O_CLOEXEC);
	return sdwan_dev < 0 ? MNG_ERR_SYSTEM : 0;
}

void sdwan_deinit(module_config *)
{
	if (sdwan_dev >= 0)
		close(sdwan_dev);
	sdwan_dev = -1;
}

int sdwan_cmd(cmd_arg *arg)
{
	if (arg->code == CMD_SET)
		sdwan_cmd_set(arg);
	else if (arg->code == CMD_SHOW)
		sdwan_cmd_show(arg);
	return 0;
}

module_entry sdwan_module = {MODULE_ID_SDWAN, -1, 0, "sdwan", sdwan_init, sdwan_deinit, sdwan_cmd,
			     nullptr, nullptr};
