// Files, sockets, shared memory, semaphores and interface requests.
#include "os.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

int file_exists(const char *path)
{
	return path && access(path, F_OK) == 0 ? 1 : 0;
}

int conf_read(const char *path, char sep, conf_cb cb, void *ctx)
{
	if (!path || !cb)
		return -1;
	FILE *f = std::fopen(path, "r");
	if (!f) {
		std::perror("fopen");
		return -1;
	}
	char line[1024];
	while (std::fgets(line, sizeof(line), f)) {
		line[sizeof(line) - 1] = '\0';
		if (line[0] == '\0' || line[0] == '#' || line[1] == '\0')
			continue;
		// LF then CR, so CRLF files read as the same lines.
		size_t n = std::strlen(line);
		if (n && line[n - 1] == '\n')
			line[--n] = '\0';
		if (n && line[n - 1] == '\r')
			line[--n] = '\0';
		char *s = std::strchr(line, sep);
		if (!s)
			continue;
		*s = '\0';
		if (cb(line, s + 1, ctx))
			break;
	}
	std::fclose(f);
	return 0;
}

int conf_read_kv(const char *path, conf_cb cb, void *ctx)
{
	return conf_read(path, '=', cb, ctx);
}

uint32_t ip_aton(const char *text)
{
	return text ? inet_addr(text) : 0;
}

const char *ip_ntoa(uint32_t addr, char *buf, size_t len)
{
	struct in_addr a;
	a.s_addr = addr;
	return inet_ntop(AF_INET, &a, buf, socklen_t(len));
}

int sock_spec_parse(const char *text, int *port)
{
	if (!text)
		return -1;
	const char *colon = std::strchr(text, ':');
	if (!colon)
		return 1;
	char host[64];
	size_t hl = size_t(colon - text);
	if (hl >= sizeof(host))
		return -1;
	std::memcpy(host, text, hl);
	host[hl] = '\0';
	if (port)
		*port = std::atoi(colon + 1);
	if (!std::strcmp(host, "0.0.0.0"))
		return 2;
	uint32_t a = inet_addr(host);
	return a != 0 && a != INADDR_NONE ? 2 : -1;
}

int sock_listen(const char *spec)
{
	if (!spec)
		return -1;
	int type = SOCK_STREAM;
	if (!std::strncmp(spec, "udp:", 4)) {
		type = SOCK_DGRAM;
		spec += 4;
	}
	int port = 0;
	int kind = sock_spec_parse(spec, &port);
	int fd = -1;
	if (kind == 1) {
		struct sockaddr_un sun {};
		if (std::strlen(spec) > sizeof(sun.sun_path) - 1) {
			std::puts("UNKNOWN domain????");
			return -1;
		}
		fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
		if (fd < 0) {
			std::perror("socket");
			return -1;
		}
		unlink(spec);
		sun.sun_family = AF_UNIX;
		std::strcpy(sun.sun_path, spec);
		if (bind(fd, reinterpret_cast<sockaddr *>(&sun), sizeof(sun)) < 0) {
			std::perror("bind");
			close(fd);
			return -1;
		}
		chmod(spec, 0777);
	} else if (kind == 2) {
		fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
		if (fd < 0) {
			std::perror("socket");
			return -1;
		}
		int on = 1;
		setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
		char host[64];
		size_t hl = size_t(std::strchr(spec, ':') - spec);
		std::memcpy(host, spec, hl);
		host[hl] = '\0';
		struct sockaddr_in sin {};
		sin.sin_family = AF_INET;
		sin.sin_port = htons(uint16_t(port));
		sin.sin_addr.s_addr = std::strcmp(host, "0.0.0.0") ? inet_addr(host) : INADDR_ANY;
		if (bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)) < 0) {
			std::perror("bind");
			close(fd);
			return -1;
		}
	} else {
		std::puts("UNKNOWN domain????");
		return -1;
	}
	if (type == SOCK_STREAM && listen(fd, 2) < 0) {
		std::perror("listen");
		close(fd);
		return -1;
	}
	int on = 1;
	ioctl(fd, FIONBIO, &on);
	setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
	return fd;
}

int poll_in(int fd, int ms)
{
	struct pollfd p = {fd, POLLIN, 0};
	int r;
	do
		r = poll(&p, 1, ms);
	while (r < 0 && errno == EINTR);
	return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

int sock_accept(int fd, int wait_ms)
{
	if (wait_ms > 0 && !poll_in(fd, wait_ms))
		return -1;
	int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
	if (c < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
		std::perror("accept");
	return c;
}

int udp_socket()
{
	int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		std::perror("socket");
	return fd;
}

int sock_send_all(int fd, const void *buf, int len)
{
	if (len < 1)
		return 0;
	const char *p = static_cast<const char *>(buf);
	int sent = 0;
	while (sent < len) {
		int piece = len - sent > 1400 ? 1400 : len - sent;
		// MSG_NOSIGNAL: a peer that went away must not end the process.
		ssize_t r = send(fd, p + sent, size_t(piece), MSG_NOSIGNAL);
		if (r < 0 && errno == EINTR)
			continue;
		if (r < 1) {
			std::perror("send");
			return -1;
		}
		sent += int(r);
	}
	return len;
}

namespace {

// One piece of at most 1400 bytes once fd is readable: the bytes read, 0 to
// wait again, -1 when the peer closed (no message: an orderly close) or
// the receive failed (reported with its own errno).
int recv_piece(int fd, char *p, int want)
{
	ssize_t r = recv(fd, p, size_t(want > 1400 ? 1400 : want), MSG_DONTWAIT);
	if (r > 0)
		return int(r);
	if (r < 0 && (errno == EINTR || errno == EAGAIN))
		return 0;
	if (r < 0)
		std::perror("recv");
	return -1;
}

} // namespace

int sock_recv_all_wait(int fd, void *buf, int len, int wait_ms)
{
	if (len < 1)
		return 0;
	char *p = static_cast<char *>(buf);
	int waits = ((len >> 13) + 1) * 5;
	int got = 0;
	while (got < len) {
		if (!poll_in(fd, wait_ms)) {
			if (--waits <= 0)
				return -1;
			continue;
		}
		int r = recv_piece(fd, p + got, len - got);
		if (r < 0)
			return -1;
		got += r;
	}
	return len;
}

int sock_recv_all(int fd, void *buf, int len)
{
	return sock_recv_all_wait(fd, buf, len, 200);
}

int64_t mono_ms()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int sock_recv_all_until(int fd, void *buf, int len, int64_t deadline_ms)
{
	if (len < 1)
		return 0;
	char *p = static_cast<char *>(buf);
	int got = 0;
	while (got < len) {
		int64_t left = deadline_ms - mono_ms();
		if (left <= 0 || !poll_in(fd, int(left)))
			return -1;
		int r = recv_piece(fd, p + got, len - got);
		if (r < 0)
			return -1;
		got += r;
	}
	return len;
}

int sock_error(int fd)
{
	int err = 0;
	socklen_t l = sizeof(err);
	if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l) < 0 || !err)
		return 0;
	std::printf("socket:%s(%d)\n", std::strerror(err), err);
	return 1;
}

int shm_create(size_t size)
{
	int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
	if (id < 0)
		std::printf("shmget failed %d : %s\n", errno, std::strerror(errno));
	return id;
}

void *shm_attach(int id)
{
	void *p = shmat(id, nullptr, 0);
	return p == reinterpret_cast<void *>(-1) ? nullptr : p;
}

void shm_detach(void *addr)
{
	if (addr)
		shmdt(addr);
}

void shm_remove(int id)
{
	if (id >= 0)
		shmctl(id, IPC_RMID, nullptr);
}

sem_t *sem_create(const char *name)
{
	sem_t *s = sem_open(name, O_CREAT, 0644, 1);
	if (s == SEM_FAILED) {
		std::perror("sem_open");
		return nullptr;
	}
	return s;
}

int if_hwaddr(const char *ifname, uint8_t mac[6])
{
	if (!ifname || std::strlen(ifname) >= IFNAMSIZ)
		return -1;
	int fd = udp_socket();
	if (fd < 0)
		return -1;
	struct ifreq ifr {};
	std::strcpy(ifr.ifr_name, ifname);
	int r = ioctl(fd, SIOCGIFHWADDR, &ifr);
	close(fd);
	if (r < 0)
		return -1;
	std::memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
	return 0;
}

int if_index(const char *ifname)
{
	char path[128];
	std::snprintf(path, sizeof(path), "/sys/class/net/%s/ifindex", ifname ? ifname : "");
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	char buf[65];
	ssize_t n = read(fd, buf, 64);
	close(fd);
	if (n <= 0)
		return -1;
	buf[n] = '\0';
	return std::atoi(buf);
}
