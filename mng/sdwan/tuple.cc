// Module "tuple": add, delete, list and save the five-tuple rules that steer
// traffic into the SD-WAN netifs. Refusals show only in the diagnostics.
#include "tuple.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "cmd_arg.h"
#include "database.h"
#include "debug.h"
#include "module.h"

namespace {

constexpr const char *TUPLE_BLOCK = "tuple";

tuple_table *tuple_tables;	// TUPLE_TABLES tables
uint8_t tuple_changed;

enum tuple_op { TUPLE_OP_NONE, TUPLE_OP_ADD, TUPLE_OP_DEL };

struct tuple_args {
	tuple_op op = TUPLE_OP_NONE;
	int8_t ifidx = -1;
	tuple_rule rule {};
};

constexpr cmd_arg_word tuple_ops[] = {{"add", TUPLE_OP_ADD}, {"del", TUPLE_OP_DEL}};

#define TUPLE_KEY(name, type) cmd_key(#name, type, CMD_ARG_FIELD(tuple_args, rule.name))
constexpr cmd_arg_key tuple_keys[] = {
	cmd_key("op", CMD_ARG_WORD, CMD_ARG_FIELD(tuple_args, op)).in(tuple_ops, TUPLE_OP_NONE),
	cmd_key("ifidx", CMD_ARG_INT, CMD_ARG_FIELD(tuple_args, ifidx)),
	TUPLE_KEY(srcip, CMD_ARG_IP),
	TUPLE_KEY(dstip, CMD_ARG_IP),
	TUPLE_KEY(sport, CMD_ARG_UINT),
	TUPLE_KEY(dport, CMD_ARG_UINT),
	TUPLE_KEY(proto, CMD_ARG_UINT),
	TUPLE_KEY(smask, CMD_ARG_UINT),
	TUPLE_KEY(dmask, CMD_ARG_UINT),
};
#undef TUPLE_KEY

// show reads the index alone
constexpr cmd_arg_key tuple_show_keys[] = {
	cmd_key("ifidx", CMD_ARG_INT, CMD_ARG_FIELD(tuple_args, ifidx)),
};

bool tuple_same(const tuple_rule &a, const tuple_rule &b)
{
	return !std::memcmp(&a, &b, sizeof(a));
}

void tuple_cmd_add(tuple_table &t, int idx, const tuple_rule &r)
{
	if (t.count >= TUPLE_RULES) {
		MNG_LOG(DBG_ARG, "ulok tuple table is full!");
		return;
	}
	t.ifidx = uint8_t(idx);
	for (int i = 0; i < TUPLE_RULES; i++) {
		if ((t.used & (1u << i)) || tuple_same(t.entry[i], r))
			continue;
		t.entry[i] = r;
		t.used |= uint16_t(1u << i);
		t.count++;
		tuple_changed = 1;
		return;
	}
}

void tuple_cmd_del(tuple_table &t, int idx, const tuple_rule &r)
{
	if (t.count == 0) {
		MNG_LOG(DBG_ARG, "ulok tuple table is empty!");
		return;
	}
	if (t.ifidx != idx) {
		MNG_LOG(DBG_ARG, "ulok line idx is  mismatch!");
		return;
	}
	for (int i = 0; i < TUPLE_RULES; i++) {
		if (!(t.used & (1u << i)) || !tuple_same(t.entry[i], r))
			continue;
		std::memset(&t.entry[i], 0, sizeof(t.entry[i]));
		t.used &= uint16_t(~(1u << i));
		t.count--;
		tuple_changed = 1;
		return;
	}
}

void tuple_cmd_set(cmd_arg *arg)
{
	tuple_args a;
	cmd_arg_parse(arg, tuple_keys, &a);
	const tuple_rule &r = a.rule;
	if (a.ifidx < 0 || a.ifidx >= TUPLE_TABLES) {
		MNG_LOG(DBG_ARG, "ulok netif idx is error!");
		return;
	}
	if (!r.proto && (r.sport || r.dport)) {
		MNG_LOG(DBG_ARG, "port or proto is error!");
		return;
	}
	if (!r.srcip != !r.smask) {
		MNG_LOG(DBG_ARG, "src %u and %u not match!", r.srcip, r.smask);
		return;
	}
	if (!r.dstip != !r.dmask) {
		MNG_LOG(DBG_ARG, "dest  %u and %u not match!", r.dstip, r.dmask);
		return;
	}
	tuple_table &t = tuple_tables[a.ifidx];
	if (a.op == TUPLE_OP_ADD)
		tuple_cmd_add(t, a.ifidx, r);
	else if (a.op == TUPLE_OP_DEL)
		tuple_cmd_del(t, a.ifidx, r);
}

void tuple_cmd_list_by_ifidx(cmd_arg *arg, int idx)
{
	const tuple_table &t = tuple_tables[idx];
	for (int i = 0; i < TUPLE_RULES; i++) {
		if (!(t.used & (1u << i)))
			continue;
		const tuple_rule &r = t.entry[i];
		cmd_arg_printf(arg, "tuple set op=add ifidx=%u", unsigned(idx));
		cmd_arg_print_ip(arg, " srcip", r.srcip);
		cmd_arg_print_ip(arg, " dstip", r.dstip);
		cmd_arg_printf(arg, " sport=%u dport=%u proto=%u smask=%u dmask=%u\n", r.sport,
			       r.dport, r.proto, r.smask, r.dmask);
	}
}

void tuple_list_all(cmd_arg *arg)
{
	for (int i = 0; i < TUPLE_TABLES; i++)
		if (tuple_tables[i].count)
			tuple_cmd_list_by_ifidx(arg, i);
}

void tuple_cmd_show(cmd_arg *arg)
{
	tuple_args a;
	cmd_arg_parse(arg, tuple_show_keys, &a);
	int idx = a.ifidx;
	if (idx < 0) {
		tuple_list_all(arg);
		return;
	}
	if (idx >= TUPLE_TABLES)
		return;
	const tuple_table &t = tuple_tables[idx];
	if (t.ifidx != idx)
		MNG_LOG(DBG_ARG, "tuple hdr idx mismatch ifidx!");
	else if (!t.count)
		MNG_LOG(DBG_ARG, "tuple num is error!");
	else
		tuple_cmd_list_by_ifidx(arg, idx);
}

} // namespace

int tuple_init(module_config *)
{
	tuple_tables = static_cast<tuple_table *>(
		database_init_alloc(TUPLE_BLOCK, TUPLE_TABLES * sizeof(tuple_table)));
	if (!tuple_tables) {
		MNG_LOG(DBG_ERR, "tuple info alloc mem failed!");
		return -MNG_ERR_NOMEM;	// logged as 11
	}
	std::memset(tuple_tables, 0, TUPLE_TABLES * sizeof(tuple_table));
	tuple_changed = 0;
	return 0;
}

void tuple_deinit(module_config *)
{
	if (tuple_tables)
		database_free(TUPLE_BLOCK);
	tuple_tables = nullptr;
}

int tuple_cmd(cmd_arg *arg)
{
	if (!tuple_tables)
		return 0;
	switch (arg->code) {
	case CMD_STATUS:
		return tuple_changed;
	case CMD_SHOW:
		tuple_cmd_show(arg);
		break;
	case CMD_SET:
		tuple_cmd_set(arg);
		break;
	case CMD_SAVE:
		tuple_list_all(arg);
		tuple_changed = 0;
		break;
	default:
		break;
	}
	return 0;
}

module_entry tuple_module = {MODULE_ID_TUPLE, -1, 0, "tuple", tuple_init, tuple_deinit, tuple_cmd,
			     nullptr, nullptr};
