// System identity: product type, firmware version, radio count and board
// numbers of the device, read once from the firmware's files, and the MACs
// of the interfaces that identify the access point.
#pragma once

#include <cstddef>
#include <cstdint>

struct ipc_ctx;

struct sys_info {
	uint16_t ver;       // major * 256 + minor
	uint16_t sp;        // release * 256 + patch
	uint32_t date;      // year * 10000 + month * 100 + day
	uint32_t maxrdcnt;  // radios; 1 unless /etc/KIV.conf says otherwise
	char prd[16];       // product type
	char sn[13];        // serial number, 12 characters or empty
	char rn[19];        // second board number, 17 or 18 characters or empty
};

// Every module that reads the identity takes it with sys_load in its own
// init and gives it back with sys_unload. The first sys_load clears the
// record and reads /etc/kiv_release, /tmp/kivboard, /etc/KIV.conf and
// /tmp/usrinfo (null when the release file is missing, malformed or names
// no product type: nothing is held then); later ones return the record
// already read. The last sys_unload clears it.
sys_info *sys_load();
void sys_unload();
sys_info *sys_get();

constexpr int SYS_IF_IDENTITY = 0;
constexpr int SYS_IF_LAN = 1;

// Hardware address of the product's LAN interface (which 1) or identity
// interface (any other value). 0; 3 for a null mac or len < 6; 12 when the
// shared ioctl socket cannot be opened; 19 when the query fails.
int sys_get_ifmac(uint8_t *mac, size_t len, int which);
// Interface name the product table gives for `which`.
const char *sys_ifname(int which);

// "V%u.%u_R%uP%u_%04u%02u%02u" into dst (at most 32 bytes with the NUL).
void sys_version_str(char *dst, uint32_t date, uint16_t ver, uint16_t sp);
void sys_dump(ipc_ctx *ctx);
