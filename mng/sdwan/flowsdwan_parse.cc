// Interface slots and the list texts of module "flowsdwan".
#include "flowsdwan_parse.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "mac_text.h"

namespace {

bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}

} // namespace

int flow_sdwan_slot(const char *name, uint8_t desc[4])
{
	size_t n = std::strlen(name);
	bool mtk = !std::strncmp(name, "mtk", 3), ath = !std::strncmp(name, "ath", 3);
	if ((mtk || ath) && n == 5 && is_digit(name[3]) && is_digit(name[4])) {
		int x = name[3] - '0', y = name[4] - '0';
		if (x > 1 || y > 7)
			return -1;
		desc[0] = uint8_t(x);
		desc[1] = uint8_t(y);
		desc[2] = mtk ? 1 : 2;
		desc[3] = 0;
		return 8 * x + y;
	}
	if (std::strncmp(name, "eth", 3) || n < 4 || !is_digit(name[3]))
		return -1;
	int x = name[3] - '0', y = 0;
	if (n == 6 && name[4] == '.' && is_digit(name[5]))
		y = name[5] - '0';
	else if (n != 4)
		return -1;
	if (x + y > 1 || (x == 0 && y == 1))
		return -1;
	desc[0] = 2;
	desc[1] = uint8_t(x);
	desc[2] = 3;
	desc[3] = uint8_t(y);
	return 16 + x + y;
}

bool flow_sdwan_desc_name(const uint8_t desc[4], char name[32])
{
	switch (desc[2]) {
	case 1:
		std::snprintf(name, 32, "mtk%d%d", desc[0], desc[1]);
		return true;
	case 2:
		std::snprintf(name, 32, "ath%d%d", desc[0], desc[1]);
		return true;
	case 3:
		if (desc[3])
			std::snprintf(name, 32, "eth%u.%u", desc[1], desc[3]);
		else
			std::snprintf(name, 32, "eth%u", desc[1]);
		return true;
	default:
		name[0] = '\0';
		return false;
	}
}

int flow_sdwan_parse_ifs(const char *text, char names[FLOW_SDWAN_NAMES][32])
{
	std::memset(names, 0, sizeof(char[32]) * FLOW_SDWAN_NAMES);
	int count = 0;
	const char *p = text;
	while (p && *p && count < FLOW_SDWAN_NAMES) {
		const char *comma = std::strchr(p, ',');
		size_t len = comma ? size_t(comma - p) : std::strlen(p);
		size_t take = len < FLOW_SDWAN_NAME_MAX ? len : FLOW_SDWAN_NAME_MAX;
		std::memcpy(names[count], p, take);
		names[count][take] = '\0';
		count++;
		p = comma ? comma + 1 : nullptr;
	}
	return count;
}

int flow_sdwan_parse_macs(const char *text, uint8_t macs[FLOW_SDWAN_STAS][6], bool *cut)
{
	*cut = false;
	int count = 0;
	const char *p = text;
	while (*p) {
		const char *comma = std::strchr(p, ',');
		std::string_view entry(p, comma ? size_t(comma - p) : std::strlen(p));
		uint8_t mac[6];
		if (mac_read(entry, mac_mode::strict, mac).status != mac_status::ok)
			break;
		if (count == FLOW_SDWAN_STAS) {
			*cut = true;
			break;
		}
		std::memcpy(macs[count++], mac, 6);
		if (!comma)
			break;
		p = comma + 1;
	}
	return count;
}
