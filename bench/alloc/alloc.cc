// libornalloc.so: preloaded beside a program, counts its heap calls into the
// shared counter file named by ORN_ALLOC_COUNTERS (layout in ornalloc.h) and
// hands each call on to the real allocator.
//
// Until the file is mapped (early start-up, or no variable set) the counts
// go to a static area; they are added to the file once it is mapped. With
// ORN_ALLOC_ONLY=NAME only a program of that file name maps it, so a
// daemon's own calls are told from those of the commands it starts. While
// the real functions are being looked up, the lookup's own allocations are
// served from a small static arena.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "ornalloc.h"

namespace {

using malloc_fn = void *(*)(size_t);
using calloc_fn = void *(*)(size_t, size_t);
using realloc_fn = void *(*)(void *, size_t);
using reallocarray_fn = void *(*)(void *, size_t, size_t);
using free_fn = void (*)(void *);
using memalign_fn = void *(*)(size_t, size_t);
using posix_memalign_fn = int (*)(void **, size_t, size_t);
using valloc_fn = void *(*)(size_t);

struct real_fns {
	malloc_fn malloc;
	calloc_fn calloc;
	realloc_fn realloc;
	reallocarray_fn reallocarray;
	free_fn free;
	memalign_fn aligned_alloc;
	memalign_fn memalign;
	posix_memalign_fn posix_memalign;
	valloc_fn valloc;
	valloc_fn pvalloc;
};

real_fns real;
std::atomic<int> resolve_state{0};	// 0 not yet, 1 resolving, 2 done

// The arena for allocations made while dlsym runs. Each block has its size
// in front so realloc can copy it out.
alignas(64) unsigned char arena[64 * 1024];
std::atomic<size_t> arena_used{0};

bool in_arena(const void *p)
{
	auto *c = static_cast<const unsigned char *>(p);
	return c >= arena && c < arena + sizeof(arena);
}

void *arena_alloc(size_t n, size_t align = 16)
{
	if (align < 16)
		align = 16;
	size_t need = ((n + 15) & ~size_t(15)) + align;
	size_t off = arena_used.fetch_add(need);
	if (off + need > sizeof(arena))
		return nullptr;
	unsigned char *p = arena + off + align;
	reinterpret_cast<size_t *>(p)[-1] = n;
	return p;
}

size_t arena_size(const void *p)
{
	return reinterpret_cast<const size_t *>(p)[-1];
}

orn_alloc_file early;
std::atomic<orn_alloc_file *> counters{&early};

void count(int kind, size_t bytes)
{
	orn_alloc_file *f = counters.load(std::memory_order_acquire);
	__atomic_fetch_add(&f->kind[kind].calls, 1, __ATOMIC_RELAXED);
	if (bytes)
		__atomic_fetch_add(&f->kind[kind].bytes, bytes, __ATOMIC_RELAXED);
}

// A realloc that took a block (from a null pointer) or gave one back.
void count_realloc(uint64_t orn_alloc_file::*which)
{
	orn_alloc_file *f = counters.load(std::memory_order_acquire);
	__atomic_fetch_add(&(f->*which), 1, __ATOMIC_RELAXED);
}

template <typename T> T lookup(const char *name)
{
	return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

// Returns false while another call is resolving (a nested call from dlsym):
// that caller is served from the arena.
bool resolve()
{
	if (resolve_state.load(std::memory_order_acquire) == 2)
		return true;
	int expect = 0;
	if (!resolve_state.compare_exchange_strong(expect, 1)) {
		if (expect == 1)
			return false;
		return true;
	}
	real.malloc = lookup<malloc_fn>("malloc");
	real.calloc = lookup<calloc_fn>("calloc");
	real.realloc = lookup<realloc_fn>("realloc");
	real.reallocarray = lookup<reallocarray_fn>("reallocarray");
	real.free = lookup<free_fn>("free");
	real.aligned_alloc = lookup<memalign_fn>("aligned_alloc");
	real.memalign = lookup<memalign_fn>("memalign");
	real.posix_memalign = lookup<posix_memalign_fn>("posix_memalign");
	real.valloc = lookup<valloc_fn>("valloc");
	real.pvalloc = lookup<valloc_fn>("pvalloc");
	if (!real.malloc || !real.calloc || !real.realloc || !real.free || !real.posix_memalign) {
		static const char msg[] = "libornalloc: real allocator not found\n";
		ssize_t w = write(2, msg, sizeof(msg) - 1);
		(void)w;
		abort();
	}
	resolve_state.store(2, std::memory_order_release);
	return true;
}

void say(const char *what, const char *path)
{
	char line[512];
	int n = snprintf(line, sizeof(line), "libornalloc: %s %s: %s\n", what, path,
			 strerror(errno));
	if (n > 0) {
		ssize_t w = write(2, line, (size_t)n < sizeof(line) ? (size_t)n : sizeof(line) - 1);
		(void)w;
	}
}

// The file name of this program, from /proc/self/exe.
bool is_program(const char *name)
{
	char exe[512];
	ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
	if (n <= 0)
		return false;
	exe[n] = 0;
	const char *base = strrchr(exe, '/');
	return strcmp(base ? base + 1 : exe, name) == 0;
}

__attribute__((constructor)) void map_counters()
{
	resolve();
	const char *path = getenv(ORN_ALLOC_ENV);
	if (!path || !*path || counters.load() != &early)
		return;
	const char *only = getenv(ORN_ALLOC_ONLY_ENV);
	if (only && *only && !is_program(only))
		return;
	int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	if (fd < 0) {
		say("cannot open", path);
		return;
	}
	struct stat st;
	if (fstat(fd, &st) != 0 || (st.st_size < (off_t)ORN_ALLOC_FILE_SIZE &&
				    ftruncate(fd, ORN_ALLOC_FILE_SIZE) != 0)) {
		say("cannot size", path);
		close(fd);
		return;
	}
	void *m = mmap(nullptr, ORN_ALLOC_FILE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	close(fd);
	if (m == MAP_FAILED) {
		say("cannot map", path);
		return;
	}
	auto *f = static_cast<orn_alloc_file *>(m);
	// A fresh file is all zero; every process writes the same header.
	if (f->magic != ORN_ALLOC_MAGIC) {
		f->version = ORN_ALLOC_VERSION;
		f->nkinds = ORN_ALLOC_NKINDS;
		__atomic_store_n(&f->magic, ORN_ALLOC_MAGIC, __ATOMIC_RELEASE);
	}
	counters.store(f, std::memory_order_release);
	for (int k = 0; k < ORN_ALLOC_NKINDS; k++) {
		uint64_t c = __atomic_exchange_n(&early.kind[k].calls, 0, __ATOMIC_RELAXED);
		uint64_t b = __atomic_exchange_n(&early.kind[k].bytes, 0, __ATOMIC_RELAXED);
		__atomic_fetch_add(&f->kind[k].calls, c, __ATOMIC_RELAXED);
		__atomic_fetch_add(&f->kind[k].bytes, b, __ATOMIC_RELAXED);
	}
	for (auto which : {&orn_alloc_file::realloc_taken, &orn_alloc_file::realloc_freed})
		__atomic_fetch_add(&(f->*which), __atomic_exchange_n(&(early.*which), 0,
								     __ATOMIC_RELAXED),
				   __ATOMIC_RELAXED);
}

void *do_malloc(size_t n)
{
	if (!resolve())
		return arena_alloc(n);
	return real.malloc(n);
}

void do_free(void *p)
{
	if (!p || in_arena(p))
		return;
	real.free(p);
}

void *do_memalign(size_t align, size_t n)
{
	if (!resolve())
		return arena_alloc(n, align);
	void *p = nullptr;
	return real.posix_memalign(&p, align, n) == 0 ? p : nullptr;
}

// operator new: retry through the new-handler, else throw.
void *new_impl(size_t n, size_t align, int kind)
{
	count(kind, n);
	if (n == 0)
		n = 1;
	for (;;) {
		void *p = align ? do_memalign(align, n) : do_malloc(n);
		if (p)
			return p;
		std::new_handler h = std::get_new_handler();
		if (!h)
			throw std::bad_alloc();
		h();
	}
}

void *new_nothrow(size_t n, size_t align, int kind) noexcept
{
	try {
		return new_impl(n, align, kind);
	} catch (...) {
		return nullptr;
	}
}

void delete_impl(void *p, int kind) noexcept
{
	if (!p)
		return;
	count(kind, 0);
	do_free(p);
}

} // namespace

extern "C" {

void *malloc(size_t n)
{
	count(ORN_ALLOC_MALLOC, n);
	return do_malloc(n);
}

void *calloc(size_t n, size_t size)
{
	size_t bytes;
	bool overflow = __builtin_mul_overflow(n, size, &bytes);
	count(ORN_ALLOC_CALLOC, overflow ? 0 : bytes);
	if (!resolve())
		return overflow ? nullptr : arena_alloc(bytes);	// the arena starts zeroed
	return real.calloc(n, size);
}

void *realloc(void *p, size_t n)
{
	count(ORN_ALLOC_REALLOC, n);
	if (!p)
		count_realloc(&orn_alloc_file::realloc_taken);
	if (p && in_arena(p)) {
		void *q = do_malloc(n);
		if (q) {
			size_t old = arena_size(p);
			memcpy(q, p, old < n ? old : n);
		}
		return q;
	}
	if (!resolve())
		return arena_alloc(n);
	void *q = real.realloc(p, n);
	// glibc frees the block on a size of 0 and returns null
	if (p && n == 0 && !q)
		count_realloc(&orn_alloc_file::realloc_freed);
	return q;
}

void *reallocarray(void *p, size_t n, size_t size)
{
	if (size && n > (size_t)-1 / size) {
		count(ORN_ALLOC_REALLOC, 0);
		errno = ENOMEM;
		return nullptr;
	}
	return realloc(p, n * size);
}

void free(void *p)
{
	if (!p)
		return;
	count(ORN_ALLOC_FREE, 0);
	do_free(p);
}

void *aligned_alloc(size_t align, size_t n)
{
	count(ORN_ALLOC_MEMALIGN, n);
	if (!resolve())
		return arena_alloc(n, align);
	return real.aligned_alloc ? real.aligned_alloc(align, n) : do_memalign(align, n);
}

void *memalign(size_t align, size_t n)
{
	count(ORN_ALLOC_MEMALIGN, n);
	if (!resolve())
		return arena_alloc(n, align);
	return real.memalign ? real.memalign(align, n) : do_memalign(align, n);
}

int posix_memalign(void **out, size_t align, size_t n)
{
	count(ORN_ALLOC_MEMALIGN, n);
	if (!resolve()) {
		*out = arena_alloc(n, align);
		return *out ? 0 : ENOMEM;
	}
	return real.posix_memalign(out, align, n);
}

void *valloc(size_t n)
{
	count(ORN_ALLOC_MEMALIGN, n);
	if (!resolve())
		return arena_alloc(n, 4096);
	return real.valloc ? real.valloc(n) : do_memalign((size_t)sysconf(_SC_PAGESIZE), n);
}

void *pvalloc(size_t n)
{
	count(ORN_ALLOC_MEMALIGN, n);
	if (!resolve())
		return arena_alloc(n, 4096);
	size_t page = (size_t)sysconf(_SC_PAGESIZE);
	return real.pvalloc ? real.pvalloc(n) : do_memalign(page, (n + page - 1) / page * page);
}

} // extern "C"

// Every overload of the C++ allocation functions.
void *operator new(size_t n) { return new_impl(n, 0, ORN_ALLOC_NEW); }
void *operator new[](size_t n) { return new_impl(n, 0, ORN_ALLOC_NEW_ARRAY); }
void *operator new(size_t n, const std::nothrow_t &) noexcept
{
	return new_nothrow(n, 0, ORN_ALLOC_NEW);
}
void *operator new[](size_t n, const std::nothrow_t &) noexcept
{
	return new_nothrow(n, 0, ORN_ALLOC_NEW_ARRAY);
}
void *operator new(size_t n, std::align_val_t a)
{
	return new_impl(n, (size_t)a, ORN_ALLOC_NEW);
}
void *operator new[](size_t n, std::align_val_t a)
{
	return new_impl(n, (size_t)a, ORN_ALLOC_NEW_ARRAY);
}
void *operator new(size_t n, std::align_val_t a, const std::nothrow_t &) noexcept
{
	return new_nothrow(n, (size_t)a, ORN_ALLOC_NEW);
}
void *operator new[](size_t n, std::align_val_t a, const std::nothrow_t &) noexcept
{
	return new_nothrow(n, (size_t)a, ORN_ALLOC_NEW_ARRAY);
}

void operator delete(void *p) noexcept { delete_impl(p, ORN_ALLOC_DELETE); }
void operator delete[](void *p) noexcept { delete_impl(p, ORN_ALLOC_DELETE_ARRAY); }
void operator delete(void *p, size_t) noexcept { delete_impl(p, ORN_ALLOC_DELETE); }
void operator delete[](void *p, size_t) noexcept { delete_impl(p, ORN_ALLOC_DELETE_ARRAY); }
void operator delete(void *p, const std::nothrow_t &) noexcept
{
	delete_impl(p, ORN_ALLOC_DELETE);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
	delete_impl(p, ORN_ALLOC_DELETE_ARRAY);
}
void operator delete(void *p, std::align_val_t) noexcept { delete_impl(p, ORN_ALLOC_DELETE); }
void operator delete[](void *p, std::align_val_t) noexcept
{
	delete_impl(p, ORN_ALLOC_DELETE_ARRAY);
}
void operator delete(void *p, size_t, std::align_val_t) noexcept
{
	delete_impl(p, ORN_ALLOC_DELETE);
}
void operator delete[](void *p, size_t, std::align_val_t) noexcept
{
	delete_impl(p, ORN_ALLOC_DELETE_ARRAY);
}
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept
{
	delete_impl(p, ORN_ALLOC_DELETE);
}
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept
{
	delete_impl(p, ORN_ALLOC_DELETE_ARRAY);
}
