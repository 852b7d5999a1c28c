// Module "bss": one 340-byte record per BSS in the database block "bss",
// the mask of BSSes that are up, and the BSSes' set commands.
#ifndef MNG_WIRELESS_BSS_H
#define MNG_WIRELESS_BSS_H

#include <cstddef>
#include <cstdint>

struct module_config;
struct cmd_arg;

constexpr int BSS_ACL_MAX = 32;
constexpr int BSS_TEXT_SIZE = 64;	// 63 characters and NUL

struct bss_rec {
	uint8_t bidx;		// radio * 8 + BSS number
	uint8_t ssidlen;	// including the NUL; 0 = none
	uint8_t keylen;		// including the NUL; 0 = none
	uint8_t amode;		// 0 open, 2 WPA2-PSK, 7 WPA3-SAE, 8 other
	uint8_t hide;
	uint8_t maxsta;
	uint16_t vlan;
	int8_t reject;		// association RSSI threshold, 0 = off
	int8_t kick;		// kick RSSI, 0 = off
	uint8_t isolate;
	uint8_t up;
	uint8_t aclmode;
	uint8_t aclcnt;
	uint8_t bssid[6];
	char ssid[BSS_TEXT_SIZE];
	char key[BSS_TEXT_SIZE];
	uint8_t acl[BSS_ACL_MAX][6];
};
static_assert(sizeof(bss_rec) == 340, "bss record is shared memory");
static_assert(offsetof(bss_rec, bssid) == 14 && offsetof(bss_rec, ssid) == 20 &&
		      offsetof(bss_rec, key) == 84 && offsetof(bss_rec, acl) == 148,
	      "bss record layout");

// Result codes of bss set.
enum : uint32_t {
	BSS_RES_BSSID = 27,
	BSS_RES_POLICY = 28,
	BSS_RES_ACLADD = 29,
	BSS_RES_KICK = 30,
	BSS_RES_REJECT = 31,
	BSS_RES_ISOLATE = 32,
	BSS_RES_SECURITY = 33,
	BSS_RES_SSID = 34,
	BSS_RES_HIDE = 35,
	BSS_RES_MAXSTA = 36,
};

enum : uint8_t { BSS_SEC_OPEN = 0, BSS_SEC_WPA2 = 2, BSS_SEC_WPA3 = 7, BSS_SEC_OTHER = 8 };

uint8_t bss_security_parse(const char *name);
const char *bss_security_name(uint8_t code);

// Up mask: bit i set when the BSS with global index i is up.
uint16_t bss_up_mask();
void bss_up_set(int i);
void bss_up_clear(int i);

// The record of global index gi, or nullptr outside the block.
const bss_rec *bss_get(int gi);
// Radio platform code (low 8 bits of RDTYPE).
int bss_platform();

int bss_init(module_config *cfg);
void bss_deinit(module_config *cfg);
int bss_cmd(cmd_arg *arg);

#endif
