// Thin wrappers over files, sockets, shared memory, semaphores and network
// interfaces, with the fixed limits and failure values callers test.
#ifndef MNG_CORE_OS_H
#define MNG_CORE_OS_H

#include <semaphore.h>

#include <cstddef>
#include <cstdint>

// Files.
int file_exists(const char *path);
// Line reader: skips empty, 1-character and '#' lines, strips a trailing LF
// then CR, splits at the first sep and calls cb(key, value, ctx); a non-zero
// cb result stops. 0 when the file was opened, -1 otherwise.
using conf_cb = int (*)(const char *key, const char *value, void *ctx);
int conf_read(const char *path, char sep, conf_cb cb, void *ctx);
int conf_read_kv(const char *path, conf_cb cb, void *ctx);

// Addresses (network order).
uint32_t ip_aton(const char *text);
const char *ip_ntoa(uint32_t addr, char *buf, size_t len);
// 1 unix path, 2 IPv4 "addr:port" (port set), -1 otherwise.
int sock_spec_parse(const char *text, int *port);

// Sockets.
int sock_listen(const char *spec);	// non-blocking listener, or -1
int poll_in(int fd, int ms);		// 1 readable within ms
int sock_accept(int fd, int wait_ms);
int udp_socket();
// Sends in pieces of at most 1400 bytes, never raising SIGPIPE.
int sock_send_all(int fd, const void *buf, int len);
// Receives exactly len bytes; ((len >> 13) + 1) * 5 empty 200 ms waits
// allowed in total. len, 0 for len < 1, -1 on failure.
int sock_recv_all(int fd, void *buf, int len);
int sock_recv_all_wait(int fd, void *buf, int len, int wait_ms);
// Receives exactly len bytes before deadline_ms (of mono_ms()), however the
// peer paces them. len, 0 for len < 1, -1 on failure or when time is up.
int sock_recv_all_until(int fd, void *buf, int len, int64_t deadline_ms);
// Milliseconds of the monotonic clock.
int64_t mono_ms();
int sock_error(int fd);

// Shared memory and semaphores.
int shm_create(size_t size);
void *shm_attach(int id);
void shm_detach(void *addr);
void shm_remove(int id);
sem_t *sem_create(const char *name);

// Network interfaces.
int if_hwaddr(const char *ifname, uint8_t mac[6]);
int if_index(const char *ifname);

#endif
