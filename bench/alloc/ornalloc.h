/*
 * Layout of the counter file that libornalloc.so fills (ORN_ALLOC_COUNTERS).
 *
 * 256 bytes, host byte order, every field 64-bit aligned:
 *
 *   offset  0  u64 magic     ORN_ALLOC_MAGIC ("ORNALLOC" in memory)
 *   offset  8  u32 version   ORN_ALLOC_VERSION
 *   offset 12  u32 nkinds    ORN_ALLOC_NKINDS
 *   offset 16  kind[i]       { u64 calls; u64 bytes; } for i in enum orn_alloc_kind
 *   offset 160 u64 realloc_taken  realloc calls given a null pointer (a block taken)
 *   offset 168 u64 realloc_freed  realloc calls that gave their block back (size 0)
 *   rest       zero, reserved
 *
 * Counters only grow; a reader takes the difference of two snapshots. Every
 * process that maps the same file adds to it (a forked child keeps counting
 * into it, and so does a program it executes with the variable inherited).
 * "bytes" is the size asked for; frees count non-null pointers only. A
 * realloc counts as one, whatever it does; realloc_taken and realloc_freed
 * tell which of them took a block or gave one back, so that blocks kept
 * (taken less given back) can be followed through them.
 */
#ifndef ORNALLOC_H
#define ORNALLOC_H

#include <stddef.h>
#include <stdint.h>

#define ORN_ALLOC_MAGIC		0x434f4c4c414e524fULL
#define ORN_ALLOC_VERSION	1u
#define ORN_ALLOC_FILE_SIZE	256u
#define ORN_ALLOC_ENV		"ORN_ALLOC_COUNTERS"
#define ORN_ALLOC_ONLY_ENV	"ORN_ALLOC_ONLY"

enum orn_alloc_kind {
	ORN_ALLOC_MALLOC = 0,
	ORN_ALLOC_CALLOC = 1,
	ORN_ALLOC_REALLOC = 2,	/* also reallocarray */
	ORN_ALLOC_FREE = 3,
	ORN_ALLOC_MEMALIGN = 4,	/* aligned_alloc, posix_memalign, memalign, valloc, pvalloc */
	ORN_ALLOC_NEW = 5,	/* every operator new overload */
	ORN_ALLOC_NEW_ARRAY = 6,	/* every operator new[] overload */
	ORN_ALLOC_DELETE = 7,	/* every operator delete overload */
	ORN_ALLOC_DELETE_ARRAY = 8,	/* every operator delete[] overload */
	ORN_ALLOC_NKINDS = 9,
};

/* Names as the reader prints them, by kind. */
#define ORN_ALLOC_KIND_NAMES \
	{ "malloc", "calloc", "realloc", "free", "memalign", "new", "new_array", \
	  "delete", "delete_array" }

struct orn_alloc_count {
	uint64_t calls;
	uint64_t bytes;
};

struct orn_alloc_file {
	uint64_t magic;
	uint32_t version;
	uint32_t nkinds;
	struct orn_alloc_count kind[ORN_ALLOC_NKINDS];
	uint64_t realloc_taken;
	uint64_t realloc_freed;
	uint64_t reserved[(ORN_ALLOC_FILE_SIZE - 32 - 16 * ORN_ALLOC_NKINDS) / 8];
};

#ifdef __cplusplus
static_assert(sizeof(struct orn_alloc_file) == ORN_ALLOC_FILE_SIZE, "counter file size");
static_assert(offsetof(struct orn_alloc_file, kind) == 16, "counter file layout");
static_assert(offsetof(struct orn_alloc_file, realloc_taken) == 160, "counter file layout");
#endif

#endif
