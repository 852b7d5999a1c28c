/* orn-shmread: reads a block of ornmng's database segment as another
 * program of the device does, in the C library the daemons are built with
 * (a named semaphore made by musl is not one glibc can open, and the other
 * way round).
 *
 *   orn-shmread SHMID OFFSET SIZE [--sem NAME [--hold SECONDS]]
 *   orn-shmread --sem-create NAME VALUE
 *
 * The first form prints the bytes in hex; with --sem the named semaphore is
 * taken around the read ("locked" is printed once it is) and held SECONDS
 * longer, or until a SIGUSR1 lets it go. The second leaves a semaphore NAME at VALUE, as a reader that
 * died holding it does. */
#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/shm.h>
#include <time.h>

static volatile sig_atomic_t released;

static void release(int signo)
{
	(void)signo;
	released = 1;
}

static int fail(const char *what)
{
	fprintf(stderr, "orn-shmread: %s: %s\n", what, strerror(errno));
	return 1;
}

static int usage(void)
{
	fputs("usage: orn-shmread SHMID OFFSET SIZE [--sem NAME [--hold SECONDS]]\n"
	      "       orn-shmread --sem-create NAME VALUE\n",
	      stderr);
	return 2;
}

int main(int argc, char **argv)
{
	if (argc == 4 && strcmp(argv[1], "--sem-create") == 0) {
		sem_t *s = sem_open(argv[2], O_CREAT, 0644, (unsigned)atoi(argv[3]));
		if (s == SEM_FAILED)
			return fail("sem_open");
		sem_close(s);
		return 0;
	}
	if (argc < 4)
		return usage();
	int shmid = atoi(argv[1]);
	long off = atol(argv[2]), size = atol(argv[3]);
	const char *name = NULL;
	double hold = 0;
	for (int i = 4; i < argc; i++) {
		if (strcmp(argv[i], "--sem") == 0 && i + 1 < argc)
			name = argv[++i];
		else if (strcmp(argv[i], "--hold") == 0 && i + 1 < argc)
			hold = atof(argv[++i]);
		else
			return usage();
	}
	if (off < 0 || size < 0)
		return usage();
	if (hold > 0) {
		struct sigaction sa;
		memset(&sa, 0, sizeof(sa));
		sa.sa_handler = release;
		sigaction(SIGUSR1, &sa, NULL);
	}
	sem_t *sem = NULL;
	if (name) {
		sem = sem_open(name, 0);
		if (sem == SEM_FAILED)
			return fail("sem_open");
	}
	const unsigned char *addr = shmat(shmid, NULL, SHM_RDONLY);
	if (addr == (const void *)-1)
		return fail("shmat");
	if (sem) {
		if (sem_wait(sem) != 0)
			return fail("sem_wait");
		puts("locked");
		fflush(stdout);
	}
	unsigned char *copy = malloc(size ? (size_t)size : 1);
	if (!copy)
		return fail("malloc");
	memcpy(copy, addr + off, (size_t)size);
	if (hold > 0) {
		struct timespec ts = {(time_t)hold, (long)((hold - (time_t)hold) * 1e9)};
		while (!released && nanosleep(&ts, &ts) != 0 && errno == EINTR)
			;
	}
	if (sem)
		sem_post(sem);
	shmdt(addr);
	for (long i = 0; i < size; i++)
		printf("%02x", copy[i]);
	putchar('\n');
	free(copy);
	return 0;
}
