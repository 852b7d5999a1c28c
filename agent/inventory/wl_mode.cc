// The agent's authentication-mode and PHY-mode codes: names for diagnostic
// lines and the mappings from what the driver answers.
#include "inventory/wl.h"
#include "runtime/config.h"

namespace {

constexpr const char *authmode_names[] = {
	"OPEN", "WPA_PSK", "WPA2_PSK", "WPA_MIXED", "WEP", "8021X", "WAPI", "UNKNOWN",
};

constexpr const char *phymode_names[WL_PHYMODE_MAX + 1] = {
	"AUTO",
	"11A", "11B", "11G", "11NG_HT20", "11NG_HT40", "11NA_HT20", "11NA_HT40",
	"11AC_VHT20", "11AC_VHT40", "11AC_VHT80", "11AC_VHT160",
	"11AXG_HE20", "11AXG_HE40", "11AXA_HE20", "11AXA_HE40", "11AXA_HE80", "11AXA_HE160",
};

// Driver authentication numbers 0..9; anything above is unknown.
constexpr uint8_t driver_auth[10] = {
	WL_AUTH_OPEN, WL_AUTH_WEP, WL_AUTH_UNKNOWN, WL_AUTH_8021X, WL_AUTH_WPA_PSK,
	WL_AUTH_UNKNOWN, WL_AUTH_8021X, WL_AUTH_WPA2_PSK, WL_AUTH_8021X, WL_AUTH_WPA2_PSK,
};

// First matching mask bit decides; columns are width codes 0, 1, 2 (any
// other width reads as 0). Bit 0 is tested before bits 2 and 1.
struct phy_row {
	uint8_t bit;
	uint8_t code[3];
};
constexpr phy_row phy_rows[] = {
	{7, {14, 15, 16}}, {6, {12, 13, 12}}, {5, {8, 9, 10}}, {4, {6, 7, 6}},
	{3, {4, 5, 4}},    {0, {1, 1, 1}},    {2, {3, 3, 3}},  {1, {2, 2, 2}},
};

}  // namespace

const char *wl_authmode_name(unsigned code)
{
	return authmode_names[code < WL_AUTH_UNKNOWN ? code : unsigned(WL_AUTH_UNKNOWN)];
}

const char *wl_phymode_name(unsigned code)
{
	return code <= WL_PHYMODE_MAX ? phymode_names[code] : "UNKNOWN";
}

uint8_t wl_authmode_from_driver(uint32_t d)
{
	return d < 10 ? driver_auth[d] : uint8_t(WL_AUTH_UNKNOWN);
}

uint8_t wl_phymode_from_mask(uint8_t mask, uint8_t width)
{
	unsigned col = width <= 2 ? width : 0;
	for (const phy_row &row : phy_rows)
		if (mask & (1u << row.bit))
			return row.code[col];
	return 0;
}

bool wl_authmode_sends_key(uint8_t code)
{
	return code >= WL_AUTH_WPA_PSK && code <= WL_AUTH_WEP;
}

const char *wl_key_mask(const char *key)
{
	return apd_secret_shown(key);
}
