// UCI "wireless" through the agent's inventory mapping (radio and VAP
// callbacks into the wl_table): every text stays terminated in its field,
// nothing is written outside the table, and the writer's export of the
// package gives the same table.
#include <cstdint>
#include <cstring>

#include "inventory/wl.h"
#include "package_file.h"

namespace {

struct guarded {
	uint8_t before[32];
	wl_table table;
	uint8_t after[32];
};

bool map(const char *path, guarded &g)
{
	memset(&g, 0, sizeof g);
	int rc = uci_vap_callback_pkg(path, wl_scan_uci_rd_cfg, &g.table, wl_scan_uci_vap_cfg,
				      &g.table);
	for (size_t k = 0; k < sizeof g.before; ++k)
		if (g.before[k] || g.after[k])
			abort();
	for (const wl_radio &r : g.table.radios) {
		if (r.present || r.vap_count || r.vap_mask || r.name[0])
			abort();	// those come from /proc/net/dev, never from UCI
		for (const wl_vap &v : r.vaps)
			if (!memchr(v.ssid, 0, sizeof v.ssid) || !memchr(v.key, 0, sizeof v.key) ||
			    v.ifname[0])
				abort();
	}
	return rc == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	map_twice<guarded>(std::string_view(reinterpret_cast<const char *>(data), size), map);
	return 0;
}
