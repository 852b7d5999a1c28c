// The files ornmng reads, each through the production line reader and the
// parser of its module; the target's name picks the file: /etc/ORN.conf
// (module "module"), /etc/kiv_release and /tmp/kivboard (sys at start),
// /proc/meminfo (sys show). The input is the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "debug.h"
#include "module.h"
#include "sys.h"

#ifndef ORN_FUZZ_FILE
#error "ORN_FUZZ_FILE names the file (tests/fuzz/mng/CMakeLists.txt)"
#endif

namespace {

// Every text field ends inside its bytes.
void check_texts(const sys_info &s)
{
	if (!std::memchr(s.product, 0, sizeof(s.product)) || !std::memchr(s.SN, 0, sizeof(s.SN)) ||
	    !std::memchr(s.RN, 0, sizeof(s.RN)) || !std::memchr(s.sacdm, 0, sizeof(s.sacdm)))
		__builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static int fd = -1;
	static char path[64];
	if (fd < 0) {
		debug_mask = 0;
		fd = memfd_create("conf", 0);
		std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
	}
	if (ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != ssize_t(size)))
		__builtin_trap();
	const char *file = ORN_FUZZ_FILE;
	if (!std::strcmp(file, "orn_conf")) {
		module_config cfg {};
		if (module_core_read(path, &cfg) != 0)
			__builtin_trap();
	} else if (!std::strcmp(file, "meminfo")) {
		sys_mem m;
		if (sys_read_meminfo(path, &m) != 0)
			__builtin_trap();
	} else {
		sys_info s;
		std::memset(&s, 0, sizeof(s));
		int r = !std::strcmp(file, "kiv_release") ? sys_read_release(path, &s)
							 : sys_read_board(path, &s);
		if (r != 0)
			__builtin_trap();
		check_texts(s);
	}
	return 0;
}
