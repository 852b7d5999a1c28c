// UCI "wireless" through ornmng's start-up import: the radio and BSS
// modules' own initialisation fills their database blocks from the package.
// Every text stays terminated with its stored length, indexes stay in
// their tables, and the writer's export of the package gives the same
// blocks. The platform code comes from the input's first byte.
#include <sys/shm.h>

#include <cstdint>
#include <cstring>
#include <vector>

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
constexpr size_t radio_bytes = sizeof(radio_rec) * radios;
constexpr size_t bss_bytes = sizeof(bss_rec) * radios * bsses;

struct result {
	int radio_rc, bss_rc;
	std::vector<uint8_t> blocks;	// radio block, then BSS block
};

result start(const char *path, uint16_t platform)
{
	module_config cfg {};
	cfg.rdcnt = radios;
	cfg.bsscnt = bsses;
	cfg.rdtype = platform;
	wireless_import_path(path);
	if (database_init(&cfg) != 0)
		abort();
	result r;
	r.radio_rc = radio_init(&cfg);
	r.bss_rc = bss_init(&cfg);
	// The blocks follow each other from the segment's start, in init order.
	void *seg = shmat(database_shm_id(), nullptr, SHM_RDONLY);
	if (seg == reinterpret_cast<void *>(-1))
		abort();
	const uint8_t *b = static_cast<const uint8_t *>(seg);
	r.blocks.assign(b, b + radio_bytes + bss_bytes);
	shmdt(seg);
	bss_deinit(&cfg);
	radio_deinit(&cfg);
	database_deinit(&cfg);

	const auto *rr = reinterpret_cast<const radio_rec *>(r.blocks.data());
	for (int i = 0; i < radios; i++)
		if (rr[i].ridx >= radios || rr[i].up > 1)
			abort();
	const auto *br = reinterpret_cast<const bss_rec *>(r.blocks.data() + radio_bytes);
	for (int i = 0; i < radios * bsses; i++) {
		const bss_rec &x = br[i];
		const char *nul = static_cast<const char *>(memchr(x.ssid, 0, sizeof x.ssid));
		const char *knul = static_cast<const char *>(memchr(x.key, 0, sizeof x.key));
		if (!nul || !knul || x.bidx >= radios * bsses)
			abort();
		if (x.ssidlen && x.ssidlen != nul - x.ssid + 1)
			abort();
		if (x.keylen && x.keylen != knul - x.key + 1)
			abort();
	}
	return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static package_file file;
	static bool once = [] {
		debug_mask = 0;
		return proc_init() == 0;
	}();
	if (!once || size == 0)
		return 0;
	static const uint16_t platforms[] = {1, 6, 7};
	uint16_t platform = platforms[data[0] % 3];
	std::string_view text(reinterpret_cast<const char *>(data), size);
	result a = start(file.put(text), platform);
	std::string out;
	if (!exported(text, out)) {
		if (a.radio_rc == 0 || a.bss_rc == 0)
			abort();	// the daemon started on a package the reader refuses
		return 0;
	}
	result b = start(file.put(out), platform);
	if (a.radio_rc || a.bss_rc || b.radio_rc || b.bss_rc || a.blocks != b.blocks)
		abort();
	return 0;
}
