// Module "sys": the device's system information in the shared block
// "sysinfo" (fixed layout, host order, read by other processes).
#ifndef MNG_CORE_SYS_H
#define MNG_CORE_SYS_H

#include <cstddef>
#include <cstdint>

struct sys_info {
	uint8_t mac[6];
	uint8_t rdnum;
	uint8_t cloudsw;
	uint8_t soft_major;
	uint8_t soft_minor;
	uint8_t soft_release;
	uint8_t soft_patch;
	uint16_t soft_year;
	uint8_t soft_month;
	uint8_t soft_day;
	uint32_t wanip;		// IPv4 addresses in host order
	uint32_t gateway;
	uint32_t netmask;
	uint32_t sacip;		// 0 while a domain is set
	uint32_t dns;
	char sacdm[32];		// empty while an address is set
	char product[16];
	char SN[13];
	char RN[19];
	uint16_t wanvlan;
	uint16_t lanvlan;
	uint16_t sacmiss;	// controller fields: written by another process
	uint16_t sacmisscnt;
	uint8_t sacstate;	// 1 DISCOVERY, 2 JOIN, 3 RUN
	uint8_t autofind;
	uint8_t speedup;
	uint8_t apmode;
	uint16_t memtotal;	// MiB
	uint16_t memfree;
	uint32_t cfgmagic;
	uint32_t cfgcloud;
};

static_assert(sizeof(sys_info) == 140);
static_assert(offsetof(sys_info, wanip) == 16);
static_assert(offsetof(sys_info, sacdm) == 36);
static_assert(offsetof(sys_info, product) == 68);
static_assert(offsetof(sys_info, SN) == 84);
static_assert(offsetof(sys_info, RN) == 97);
static_assert(offsetof(sys_info, wanvlan) == 116);
static_assert(offsetof(sys_info, sacstate) == 124);
static_assert(offsetof(sys_info, memtotal) == 128);
static_assert(offsetof(sys_info, cfgmagic) == 132);

// The files sys reads, each with the line reader (0 when the file was
// opened, -1 otherwise). Release "KEY=value" lines: version, date and
// product; board "KEY:value" lines: SN and RN; meminfo "Key: N kB" lines:
// MemTotal and MemFree in kB (-1 until read).
struct sys_mem {
	int total = -1;
	int free = -1;
};
int sys_read_release(const char *path, sys_info *s);
int sys_read_board(const char *path, sys_info *s);
int sys_read_meminfo(const char *path, sys_mem *m);

#endif
