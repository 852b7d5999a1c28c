// The wireless and flow driver requests the modules make, answered without
// a driver: nothing in the import reaches the driver but the BSSID query.
#include <cstring>

#include "driver.h"
#include "sta_flow.h"

int wl_set(const char *, const char *) { return 0; }
int wl_setf(const char *, const char *, ...) { return 0; }
int wl_stainfo(const char *, void *, uint16_t) { return -1; }
int wl_kick(const char *, const uint8_t *) { return 0; }
int wl_bssid(const char *ifname, uint8_t *mac)
{
	// A BSSID made from the name, so a mixed-up index shows.
	std::memset(mac, 0, 6);
	std::strncpy(reinterpret_cast<char *>(mac), ifname, 6);
	return 0;
}
int wl_if_up(const char *) { return 1; }
void wl_if_down(const char *) {}
bool sta_flow_open() { return false; }
void sta_flow_close() {}
int sta_flow_get(kestflow_client *) { return -1; }
int sta_flow_list(void *, uint32_t) { return -1; }
