// Module "flowlimit": per-interface and per-client rate limits and the IPv6
// switch, kept in the database block "flowlimit" for other readers and
// handed to the flow driver.
#ifndef MNG_FORWARDING_FLOWLIMIT_H
#define MNG_FORWARDING_FLOWLIMIT_H

#include <cstddef>
#include <cstdint>

struct module_config;
struct cmd_arg;

// One interface's limits; also the layout of an ifrate request.
struct flow_limit_entry {
	uint8_t ridx;		// 0, 1 radios; larger: wired side
	uint8_t widx;		// VAP on a radio, port on the wired side
	uint16_t vlanid;	// wired VLAN, 0 for none
	uint16_t uc_tx;
	uint16_t uc_rx;
	uint16_t mc_tx;
	uint16_t mc_rx;
};
static_assert(sizeof(flow_limit_entry) == 12);

// Block "flowlimit": uprate, dwrate, N entries, then ipv6sw (u32) at
// 4 + 12 * N; N * 12 + 8 bytes, host order.
struct flow_limit_block {
	uint16_t uprate;
	uint16_t dwrate;
	flow_limit_entry entry[];
};
static_assert(sizeof(flow_limit_block) == 4);

// Entry count for a configuration: (rdcnt * bsscnt + 2) mod 256.
uint8_t flow_limit_entries(const module_config *cfg);
// Interface name of an entry for the driver ("mtk01", "eth0", "eth0.5").
void flow_limit_ifname(const flow_limit_entry &e, char name[20]);

int flow_init(module_config *cfg);
void flow_deinit(module_config *cfg);
int flow_limit_cmd(cmd_arg *arg);

#endif
