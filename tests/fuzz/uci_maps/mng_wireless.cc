// UCI "wireless" through ornmng's start-up import: the radio and BSS
// modules' own initialisation fills their database blocks from the package.
// Every text stays terminated with its stored length, indexes stay in
// their tables, and the writer's export of the package gives the same
// blocks. The platform code comes from the input's first byte.
#include <sys/shm.h>

#include <cstdint>
#include <cstring>

#include "bss.h"
#include "database.h"
#include "debug.h"
#include "import.h"
#include "module.h"
#include "package_file.h"
#include "proc.h"
#include "radio.h"

namespace {

constexpr int radios = 2, bsses = 8;

struct blocks {
	radio_rec radio[radios];
	bss_rec bss[radios * bsses];
};

uint16_t platform;

bool start(const char *path, blocks &out)
{
	module_config cfg {};
	cfg.rdcnt = radios;
	cfg.bsscnt = bsses;
	cfg.rdtype = platform;
	wireless_import_path(path);
	if (database_init(&cfg) != 0)
		abort();
	int radio_rc = radio_init(&cfg);
	int bss_rc = bss_init(&cfg);
	// The blocks follow each other from the segment's start, in init order.
	void *seg = shmat(database_shm_id(), nullptr, SHM_RDONLY);
	if (seg == reinterpret_cast<void *>(-1))
		abort();
	memcpy(&out, seg, sizeof out);
	shmdt(seg);
	bss_deinit(&cfg);
	radio_deinit(&cfg);
	database_deinit(&cfg);

	// Both modules read the same file: they load it or fail together.
	if ((radio_rc == 0) != (bss_rc == 0))
		abort();
	for (const radio_rec &r : out.radio)
		if (r.ridx >= radios || r.up > 1)
			abort();
	for (const bss_rec &x : out.bss) {
		const char *nul = static_cast<const char *>(memchr(x.ssid, 0, sizeof x.ssid));
		const char *knul = static_cast<const char *>(memchr(x.key, 0, sizeof x.key));
		if (!nul || !knul || x.bidx >= radios * bsses)
			abort();
		if (x.ssidlen && x.ssidlen != nul - x.ssid + 1)
			abort();
		if (x.keylen && x.keylen != knul - x.key + 1)
			abort();
	}
	return radio_rc == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool ready = [] {
		debug_mask = 0;
		return proc_init() == 0;
	}();
	if (!ready || size == 0)
		return 0;
	static const uint16_t platforms[] = {1, 6, 7};
	platform = platforms[data[0] % 3];
	map_twice<blocks>(std::string_view(reinterpret_cast<const char *>(data), size), start);
	return 0;
}
