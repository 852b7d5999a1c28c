// Module "sdwan": the management daemon's front end to the tunnel module's
// control device /dev/sdwan: nets and netifs from set requests, their
// status from show requests. Nothing is kept between requests.
#ifndef MNG_SDWAN_SDWAN_H
#define MNG_SDWAN_SDWAN_H

#include <cstdint>

#include "sdwan_ioctl.h"

struct module_config;
struct cmd_arg;

// Operation numbers of the key "op".
enum sdwan_op : uint8_t {
	SDWAN_OP_NONE = 0,
	SDWAN_OP_ADDNET = 1,
	SDWAN_OP_SETNET = 2,
	SDWAN_OP_DELNET = 3,
	SDWAN_OP_ADDIF = 4,
	SDWAN_OP_SETIF = 5,
	SDWAN_OP_DELIF = 6,
	SDWAN_OP_NET = 7,
	SDWAN_OP_NETIF = 8,
};

// Result codes of failed device calls.
enum : uint32_t {
	SDWAN_RES_ADDIF = 19,
	SDWAN_RES_DELIF = 20,
	SDWAN_RES_SETIF = 21,
	SDWAN_RES_ADDNET = 24,
	SDWAN_RES_DELNET = 25,
	SDWAN_RES_SETNET = 26,
};

// One request's arguments; texts point into the request's own argument
// text and are null when the key was not given.
struct sdwan_args {
	sdwan_op op = SDWAN_OP_NONE;
	const char *ifname = nullptr;
	int8_t ifidx = 0;
	uint32_t wanip = 0, wangw = 0, dns = 0, peerip = 0;	// network order
	uint32_t l3 = 0;
	uint16_t peerport = 0;	// network order
	const char *peerdomain = nullptr, *user = nullptr, *pass = nullptr;
	uint8_t encrypt = 0;
	uint16_t mtu = 0;
	const char *bad_addr = nullptr;	// key of an address that did not parse
	bool other_key = false;		// show: a key it does not read
};

// Walks a set or show argument text (cut in place); show reads only op,
// ifname and ifidx and marks any other key.
void sdwan_parse(char *text, sdwan_args &a, bool show);
// Records of the net and netif commands: result 0, or 1 with its log line.
uint32_t net_op_init(const sdwan_args &a, sdwan_net_conf *rec);
uint32_t netif_op_init(const sdwan_args &a, sdwan_netif_conf *rec);

// The control device descriptor, -1 while closed.
int sdwan_fd();
// ioctl on the device; negative on failure.
int sdwan_ioctl(unsigned long cmd, void *rec);

void sdwan_show_netinfo(cmd_arg *arg, const sdwan_args &a);
void sdwan_show_netif(cmd_arg *arg, const sdwan_args &a);

int sdwan_init(module_config *cfg);
void sdwan_deinit(module_config *cfg);
int sdwan_cmd(cmd_arg *arg);

#endif
