// Module "flowlimit": rate limits per interface and per client and the IPv6
// switch. The block is the state other processes read; every valid set is
// stored there whatever the driver answers, and saved as replayable lines.
#include "flowlimit.h"

#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmd_arg.h"
#include "database.h"
#include "debug.h"
#include "flow_driver.h"
#include "kestflow.h"
#include "module.h"
#include "usrcfg.h"

namespace {

constexpr const char *FLOW_BLOCK_NAME = "flowlimit";

flow_limit_block *flow_block;
uint8_t flow_n;			// entries in the block
uint16_t flow_ipv6_off;		// offset of ipv6sw
std::bitset<256> flow_if_mask;	// entry k holds a limit
bool flow_clnt_set;		// the client limit is set
uint8_t flow_changed;

uint32_t *flow_ipv6sw()
{
	return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(flow_block) +
					    flow_ipv6_off);
}

// Negative (absent, or above 32767 once cut to 16 bits) becomes 0.
uint16_t flow_rate(int16_t v)
{
	return v < 0 ? 0 : uint16_t(v);
}

void flow_print(cmd_arg *arg, bool save)
{
	if (flow_clnt_set)
		cmd_arg_printf(arg, save ? "flowlimit set op=clntrate uprate=%u dwrate=%u\n"
					 : "uprate=%u dwrate=%u\n",
			       flow_block->uprate, flow_block->dwrate);
	for (unsigned k = 0; k < flow_n; k++) {
		if (!flow_if_mask.test(k))
			continue;
		const flow_limit_entry &e = flow_block->entry[k];
		cmd_arg_printf(arg,
			       save ? "flowlimit set op=ifrate ridx=%u widx=%u vlanid=%u uc_tx=%u "
				      "uc_rx=%u mc_tx=%u mc_rx=%u\n"
				    : "ridx=%u widx=%u vlanid=%u uc_tx=%u uc_rx=%u mc_tx=%u mc_rx=%u\n",
			       e.ridx, e.widx, e.vlanid, e.uc_tx, e.uc_rx, e.mc_tx, e.mc_rx);
	}
	cmd_arg_printf(arg, save ? "flowlimit set op=ipv6 state=%u\n" : "ipv6sw=%u\n",
		       *flow_ipv6sw());
}

enum flow_op { FLOW_OP_NONE, FLOW_OP_IFRATE, FLOW_OP_CLNTRATE, FLOW_OP_IPV6 };

struct flow_args {
	flow_op op = FLOW_OP_NONE;
	int8_t ridx = -1, widx = -1;
	int16_t uc_tx = -1, uc_rx = -1, mc_tx = -1, mc_rx = -1, uprate = -1, dwrate = -1;
	uint16_t vlanid = 0;
	int32_t state = -1;
};

void flow_parse(char *text, flow_args &a)
{
	char *p = text, *v;
	while (char *k = cmd_arg_next(p, &v, &p)) {
		long n = std::strtol(v, nullptr, 10);
		if (!std::strcmp(k, "op"))
			a.op = !std::strcmp(v, "ifrate")     ? FLOW_OP_IFRATE
			       : !std::strcmp(v, "clntrate") ? FLOW_OP_CLNTRATE
			       : !std::strcmp(v, "ipv6")     ? FLOW_OP_IPV6
							     : FLOW_OP_NONE;
		else if (!std::strcmp(k, "ridx"))
			a.ridx = int8_t(n);
		else if (!std::strcmp(k, "widx"))
			a.widx = int8_t(n);
		else if (!std::strcmp(k, "vlanid"))
			a.vlanid = uint16_t(n);
		else if (!std::strcmp(k, "uc_tx"))
			a.uc_tx = int16_t(n);
		else if (!std::strcmp(k, "uc_rx"))
			a.uc_rx = int16_t(n);
		else if (!std::strcmp(k, "mc_tx"))
			a.mc_tx = int16_t(n);
		else if (!std::strcmp(k, "mc_rx"))
			a.mc_rx = int16_t(n);
		else if (!std::strcmp(k, "uprate"))
			a.uprate = int16_t(n);
		else if (!std::strcmp(k, "dwrate"))
			a.dwrate = int16_t(n);
		else if (!std::strcmp(k, "state"))
			a.state = int32_t(n);
	}
}

void flow_set_ifrate(cmd_arg *arg, const flow_args &a)
{
	// An absent index has no entry, and k must lie inside the block without
	// wrapping onto another interface's entry.
	int k = a.ridx * 8 + a.widx;
	if (a.ridx < 0 || a.widx < 0 || k >= flow_n) {
		MNG_LOG(DBG_ARG, "flow limit entry ridx=%d widx=%d out of range", a.ridx, a.widx);
		cmd_arg_set_result(arg, CMD_RES_BAD);
		return;
	}
	flow_limit_entry e {};
	e.ridx = uint8_t(a.ridx);
	e.widx = uint8_t(a.widx);
	e.vlanid = a.vlanid;
	e.uc_tx = flow_rate(a.uc_tx);
	e.uc_rx = flow_rate(a.uc_rx);
	e.mc_tx = flow_rate(a.mc_tx);
	e.mc_rx = flow_rate(a.mc_rx);

	kestflow_ifrate rec;
	std::memset(&rec, 0, sizeof(rec));
	flow_limit_ifname(e, rec.ifname);
	rec.uc_tx = e.uc_tx;
	rec.uc_rx = e.uc_rx;
	rec.mc_tx = e.mc_tx;
	rec.mc_rx = e.mc_rx;
	flow_driver_req(KESTFLOW_GRP_IF, KESTFLOW_IF_RATE, &rec, sizeof(rec));

	flow_block->entry[k] = e;
	flow_if_mask.set(k, e.uc_tx || e.uc_rx || e.mc_tx || e.mc_rx);
	flow_changed = 1;
}

void flow_set_clntrate(const flow_args &a)
{
	kestflow_clntrate rec;
	rec.uprate = flow_rate(a.uprate);
	rec.dwrate = flow_rate(a.dwrate);
	flow_driver_req(KESTFLOW_GRP_CLIENT, KESTFLOW_CLNT_RATE, &rec, sizeof(rec));
	flow_block->uprate = rec.uprate;
	flow_block->dwrate = rec.dwrate;
	flow_clnt_set = rec.uprate || rec.dwrate;
	flow_changed = 1;
}

void flow_set_ipv6(const flow_args &a)
{
	uint32_t sw = a.state > 0 ? 1 : 0;
	flow_driver_req(KESTFLOW_GRP_IF, KESTFLOW_IF_IPV6, &sw, sizeof(sw));
	*flow_ipv6sw() = sw;
	flow_changed = 1;
}

void flow_limit_cmd_set(cmd_arg *arg)
{
	flow_args a;
	flow_parse(arg->arg_text, a);
	switch (a.op) {
	case FLOW_OP_IFRATE:
		flow_set_ifrate(arg, a);
		break;
	case FLOW_OP_CLNTRATE:
		flow_set_clntrate(a);
		break;
	case FLOW_OP_IPV6:
		flow_set_ipv6(a);
		break;
	case FLOW_OP_NONE:
		MNG_LOG(DBG_ARG, "invlid flow limit operator!");
		break;
	}
}

} // namespace

uint8_t flow_limit_entries(const module_config *cfg)
{
	return uint8_t(cfg->rdcnt * cfg->bsscnt + 2);
}

void flow_limit_ifname(const flow_limit_entry &e, char name[20])
{
	std::memset(name, 0, 20);
	if (e.ridx <= 1)
		std::snprintf(name, 20, "mtk%d%d", e.ridx, e.widx);
	else if (e.vlanid)
		std::snprintf(name, 20, "eth%d.%d", e.widx, e.vlanid);
	else
		std::snprintf(name, 20, "eth%d", e.widx);
}

int flow_init(module_config *cfg)
{
	flow_n = flow_limit_entries(cfg);
	flow_ipv6_off = uint16_t(4 + 12 * flow_n);
	uint32_t size = uint32_t(flow_n) * 12 + 8;
	flow_block = static_cast<flow_limit_block *>(database_init_alloc(FLOW_BLOCK_NAME, size));
	if (!flow_block) {
		MNG_LOG(DBG_ERR, "alloc flow size %d failed", int(size));
		return -11;
	}
	std::memset(flow_block, 0, size);
	flow_if_mask.reset();
	flow_clnt_set = false;
	flow_changed = 0;
	return 0;
}

void flow_deinit(module_config *)
{
	if (flow_block)
		database_free(FLOW_BLOCK_NAME);
	flow_block = nullptr;
}

int flow_limit_cmd(cmd_arg *arg)
{
	if (!flow_block)
		return 0;
	switch (arg->code) {
	case CMD_STATUS:
		return flow_changed || usrcfg_unsaved("flowlimit");
	case CMD_SHOW:
		flow_print(arg, false);
		break;
	case CMD_SET:
		flow_limit_cmd_set(arg);
		break;
	case CMD_SAVE:
		flow_print(arg, true);
		flow_changed = 0;
		break;
	default:
		break;
	}
	return 0;
}

module_entry flowlimit_module = {MODULE_ID_FLOWLIMIT, -1, 0, "flowlimit", flow_init, flow_deinit,
				 flow_limit_cmd, nullptr, nullptr};
