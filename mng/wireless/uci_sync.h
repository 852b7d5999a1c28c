// Keeps UCI "wireless" in step with what the radio and bss modules applied
// to the driver: after a change, the changed settings that have an option
// there are written into the package, which is committed atomically.
#ifndef MNG_WIRELESS_UCI_SYNC_H
#define MNG_WIRELESS_UCI_SYNC_H

#include <cstdint>

struct bss_rec;
struct cmd_arg;
struct radio_rec;
namespace uci {
class package;
struct error;
}

// Settings of a BSS (wifi-iface) and of a radio (wifi-device), as a mask.
constexpr uint32_t WL_UCI_SSID = 1u << 0;	// ssid
constexpr uint32_t WL_UCI_SECURITY = 1u << 1;	// encryption, key
constexpr uint32_t WL_UCI_HIDE = 1u << 2;	// hidden
constexpr uint32_t WL_UCI_ISOLATE = 1u << 3;	// isolate
constexpr uint32_t WL_UCI_MAXSTA = 1u << 4;	// maxsta
constexpr uint32_t WL_UCI_VLAN = 1u << 5;	// network
constexpr uint32_t WL_UCI_KICK = 1u << 6;	// kickrssi
constexpr uint32_t WL_UCI_REJECT = 1u << 7;	// rejectrssi
constexpr uint32_t WL_UCI_UP = 1u << 8;		// disabled (BSS and radio)
constexpr uint32_t WL_UCI_CHANNEL = 1u << 9;	// channel
constexpr uint32_t WL_UCI_TXPOWER = 1u << 10;	// txpower
constexpr uint32_t WL_UCI_PHYMODE = 1u << 11;	// hwmode, htmode
constexpr uint32_t WL_UCI_BSS_ALL = (1u << 9) - 1;

// Writes the given settings of BSS gi (radio gi / 8, number gi % 8) into
// its wifi-iface section, adding a section for a BSS that is up and has
// none. True when the package changed.
bool wl_uci_apply_bss(uci::package &p, int platform, int gi, const bss_rec &r,
		      uint32_t fields);
// The same for a radio's wifi-device section (none found: nothing).
bool wl_uci_apply_radio(uci::package &p, int platform, int ridx, const radio_rec &r,
			uint32_t fields);

// Marks settings as changed and writes every marked one of every record
// (the modules' records as they are now). 0 when the package was written
// or nothing needed it (no package on this device: nothing is kept);
// -1 when it could not be, with err saying why; the marks then stay and
// the next write tries again.
void wl_uci_mark_bss(int gi, uint32_t fields);
void wl_uci_mark_radio(int ridx, uint32_t fields);
int wl_uci_write(uci::error &err);
// wl_uci_write with a failure logged and, with a request, told in its
// output. 0 or -1 as wl_uci_write.
int wl_uci_sync(cmd_arg *arg);
bool wl_uci_pending_bss();
bool wl_uci_pending_radio();
void wl_uci_reset();

#endif
