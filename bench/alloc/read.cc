// orn-alloc-read: prints the counters of a libornalloc counter file, one
// line per figure; --reset sets them to zero.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ornalloc.h"

namespace {

constexpr bool allocating[ORN_ALLOC_NKINDS] = {true, true, true, false, true,
					       true, true, false, false};

int usage()
{
	std::fprintf(stderr, "usage: orn-alloc-read [--reset] FILE\n");
	return 2;
}

} // namespace

int main(int argc, char **argv)
{
	bool reset = false;
	const char *path = nullptr;
	for (int i = 1; i < argc; i++) {
		if (!std::strcmp(argv[i], "--reset"))
			reset = true;
		else if (argv[i][0] == '-' || path)
			return usage();
		else
			path = argv[i];
	}
	if (!path)
		return usage();

	int fd = open(path, reset ? O_RDWR : O_RDONLY);
	if (fd < 0) {
		std::perror(path);
		return 1;
	}
	struct stat st;
	if (fstat(fd, &st) != 0 || st.st_size < (off_t)ORN_ALLOC_FILE_SIZE) {
		std::fprintf(stderr, "%s: not a counter file (too short)\n", path);
		close(fd);
		return 1;
	}
	void *m = mmap(nullptr, ORN_ALLOC_FILE_SIZE, reset ? PROT_READ | PROT_WRITE : PROT_READ,
		       MAP_SHARED, fd, 0);
	close(fd);
	if (m == MAP_FAILED) {
		std::perror(path);
		return 1;
	}
	auto *f = static_cast<orn_alloc_file *>(m);
	if (f->magic != ORN_ALLOC_MAGIC || f->version != ORN_ALLOC_VERSION ||
	    f->nkinds != ORN_ALLOC_NKINDS) {
		std::fprintf(stderr, "%s: not a counter file of version %u\n", path,
			     ORN_ALLOC_VERSION);
		return 1;
	}
	if (reset) {
		for (auto &k : f->kind) {
			__atomic_store_n(&k.calls, 0, __ATOMIC_RELAXED);
			__atomic_store_n(&k.bytes, 0, __ATOMIC_RELAXED);
		}
		__atomic_store_n(&f->realloc_taken, 0, __ATOMIC_RELAXED);
		__atomic_store_n(&f->realloc_freed, 0, __ATOMIC_RELAXED);
		return 0;
	}

	static const char *const names[] = ORN_ALLOC_KIND_NAMES;
	unsigned long long allocs = 0, releases = 0, bytes = 0;
	for (int k = 0; k < ORN_ALLOC_NKINDS; k++) {
		unsigned long long c = __atomic_load_n(&f->kind[k].calls, __ATOMIC_RELAXED);
		unsigned long long b = __atomic_load_n(&f->kind[k].bytes, __ATOMIC_RELAXED);
		std::printf("%s: %llu calls\n", names[k], c);
		if (allocating[k]) {
			std::printf("%s_bytes: %llu bytes\n", names[k], b);
			allocs += c;
			bytes += b;
		} else {
			releases += c;
		}
	}
	std::printf("allocations: %llu calls\n", allocs);
	std::printf("allocated_bytes: %llu bytes\n", bytes);
	std::printf("releases: %llu calls\n", releases);
	return 0;
}
