// Module "flowsdwan": set, show and save the SD-WAN access of the flow
// driver (group 2 requests).
#include "flowsdwan.h"

#include <cstdlib>
#include <cstring>

#include "cmd_arg.h"
#include "database.h"
#include "debug.h"
#include "forwarding/flow_driver.h"
#include "kestflow.h"
#include "module.h"

namespace {

constexpr const char *SRCIF_BLOCK = "srcif";
constexpr const char *ULOKMAC_BLOCK = "ulokmac";

flow_sdwan_srcif *srcif;
kestflow_stalist *ulokmac;
uint8_t access_mode;
uint32_t global_mask;	// slots in use by any netif
uint8_t uplink_port;

// Operation numbers of the failure line.
enum flow_sdwan_op : int {
	FS_OP_NONE = -1,
	FS_OP_ADDSTA = 0,
	FS_OP_DELSTA = 1,
	FS_OP_SETACL = 2,
	FS_OP_BRSET = 4,
	FS_OP_BRDEL = 5,
};

struct flow_sdwan_args {
	flow_sdwan_op op = FS_OP_NONE;
	int8_t ifidx = -1;
	bool has_mode = false;
	int8_t mode = 0;
	char names[FLOW_SDWAN_NAMES][32] = {};
	kestflow_stalist sta {};
};

void take_ifs(const cmd_arg_key &, char *v, void *args, cmd_arg *)
{
	flow_sdwan_parse_ifs(v, static_cast<flow_sdwan_args *>(args)->names);
}

void take_stas(const cmd_arg_key &, char *v, void *args, cmd_arg *)
{
	kestflow_stalist &sta = static_cast<flow_sdwan_args *>(args)->sta;
	bool cut;
	std::memset(&sta, 0, sizeof(sta));
	sta.count = uint32_t(flow_sdwan_parse_macs(v, sta.mac, &cut));
	if (cut)
		MNG_LOG(DBG_ARG, "flowsdwan sta list cut to %d", FLOW_SDWAN_STAS);
}

constexpr cmd_arg_word flow_sdwan_ops[] = {
	{"brset", FS_OP_BRSET},	  {"brdel", FS_OP_BRDEL},   {"addsta", FS_OP_ADDSTA},
	{"delsta", FS_OP_DELSTA}, {"setacl", FS_OP_SETACL},
};

#define FS_KEY(name, type, member) cmd_key(name, type, CMD_ARG_FIELD(flow_sdwan_args, member))
constexpr cmd_arg_key flow_sdwan_keys[] = {
	FS_KEY("op", CMD_ARG_WORD, op).in(flow_sdwan_ops, FS_OP_NONE),
	FS_KEY("ifidx", CMD_ARG_INT, ifidx),
	FS_KEY("if", CMD_ARG_CALL, names).call(take_ifs),
	FS_KEY("mode", CMD_ARG_INT, mode).flag(offsetof(flow_sdwan_args, has_mode)),
	FS_KEY("sta", CMD_ARG_CALL, sta).call(take_stas),
};

enum flow_sdwan_target { T_NONE, T_MODE, T_STAMAC, T_SRCIF };

struct flow_sdwan_show_args {
	int target = T_NONE;
	int8_t ifidx = -1;
};

constexpr cmd_arg_word flow_sdwan_targets[] = {
	{"mode", T_MODE}, {"stamac", T_STAMAC}, {"srcif", T_SRCIF}};

constexpr cmd_arg_key flow_sdwan_show_keys[] = {
	cmd_key("target", CMD_ARG_WORD, CMD_ARG_FIELD(flow_sdwan_show_args, target))
		.in(flow_sdwan_targets, T_NONE),
	cmd_key("ifidx", CMD_ARG_INT, CMD_ARG_FIELD(flow_sdwan_show_args, ifidx)),
};
#undef FS_KEY

void brset(flow_sdwan_netif &n, const char *name)
{
	uint8_t desc[4];
	int slot = flow_sdwan_slot(name, desc);
	if (slot < 0) {
		MNG_LOG(DBG_ARG, "flowsdwan if %s is not supported", name);
		return;
	}
	uint32_t bit = 1u << slot;
	if ((n.mask | global_mask) & bit)
		return;
	std::memcpy(srcif->desc[slot], desc, 4);
	n.count++;
	n.mask |= bit;
	global_mask |= bit;
}

void brdel(flow_sdwan_netif &n, const char *name)
{
	uint8_t desc[4];
	int slot = flow_sdwan_slot(name, desc);
	if (slot < 0)
		return;
	uint32_t bit = 1u << slot;
	if (!(n.mask & bit) || !(global_mask & bit))
		return;
	std::memset(srcif->desc[slot], 0, 4);
	if (n.count)
		n.count--;
	n.mask &= ~bit;
	global_mask &= ~bit;
}

// Every slot in use but the uplink port (and its VLANs) and VLAN 1 of any
// port; an empty list is not sent.
int send_srcif_list()
{
	kestflow_srcif_list list;
	std::memset(&list, 0, sizeof(list));
	for (int s = 0; s < FLOW_SDWAN_SLOTS && list.count < KESTFLOW_SRCIF_ENTRIES; s++) {
		const uint8_t *d = srcif->desc[s];
		if (!(global_mask & (1u << s)))
			continue;
		if ((d[0] == 2 && d[1] == uplink_port) || (d[2] == 3 && d[3] == 1))
			continue;
		if (flow_sdwan_desc_name(d, list.entry[list.count].name))
			list.count++;
	}
	if (!list.count)
		return 0;
	return flow_driver_req(KESTFLOW_GRP_SDWAN, KESTFLOW_SDWAN_SETIF, &list, sizeof(list));
}

void flow_sdwan_cmd_set(cmd_arg *arg)
{
	flow_sdwan_args a;
	cmd_arg_parse(arg, flow_sdwan_keys, &a);
	if (a.op == FS_OP_NONE) {
		cmd_arg_set_result(arg, CMD_RES_BAD);
		return;
	}
	if (a.has_mode)
		access_mode = a.mode ? 1 : 0;

	uint32_t res = 0;
	switch (a.op) {
	case FS_OP_ADDSTA:
		*ulokmac = a.sta;
		if (flow_driver_req(KESTFLOW_GRP_SDWAN, KESTFLOW_SDWAN_ADDSTA, &a.sta,
				    sizeof(a.sta)) < 0)
			res = FLOW_SDWAN_RES_ADDSTA;
		break;
	case FS_OP_DELSTA:
		std::memset(ulokmac, 0, sizeof(*ulokmac));
		if (flow_driver_req(KESTFLOW_GRP_SDWAN, KESTFLOW_SDWAN_DELSTA, &a.sta,
				    sizeof(a.sta)) < 0)
			res = FLOW_SDWAN_RES_DELSTA;
		break;
	case FS_OP_SETACL:
		if (flow_driver_req(KESTFLOW_GRP_SDWAN, KESTFLOW_SDWAN_ACCESS, &access_mode, 1) < 0)
			res = FLOW_SDWAN_RES_ACCESS;
		break;
	case FS_OP_BRSET:
	case FS_OP_BRDEL:
		if (a.ifidx >= 0 && a.ifidx < FLOW_SDWAN_NETIFS) {
			flow_sdwan_netif &n = srcif->netif[a.ifidx];
			n.ifidx = uint16_t(a.ifidx);
			for (int i = 0; i < FLOW_SDWAN_NAMES && a.names[i][0]; i++)
				(a.op == FS_OP_BRSET ? brset : brdel)(n, a.names[i]);
		}
		if (a.op == FS_OP_BRDEL &&
		    flow_driver_req(KESTFLOW_GRP_SDWAN, KESTFLOW_SDWAN_CLRIF, nullptr, 0) < 0)
			res = FLOW_SDWAN_RES_CLRIF;
		if (send_srcif_list() < 0)
			res = FLOW_SDWAN_RES_SETIF;
		break;
	case FS_OP_NONE:
		break;
	}
	if (res) {
		cmd_arg_set_result(arg, res);
		MNG_LOG(DBG_ERR, "flowsdwan operator:%u failed:%d", unsigned(a.op), int(res));
	}
}

void print_brset_line(cmd_arg *arg, int idx)
{
	const flow_sdwan_netif &n = srcif->netif[idx];
	cmd_arg_printf(arg, "flowsdwan set op=brset ifidx=%u if=", unsigned(idx));
	for (int s = 0; s < FLOW_SDWAN_SLOTS; s++) {
		char name[32];
		if ((n.mask & (1u << s)) && flow_sdwan_desc_name(srcif->desc[s], name))
			cmd_arg_printf(arg, "%s,", name);
	}
	cmd_arg_printf(arg, "\n");
}

bool netif_in_use(int idx)
{
	return srcif->netif[idx].count && srcif->netif[idx].mask;
}

uint32_t stored_stations()
{
	return ulokmac->count < FLOW_SDWAN_STAS ? ulokmac->count : FLOW_SDWAN_STAS;
}

void show_driver_list(cmd_arg *arg)
{
	kestflow_srcif_list list;
	std::memset(&list, 0, sizeof(list));
	flow_driver_req(KESTFLOW_GRP_SDWAN, KESTFLOW_SDWAN_GETIF, &list, sizeof(list));
	cmd_arg_printf(arg, "broute intf : %d\n", int(list.count));
	if (!list.count)
		return;
	cmd_arg_printf(arg, "name                    count\n");
	uint32_t n = list.count < KESTFLOW_SRCIF_ENTRIES ? list.count : KESTFLOW_SRCIF_ENTRIES;
	for (uint32_t i = 0; i < n; i++)
		cmd_arg_printf(arg, "%.31s             %u\n", list.entry[i].name,
			       list.entry[i].value);
}

void flow_sdwan_cmd_show(cmd_arg *arg)
{
	flow_sdwan_show_args a;
	cmd_arg_parse(arg, flow_sdwan_show_keys, &a);
	int idx = a.ifidx;
	switch (a.target) {
	case T_MODE:
		cmd_arg_printf(arg, "sdwan access mode:%u\n", access_mode);
		break;
	case T_STAMAC: {
		uint32_t n = stored_stations();
		cmd_arg_printf(arg, "flowsdwan stacnt=%u\n", n);
		cmd_arg_printf(arg, "flowsdwan stamac:\n");
		for (uint32_t i = 0; i < n; i++) {
			const uint8_t *m = ulokmac->mac[i];
			cmd_arg_printf(arg, "%02x:%02x:%02x:%02x:%02x:%02x\n", m[0], m[1], m[2],
				       m[3], m[4], m[5]);
		}
		break;
	}
	case T_SRCIF:
		if (idx < 0 || idx >= FLOW_SDWAN_NETIFS)
			show_driver_list(arg);
		else if (netif_in_use(idx))
			print_brset_line(arg, idx);
		break;
	case T_NONE:
		break;
	}
}

void flow_sdwan_cmd_save_conf(cmd_arg *arg)
{
	for (int i = 0; i < FLOW_SDWAN_NETIFS; i++)
		if (netif_in_use(i))
			print_brset_line(arg, i);
	uint32_t n = stored_stations();
	if (!n) {
		MNG_LOG(DBG_ARG, "flow sdwan stamac cnt:%u", 0u);
		return;
	}
	cmd_arg_printf(arg, "flowsdwan set op=addsta mode=%u sta=", access_mode);
	for (uint32_t i = 0; i < n; i++) {
		const uint8_t *m = ulokmac->mac[i];
		cmd_arg_printf(arg, "%02x:%02x:%02x:%02x:%02x:%02x,", m[0], m[1], m[2], m[3], m[4],
			       m[5]);
	}
	cmd_arg_printf(arg, "\n");
}

} // namespace

int flow_sdwan_init(module_config *cfg)
{
	srcif = static_cast<flow_sdwan_srcif *>(database_init_alloc(SRCIF_BLOCK, sizeof(*srcif)));
	if (!srcif) {
		MNG_LOG(DBG_ERR, "alloc sdwan iflist failed");
		return MNG_ERR_NOMEM;
	}
	std::memset(srcif, 0, sizeof(*srcif));
	ulokmac = static_cast<kestflow_stalist *>(
		database_init_alloc(ULOKMAC_BLOCK, sizeof(*ulokmac)));
	if (!ulokmac) {
		MNG_LOG(DBG_ERR, "alloc sdwan ulokmac failed");
		return MNG_ERR_NOMEM;
	}
	std::memset(ulokmac, 0, sizeof(*ulokmac));
	access_mode = 0;
	global_mask = 0;
	uplink_port = cfg->ifidx ? 1 : 0;
	return 0;
}

void flow_sdwan_deinit(module_config *)
{
	if (ulokmac)
		database_free(ULOKMAC_BLOCK);
	if (srcif)
		database_free(SRCIF_BLOCK);
	ulokmac = nullptr;
	srcif = nullptr;
}

int flow_sdwan_cmd(cmd_arg *arg)
{
	if (!srcif || !ulokmac)
		return 0;
	switch (arg->code) {
	case CMD_SET:
		flow_sdwan_cmd_set(arg);
		break;
	case CMD_SHOW:
		flow_sdwan_cmd_show(arg);
		break;
	case CMD_SAVE:
		flow_sdwan_cmd_save_conf(arg);
		break;
	default:
		break;
	}
	return 0;
}

module_entry flowsdwan_module = {MODULE_ID_FLOWSDWAN, -1, 0, "flowsdwan", flow_sdwan_init,
				 flow_sdwan_deinit, flow_sdwan_cmd, nullptr, nullptr};
