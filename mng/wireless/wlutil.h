// Small helpers shared by the wireless modules.
#ifndef MNG_WIRELESS_WLUTIL_H
#define MNG_WIRELESS_WLUTIL_H

#include <cstdio>

constexpr long WL_ABSENT = -1000000;

inline void wl_ifname(char *buf, size_t size, unsigned radio, unsigned bss)
{
	std::snprintf(buf, size, "mtk%u%u", radio & 0xff, bss & 0xff);
}

#endif
