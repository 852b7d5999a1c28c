// Module "radio": one 12-byte record per radio in the database block
// "radio", applied to the driver with set commands.
#ifndef MNG_WIRELESS_RADIO_H
#define MNG_WIRELESS_RADIO_H

#include <cstdint>

struct module_config;
struct cmd_arg;

struct radio_rec {
	uint8_t ridx;
	uint8_t up;
	uint8_t channel;	// 0 = not configured
	uint8_t txpwr;		// 0 = not configured
	uint8_t reserved0;
	uint8_t phymode;	// phymode table index, 255 = none
	uint8_t chanuse;	// reset every second
	uint8_t reserved1;
	uint32_t bitrate;	// reset every second
};
static_assert(sizeof(radio_rec) == 12, "radio record is shared memory");

constexpr int RADIO_PHYMODES = 18;
constexpr uint8_t RADIO_PHYMODE_NONE = 255;

struct radio_phymode {
	const char *name;
	uint8_t bands;	// bit 0 2.4 GHz, bit 1 5 GHz
	uint8_t wmode, htbw, vhtbw;
};
extern const radio_phymode radio_phymodes[RADIO_PHYMODES];

// Band of radio ridx on a platform: ridx, swapped on platform 7.
int radio_band(int platform, int ridx);
// First row with this name on the band, or -1.
int radio_phymode_find(const char *name, int band);
// Name of an index; above 17 "auto".
const char *radio_phymode_name(unsigned idx);
// PowerDropCtrl level of a txpwr.
int radio_power_level(int txpwr);

// The record of radio ridx, or nullptr.
const radio_rec *radio_get(int ridx);

int radio_init(module_config *cfg);
void radio_deinit(module_config *cfg);
int radio_cmd(cmd_arg *arg);

#endif
