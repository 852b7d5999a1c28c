// Module "portmap": add, delete, list and save port mappings.
#include "portmap.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "cmd_arg.h"
#include "database.h"
#include "debug.h"
#include "module.h"
#include "os.h"

namespace {

constexpr const char *PORT_MAP_BLOCK = "portmap";

port_map_entry *port_map;	// PORT_MAP_ENTRIES entries
uint16_t port_map_used;
uint8_t port_map_changed;

enum port_map_op { PORT_MAP_NONE, PORT_MAP_ADD, PORT_MAP_DEL };

struct port_map_args {
	port_map_op op = PORT_MAP_NONE;
	port_map_entry e {};
};

bool port_map_in_use(int i)
{
	return port_map_used & (1u << i);
}

bool port_map_same(const port_map_entry &a, const port_map_entry &b)
{
	return a.srcip == b.srcip && a.dstip == b.dstip && a.sport == b.sport &&
	       a.dport == b.dport && a.proto == b.proto;
}

constexpr cmd_arg_word port_map_ops[] = {{"add", PORT_MAP_ADD}, {"del", PORT_MAP_DEL}};

// Keys shared by set and show; absent ones stay 0 or empty. wandev may
// fill its 32 bytes without a NUL.
#define PORT_MAP_KEY(name, type) cmd_key(#name, type, CMD_ARG_FIELD(port_map_args, e.name))
constexpr cmd_arg_key port_map_keys[] = {
	cmd_key("op", CMD_ARG_WORD, CMD_ARG_FIELD(port_map_args, op)).in(port_map_ops, PORT_MAP_NONE),
	PORT_MAP_KEY(srcip, CMD_ARG_IP),
	PORT_MAP_KEY(dstip, CMD_ARG_IP),
	PORT_MAP_KEY(sport, CMD_ARG_UINT),
	PORT_MAP_KEY(dport, CMD_ARG_UINT),
	PORT_MAP_KEY(proto, CMD_ARG_UINT),
	PORT_MAP_KEY(wandev, CMD_ARG_BYTES),
};
#undef PORT_MAP_KEY

// wandev may fill its field without a NUL: print at most 32 characters.
void port_map_line(cmd_arg *arg, const char *head, const port_map_entry &e)
{
	cmd_arg_printf(arg, "%s%.*s", head, PORT_MAP_WANDEV, e.wandev);
	cmd_arg_print_ip(arg, " srcip", e.srcip);
	cmd_arg_print_ip(arg, " dstip", e.dstip);
	cmd_arg_printf(arg, " sport=%u dport=%u proto=%u\n", e.sport, e.dport, e.proto);
}

void port_map_show(cmd_arg *arg)
{
	port_map_args a;
	cmd_arg_parse(arg, port_map_keys, &a);
	const port_map_entry &q = a.e;
	bool all = !q.srcip && !q.dstip && !q.sport && !q.dport && !q.proto;
	for (int i = 0; i < PORT_MAP_ENTRIES; i++)
		if (port_map_in_use(i) && (all || port_map_same(port_map[i], q)))
			port_map_line(arg, "portmap list: wandev=", port_map[i]);
}

void port_map_cmd_set(cmd_arg *arg)
{
	port_map_args a;
	cmd_arg_parse(arg, port_map_keys, &a);
	if (a.e.proto != 1 && a.e.proto != 2) {
		MNG_LOG(DBG_ARG, "port map proto is error");
		return;
	}
	if (a.op == PORT_MAP_ADD) {
		for (int i = 0; i < PORT_MAP_ENTRIES; i++) {
			if (port_map_in_use(i))
				continue;
			port_map[i] = a.e;
			port_map_used |= uint16_t(1u << i);
			port_map_changed = 1;
			return;
		}
	} else if (a.op == PORT_MAP_DEL) {
		for (int i = 0; i < PORT_MAP_ENTRIES; i++) {
			if (!port_map_in_use(i) || !port_map_same(port_map[i], a.e))
				continue;
			std::memset(&port_map[i], 0, sizeof(port_map[i]));
			port_map_used &= uint16_t(~(1u << i));
			port_map_changed = 1;
		}
	}
}

} // namespace

int port_mapping_init(module_config *)
{
	port_map = static_cast<port_map_entry *>(
		database_init_alloc(PORT_MAP_BLOCK, PORT_MAP_ENTRIES * sizeof(port_map_entry)));
	if (!port_map) {
		MNG_LOG(DBG_ERR, "port map alloc mem failed!");
		return -MNG_ERR_NOMEM;	// logged as 11
	}
	std::memset(port_map, 0, PORT_MAP_ENTRIES * sizeof(port_map_entry));
	port_map_used = 0;
	port_map_changed = 0;
	return 0;
}

void port_mapping_deinit(module_config *)
{
	if (port_map)
		database_free(PORT_MAP_BLOCK);
	port_map = nullptr;
}

int port_map_cmd(cmd_arg *arg)
{
	if (!port_map)
		return 0;
	switch (arg->code) {
	case CMD_STATUS:
		return port_map_changed;
	case CMD_SHOW:
		port_map_show(arg);
		break;
	case CMD_SET:
		port_map_cmd_set(arg);
		break;
	case CMD_SAVE:
		// the table is not persisted: saving leaves the flag set
		for (int i = 0; i < PORT_MAP_ENTRIES; i++)
			if (port_map_in_use(i))
				port_map_line(arg, "portmap set op=add wandev=", port_map[i]);
		break;
	default:
		break;
	}
	return 0;
}

module_entry portmap_module = {MODULE_ID_PORTMAP, -1, 0, "portmap", port_mapping_init,
			       port_mapping_deinit, port_map_cmd, nullptr, nullptr};
