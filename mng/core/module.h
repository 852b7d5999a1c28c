// Module registry of ornmng: one static entry per module, sorted by id,
// initialised in ascending and deinitialised in descending id order.
#ifndef MNG_CORE_MODULE_H
#define MNG_CORE_MODULE_H

#include <cstddef>
#include <cstdint>

struct cmd_arg;

// Device settings from /etc/ORN.conf, handed to every init and deinit.
struct module_config {
	uint8_t ifidx;		// IFIDX: 0 = eth0 uplink, non-zero = eth1
	uint8_t rdcnt;		// RDCNT: number of radios
	uint8_t bsscnt;		// BSSCNT: BSSes per radio
	uint8_t agetime;	// AGETIME: stored only
	uint8_t mode;		// MODE: stored only
	uint8_t wifi6;		// WIFI6: large station buffer
	uint16_t stacnt;	// STACNT: station maximum, 0 = 128
	uint16_t rdtype;	// RDTYPE: 4 = MediaTek platform
	uint16_t dbsize;	// DBSIZE: database bytes, 0 = 16384
};

struct module_entry {
	uint32_t id;		// high 16 bits group, low 16 bits order in group
	int16_t state;		// -1 until init succeeded, then 0
	uint16_t name_len;	// filled at registration
	const char *name;
	int (*init)(module_config *);	// 0 = success
	void (*deinit)(module_config *);	// must be harmless when init did not run
	int (*cmd)(cmd_arg *);		// 0 = success; ignore unknown codes
	module_entry *next;		// id-sorted list, filled at registration
	module_entry *hash_next;	// name-hash bucket, filled at registration
};

// Results of the modules' init, logged as "init module %s failed <%d>",
// and of the helpers they call; -1 stays a bad argument.
enum : int {
	MNG_ERR_INIT = -5,	// module_init: a module's init failed
	MNG_ERR_SETUP = -6,	// a bad table entry, a loop slot, a file the start needs,
				// the driver's socket
	MNG_ERR_SYSTEM = -7,	// a socket, device, semaphore, timer or interface request
	MNG_ERR_NOMEM = -11,	// a block cannot be allocated or filled
	MNG_ERR_MAP = -13,	// the database segment cannot be attached
};

// Module ids (group << 16 | order).
enum : uint32_t {
	MODULE_ID_MODULE = 0x100000,
	MODULE_ID_PROC = 0x200000,
	MODULE_ID_DATABASE = 0x300000,
	MODULE_ID_DRIVER = 0x400000,
	MODULE_ID_RADIO = 0x400001,
	MODULE_ID_BSS = 0x400002,
	MODULE_ID_FLOW_DRIVER = 0x500000,
	MODULE_ID_FLOWLIMIT = 0x500001,
	MODULE_ID_SDWAN = 0x500002,
	MODULE_ID_PORTMAP = 0x500003,
	MODULE_ID_TUPLE = 0x500004,
	MODULE_ID_BRIDGE = 0x600000,
	MODULE_ID_FLOWSDWAN = 0x600001,
	MODULE_ID_STA = 0x600002,
	MODULE_ID_SYS = 0x700000,
	MODULE_ID_USRCFG = 0x800000,
	MODULE_ID_CLISRV = 0x900000,
};

// A module defines its entry as a non-const global, e.g.
//   module_entry bss_module = {MODULE_ID_BSS, -1, 0, "bss", bss_init,
//                              bss_deinit, bss_cmd, nullptr, nullptr};
// and is listed in module_table.cc.
extern module_entry *const module_table[];
extern const size_t module_table_len;

// The settings record read by module "module" at its init.
extern module_config module_cfg;

// Registers and initialises the modules of module_table.
// 0, MNG_ERR_INIT (an init failed; all were deinitialised), MNG_ERR_SETUP
// (bad table entry).
int module_init();
// Same over another table (tests).
int module_init_table(module_entry *const *table, size_t n);
// Calls every deinit in descending id order.
void module_deinit();
// The entry with exactly this name, or nullptr.
module_entry *module_find(const char *name);
// The id-sorted list (head), for walks in id order.
module_entry *module_list();

// Bucket of a name: lookup2(name, len, 0) & 7.
uint32_t module_hash(const char *name, size_t len);
// Bob Jenkins' 1996 lookup2 hash.
uint32_t lookup2(const uint8_t *key, size_t length, uint32_t initval);

// init of module "module": fills cfg from path (normally /etc/ORN.conf).
int module_core_read(const char *path, module_config *cfg);
int module_core_init(module_config *cfg);

#endif
