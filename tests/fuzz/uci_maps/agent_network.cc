// UCI "network" through the agent's SD-WAN load (netif, route and access
// list passes into sdwan_info): every text stays terminated in its field,
// and the writer's export of the package gives the same record.
#include <cstdint>
#include <cstring>

#include "inventory/sdwan_info.h"
#include "package_file.h"

namespace {

bool load(const char *path, sdwan_info &copy)
{
	const sdwan_info *info = apd_sdwaninfo_load_pkg(path);
	memset(&copy, 0, sizeof copy);
	if (!info)
		return false;
	memcpy(&copy, info, sizeof copy);
	for (const sdwan_netif_cfg &n : info->netifs) {
		if (!memchr(n.wandev, 0, sizeof n.wandev) ||
		    !memchr(n.serverdomain, 0, sizeof n.serverdomain) ||
		    !memchr(n.username, 0, sizeof n.username) ||
		    !memchr(n.password, 0, sizeof n.password))
			abort();
		for (const auto &s : n.srcif)
			if (!memchr(s, 0, sizeof s))
				abort();
	}
	return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	map_twice<sdwan_info>(std::string_view(reinterpret_cast<const char *>(data), size), load);
	return 0;
}
