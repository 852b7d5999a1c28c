// Module registry: registration (sorted list and name hash), id-ordered
// init with rollback, descending deinit, lookup, and module "module".
#include "module.h"

#include <cstdlib>
#include <cstring>

#include "cmd_arg.h"
#include "debug.h"
#include "os.h"

uint32_t debug_mask = DEBUG_MASK_DEFAULT;
module_config module_cfg;

namespace {

constexpr int MODULE_BUCKETS = 8;

module_entry *module_head;
module_entry *module_buckets[MODULE_BUCKETS];

module_entry *list_reverse(module_entry *head)
{
	module_entry *prev = nullptr;
	while (head) {
		module_entry *next = head->next;
		head->next = prev;
		prev = head;
		head = next;
	}
	return prev;
}

int module_register(module_entry *e)
{
	bool bad = !e->name || (!e->init && !e->deinit && !e->cmd);
	for (module_entry *m = module_head; m && !bad; m = m->next)
		bad = m == e || !std::strcmp(m->name, e->name);
	if (bad) {
		MNG_LOG(DBG_FATAL, "PANIC: failed to add module <%s>", e->name ? e->name : "");
		return MNG_ERR_SETUP;
	}
	module_entry **pos = &module_head;
	while (*pos && (*pos)->id <= e->id)
		pos = &(*pos)->next;
	e->next = *pos;
	*pos = e;
	return 0;
}

} // namespace

#define LOOKUP2_MIX(a, b, c)                                                   \
	do {                                                                   \
		a -= b; a -= c; a ^= (c >> 13);                                \
		b -= c; b -= a; b ^= (a << 8);                                 \
		c -= a; c -= b; c ^= (b >> 13);                                \
		a -= b; a -= c; a ^= (c >> 12);                                \
		b -= c; b -= a; b ^= (a << 16);                                \
		c -= a; c -= b; c ^= (b >> 5);                                 \
		a -= b; a -= c; a ^= (c >> 3);                                 \
		b -= c; b -= a; b ^= (a << 10);                                \
		c -= a; c -= b; c ^= (b >> 15);                                \
	} while (0)

uint32_t lookup2(const uint8_t *k, size_t length, uint32_t initval)
{
	uint32_t a = 0x9e3779b9, b = 0x9e3779b9, c = initval;
	size_t len = length;
	auto word = [](const uint8_t *p) {
		return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
		       uint32_t(p[3]) << 24;
	};
	while (len >= 12) {
		a += word(k);
		b += word(k + 4);
		c += word(k + 8);
		LOOKUP2_MIX(a, b, c);
		k += 12;
		len -= 12;
	}
	c += uint32_t(length);
	switch (len) {	// the low byte of c holds the length
	case 11: c += uint32_t(k[10]) << 24; [[fallthrough]];
	case 10: c += uint32_t(k[9]) << 16; [[fallthrough]];
	case 9: c += uint32_t(k[8]) << 8; [[fallthrough]];
	case 8: b += uint32_t(k[7]) << 24; [[fallthrough]];
	case 7: b += uint32_t(k[6]) << 16; [[fallthrough]];
	case 6: b += uint32_t(k[5]) << 8; [[fallthrough]];
	case 5: b += k[4]; [[fallthrough]];
	case 4: a += uint32_t(k[3]) << 24; [[fallthrough]];
	case 3: a += uint32_t(k[2]) << 16; [[fallthrough]];
	case 2: a += uint32_t(k[1]) << 8; [[fallthrough]];
	case 1: a += k[0]; break;
	default: break;
	}
	LOOKUP2_MIX(a, b, c);
	return c;
}

uint32_t module_hash(const char *name, size_t len)
{
	return lookup2(reinterpret_cast<const uint8_t *>(name), len, 0) & (MODULE_BUCKETS - 1);
}

int module_init_table(module_entry *const *table, size_t n)
{
	module_head = nullptr;
	std::memset(module_buckets, 0, sizeof(module_buckets));
	for (size_t i = 0; i < n; i++) {
		if (!table[i])
			continue;
		table[i]->next = nullptr;
		table[i]->hash_next = nullptr;
	}
	for (size_t i = 0; i < n; i++) {
		if (!table[i])
			continue;
		int r = module_register(table[i]);
		if (r) {
			module_head = nullptr;
			return r;
		}
	}
	for (module_entry *m = module_head; m; m = m->next) {
		m->state = -1;
		m->name_len = uint16_t(std::strlen(m->name));
		uint32_t b = module_hash(m->name, m->name_len);
		m->hash_next = module_buckets[b];
		module_buckets[b] = m;
	}
	for (module_entry *m = module_head; m; m = m->next) {
		MNG_LOG(DBG_INFO, "init module <%s>", m->name);
		if (m->init) {
			int r = m->init(&module_cfg);
			if (r) {
				MNG_LOG(DBG_FATAL, "init module %s failed <%d>", m->name, r);
				module_deinit();
				return MNG_ERR_INIT;
			}
		}
		MNG_LOG(DBG_INFO, "init module <%s> done", m->name);
		m->state = 0;
	}
	return 0;
}

void module_deinit()
{
	module_head = list_reverse(module_head);
	for (module_entry *m = module_head; m; m = m->next)
		if (m->deinit)
			m->deinit(&module_cfg);
	module_head = list_reverse(module_head);
}

module_entry *module_find(const char *name)
{
	if (!name)
		return nullptr;
	size_t len = std::strlen(name);
	for (module_entry *m = module_buckets[module_hash(name, len)]; m; m = m->hash_next)
		if (m->name_len == len && !std::memcmp(m->name, name, len))
			return m;
	return nullptr;
}

module_entry *module_list()
{
	return module_head;
}

namespace {

int module_conf_line(const char *key, const char *value, void *ctx)
{
	auto *cfg = static_cast<module_config *>(ctx);
	unsigned long v = std::strtoul(value, nullptr, 10);
	struct {
		const char *key;
		void *field;
		int width;
	} const keys[] = {
		{"IFIDX", &cfg->ifidx, 8},	{"RDCNT", &cfg->rdcnt, 8},
		{"BSSCNT", &cfg->bsscnt, 8},	{"AGETIME", &cfg->agetime, 8},
		{"MODE", &cfg->mode, 8},	{"WIFI6", &cfg->wifi6, 8},
		{"STACNT", &cfg->stacnt, 16},	{"RDTYPE", &cfg->rdtype, 16},
		{"DBSIZE", &cfg->dbsize, 16},
	};
	for (const auto &k : keys) {
		if (std::strcmp(k.key, key))
			continue;
		if (k.width == 8)
			*static_cast<uint8_t *>(k.field) = uint8_t(v);
		else
			*static_cast<uint16_t *>(k.field) = uint16_t(v);
	}
	return 0;
}

} // namespace

int module_core_read(const char *path, module_config *cfg)
{
	conf_read_kv(path, module_conf_line, cfg);
	MNG_LOG(DBG_INFO, "radio count = %u bss count = %u sta max = %u dbsize = %u rdtype = %u",
		cfg->rdcnt, cfg->bsscnt, cfg->stacnt, cfg->dbsize, cfg->rdtype);
	return 0;
}

int module_core_init(module_config *cfg)
{
	return module_core_read("/etc/ORN.conf", cfg);
}

static int module_core_cmd(cmd_arg *arg)
{
	if (arg->code != CMD_HELP)
		return 0;
	int n = 0;
	for (module_entry *m = module_head; m; m = m->next)
		n += cmd_arg_printf(arg, "%s\t\t%08x\t\t%d\t\t%p\t\t%p\t\t%p\n", m->name, m->id,
				    m->state, reinterpret_cast<void *>(m->init),
				    reinterpret_cast<void *>(m->deinit),
				    reinterpret_cast<void *>(m->cmd));
	arg->out_size = uint32_t(n) + 1;
	return 0;
}

module_entry module_module = {MODULE_ID_MODULE, -1, 0, "module", module_core_init, nullptr,
			      module_core_cmd, nullptr, nullptr};
