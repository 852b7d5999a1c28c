// A program with a known number of heap calls, run under libornalloc by
// alloc_test. It snapshots the counter file around each block of calls
// and prints the differences as "kind=count" words.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ornalloc.h"

namespace {

const orn_alloc_file *file;

struct snap {
	uint64_t calls[ORN_ALLOC_NKINDS];
	uint64_t realloc_taken, realloc_freed;
};

snap take()
{
	snap s;
	for (int k = 0; k < ORN_ALLOC_NKINDS; k++)
		s.calls[k] = __atomic_load_n(&file->kind[k].calls, __ATOMIC_SEQ_CST);
	s.realloc_taken = __atomic_load_n(&file->realloc_taken, __ATOMIC_SEQ_CST);
	s.realloc_freed = __atomic_load_n(&file->realloc_freed, __ATOMIC_SEQ_CST);
	return s;
}

void print(const snap &a, const snap &b)
{
	static const char *const names[] = ORN_ALLOC_KIND_NAMES;
	for (int k = 0; k < ORN_ALLOC_NKINDS; k++)
		std::printf("%s=%llu ", names[k], (unsigned long long)(b.calls[k] - a.calls[k]));
	std::printf("realloc_taken=%llu realloc_freed=%llu\n",
		    (unsigned long long)(b.realloc_taken - a.realloc_taken),
		    (unsigned long long)(b.realloc_freed - a.realloc_freed));
}

// Keeps the compiler from pairing and removing an allocation and its free.
template <typename T> T *keep(T *p)
{
	asm volatile("" : : "r"(p) : "memory");
	return p;
}

struct alignas(64) wide {
	char b[64];
};

void basic()
{
	void *p[100];
	for (int i = 0; i < 100; i++)
		p[i] = keep(std::malloc(10 + i));
	for (int i = 0; i < 100; i++)
		std::free(p[i]);
	void *q = keep(std::realloc(nullptr, 8));
	q = keep(std::realloc(q, 64));
	q = keep(std::realloc(q, 4096));
	std::free(q);
	// a size of 0 gives the block back (glibc)
	keep(std::realloc(keep(std::malloc(16)), 0));
	for (int i = 0; i < 10; i++)
		std::free(keep(strdup("hello")));
	for (int i = 0; i < 5; i++)
		std::free(keep(std::calloc(4, 8)));
	for (int i = 0; i < 20; i++)
		delete keep(new int(i));
	for (int i = 0; i < 7; i++)
		delete[] keep(new int[4]);
	delete keep(new wide);
	delete keep(new (std::nothrow) int(3));
	void *a = nullptr;
	if (posix_memalign(&a, 64, 100) == 0)
		std::free(keep(a));
	std::free(keep(aligned_alloc(64, 128)));
	std::free(keep(memalign(32, 50)));
	std::free(nullptr);	// not counted: nothing is released
}

constexpr int kThreads = 4;
constexpr int kRounds = 20000;
pthread_barrier_t start, done;

void *worker(void *)
{
	pthread_barrier_wait(&start);
	for (int i = 0; i < kRounds; i++) {
		std::free(keep(std::malloc(16)));
		delete keep(new long(i));
	}
	pthread_barrier_wait(&done);
	return nullptr;
}

int threads()
{
	pthread_t t[kThreads];
	pthread_barrier_init(&start, nullptr, kThreads + 1);
	pthread_barrier_init(&done, nullptr, kThreads + 1);
	for (auto &x : t)
		if (pthread_create(&x, nullptr, worker, nullptr) != 0)
			return 1;
	// Thread creation allocates; count only between the barriers.
	snap a = take();
	pthread_barrier_wait(&start);
	pthread_barrier_wait(&done);
	snap b = take();
	for (auto &x : t)
		pthread_join(x, nullptr);
	print(a, b);
	return 0;
}

int forked()
{
	snap a = take();
	pid_t pid = fork();
	if (pid == 0) {
		for (int i = 0; i < 7; i++)
			std::free(keep(std::malloc(32)));
		_exit(0);
	}
	int st = 0;
	if (pid < 0 || waitpid(pid, &st, 0) != pid || st != 0)
		return 1;
	snap b = take();
	print(a, b);
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	const char *path = std::getenv(ORN_ALLOC_ENV);
	if (argc != 2 || !path) {
		std::fprintf(stderr, "usage: %s=FILE alloc_probe basic|threads|fork\n", ORN_ALLOC_ENV);
		return 2;
	}
	int fd = open(path, O_RDONLY);
	if (fd < 0) {
		std::perror(path);
		return 1;
	}
	void *m = mmap(nullptr, ORN_ALLOC_FILE_SIZE, PROT_READ, MAP_SHARED, fd, 0);
	close(fd);
	if (m == MAP_FAILED)
		return 1;
	file = static_cast<const orn_alloc_file *>(m);

	if (!std::strcmp(argv[1], "basic")) {
		snap a = take();
		basic();
		snap b = take();
		print(a, b);
		return 0;
	}
	if (!std::strcmp(argv[1], "threads"))
		return threads();
	if (!std::strcmp(argv[1], "fork"))
		return forked();
	return 2;
}
