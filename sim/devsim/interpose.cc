// libornsim.so, preloaded into the device's programs: hands the platform's
// driver requests (wireless requests on mtk interfaces, /dev/kestflow and,
// without the real module, /dev/sdwan) to orn-devsim and copies the answer
// back. Everything else goes to the real call.
//
// One connection per request and no locks, so threads and fork need
// nothing special; the request path uses the stack and the caller's
// buffers only.
#undef _FORTIFY_SOURCE
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <kestflow.h>
#include <sdwan_ioctl.h>

#include "proto.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using open_fn = int (*)(const char *, int, ...);
using openat_fn = int (*)(int, const char *, int, ...);
using open2_fn = int (*)(const char *, int);
using ioctl_fn = int (*)(int, unsigned long, ...);

std::atomic<open_fn> r_open, r_open64;
std::atomic<openat_fn> r_openat, r_openat64;
std::atomic<open2_fn> r_open_2, r_open64_2;
std::atomic<ioctl_fn> r_ioctl;

template <typename F>
F real(std::atomic<F> &slot, const char *name)
{
	F f = slot.load(std::memory_order_relaxed);
	if (!f) {
		f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
		slot.store(f, std::memory_order_relaxed);
	}
	return f;
}

__attribute__((constructor)) void resolve_all()
{
	real(r_open, "open");
	real(r_open64, "open64");
	real(r_openat, "openat");
	real(r_openat64, "openat64");
	real(r_open_2, "__open_2");
	real(r_open64_2, "__open64_2");
	real(r_ioctl, "ioctl");
}

// Descriptors handed out for the simulated devices: a memfd each, known by
// its inode, so a closed and reused descriptor number is not taken for ours.
constexpr int MAX_FD = 16384;
std::atomic<uint64_t> g_fd_ino[MAX_FD];
std::atomic<uint8_t> g_fd_kind[MAX_FD];

enum dev_kind : uint8_t { DEV_NONE = 0, DEV_FLOW = DEVSIM_FLOW, DEV_SDWAN = DEVSIM_SDWAN };

bool sdwan_simulated()
{
	const char *e = getenv("ORN_DEVSIM_SDWAN");
	if (e && strcmp(e, "1") == 0)
		return true;
	if (e && strcmp(e, "0") == 0)
		return false;
	struct stat st;
	return stat(SDWAN_DEV_PATH, &st) != 0;
}

dev_kind device_of(const char *path)
{
	if (!path)
		return DEV_NONE;
	if (strcmp(path, KESTFLOW_DEV_PATH) == 0)
		return DEV_FLOW;
	if (strcmp(path, SDWAN_DEV_PATH) == 0 && sdwan_simulated())
		return DEV_SDWAN;
	return DEV_NONE;
}

void say(const char *fmt, const char *a, const char *b)
{
	char line[256];
	int n = snprintf(line, sizeof(line), fmt, a, b);
	if (n > 0 && write(2, line, static_cast<size_t>(n) < sizeof(line) ? n : sizeof(line) - 1) < 0) {
	}
}

// Sends the header and out, receives the answer's header and up to inlen
// bytes into in. Returns 0, or -1 with errno set when orn-devsim cannot be
// reached.
int transact(devsim_hdr &h, const void *out, size_t outlen, void *in, size_t inlen)
{
	const char *path = devsim_sock_path();
	sockaddr_un addr{};
	addr.sun_family = AF_UNIX;
	snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path);
	int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
	if (s < 0) {
		say("orn-devsim: no socket (%s%s)\n", strerror(errno), "");
		errno = ENODEV;
		return -1;
	}
	timeval tv{10, 0};
	setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
	setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
	if (connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) < 0) {
		say("orn-devsim: not running (connect %s: %s)\n", path, strerror(errno));
		close(s);
		errno = ENODEV;
		return -1;
	}
	h.magic = DEVSIM_MAGIC;
	h.len = static_cast<uint32_t>(outlen);
	iovec sv[2] = {{&h, sizeof(h)}, {const_cast<void *>(out), outlen}};
	msghdr sm{};
	sm.msg_iov = sv;
	sm.msg_iovlen = outlen ? 2 : 1;
	ssize_t n;
	do
		n = sendmsg(s, &sm, MSG_NOSIGNAL);
	while (n < 0 && errno == EINTR);
	if (n >= 0) {
		iovec rv[2] = {{&h, sizeof(h)}, {in, inlen}};
		msghdr rm{};
		rm.msg_iov = rv;
		rm.msg_iovlen = inlen ? 2 : 1;
		do
			n = recvmsg(s, &rm, 0);
		while (n < 0 && errno == EINTR);
	}
	int err = errno;
	close(s);
	if (n < static_cast<ssize_t>(sizeof(h)) || h.magic != DEVSIM_MAGIC) {
		say("orn-devsim: no answer (%s%s)\n", path,
		    n < 0 ? (err == EAGAIN ? ": timed out" : ": transport error") : ": closed");
		errno = n < 0 && err == EAGAIN ? ETIMEDOUT : EIO;
		return -1;
	}
	return 0;
}

// The answer as the system call would give it.
int result(const devsim_hdr &h, int saved_errno)
{
	if (h.result < 0) {
		errno = h.error ? h.error : EIO;
		return -1;
	}
	errno = saved_errno;
	return h.result;
}

int sim_open(const char *path, int flags, dev_kind kind)
{
	int saved = errno;
	devsim_hdr h{};
	h.kind = DEVSIM_OPEN;
	h.req = static_cast<uint32_t>(flags);
	snprintf(h.name, sizeof(h.name), "%s", path);
	if (transact(h, nullptr, 0, nullptr, 0) < 0 || result(h, saved) < 0)
		return -1;
	int fd = memfd_create(kind == DEV_FLOW ? "orn-devsim-kestflow" : "orn-devsim-sdwan",
			      (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
	if (fd < 0)
		return -1;
	struct stat st;
	if (fd >= MAX_FD || fstat(fd, &st) < 0) {
		close(fd);
		errno = EMFILE;
		return -1;
	}
	g_fd_kind[fd].store(DEV_NONE);
	g_fd_ino[fd].store(st.st_ino);
	g_fd_kind[fd].store(kind);
	errno = saved;
	return fd;
}

dev_kind fd_device(int fd)
{
	if (fd < 0 || fd >= MAX_FD)
		return DEV_NONE;
	uint8_t kind = g_fd_kind[fd].load();
	if (kind == DEV_NONE)
		return DEV_NONE;
	struct stat st;
	int saved = errno;
	bool ours = fstat(fd, &st) == 0 && st.st_ino == g_fd_ino[fd].load();
	errno = saved;
	if (!ours)
		g_fd_kind[fd].store(DEV_NONE);	// closed and reused since
	return ours ? static_cast<dev_kind>(kind) : DEV_NONE;
}

constexpr unsigned long IW_GET_FREQ = 0x8B05, IW_GET_AP = 0x8B15, IW_GET_ESSID = 0x8B1B,
			    IW_GET_RATE = 0x8B21, MTK_GET = 0x8BE1, MTK_SET = 0x8BE2,
			    MTK_STAINFO = 0x8BFF;

struct iw_point_req {
	char name[16];
	void *pointer;
	uint16_t length;
	uint16_t flags;
};

bool wireless_request(unsigned long req)
{
	return req == IW_GET_FREQ || req == IW_GET_AP || req == IW_GET_ESSID ||
	       req == IW_GET_RATE || req == MTK_GET || req == MTK_SET || req == MTK_STAINFO;
}

bool is_socket(int fd)
{
	struct stat st;
	int saved = errno;
	bool sock = fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
	errno = saved;
	return sock;
}

int wifi_ioctl(unsigned long req, void *arg)
{
	int saved = errno;
	auto *w = static_cast<iw_point_req *>(arg);
	devsim_hdr h{};
	h.kind = DEVSIM_WIFI;
	h.req = static_cast<uint32_t>(req);
	memcpy(h.name, w->name, 16);
	bool pointer = req == MTK_SET || req == MTK_GET || req == MTK_STAINFO || req == IW_GET_ESSID;
	if (!pointer) {
		memcpy(h.fixed, reinterpret_cast<char *>(arg) + 16, 16);
		if (transact(h, nullptr, 0, nullptr, 0) < 0)
			return -1;
		if (h.result >= 0)
			memcpy(reinterpret_cast<char *>(arg) + 16, h.fixed, 16);
		return result(h, saved);
	}
	size_t len = w->pointer ? w->length : 0;
	if (w->length && !w->pointer) {
		errno = EFAULT;
		return -1;
	}
	h.arg0 = w->length;
	h.arg1 = w->flags;
	if (transact(h, w->pointer, len, w->pointer, len) < 0)
		return -1;
	if (h.result >= 0) {
		w->length = static_cast<uint16_t>(h.arg0);
		w->flags = static_cast<uint16_t>(h.arg1);
	}
	return result(h, saved);
}

int flow_ioctl(unsigned long req, void *arg)
{
	int saved = errno;
	devsim_hdr h{};
	h.kind = DEVSIM_FLOW;
	h.req = static_cast<uint32_t>(req);
	snprintf(h.name, sizeof(h.name), "%s", KESTFLOW_DEV_PATH);
	if (!arg) {
		errno = EFAULT;
		return -1;
	}
	kestflow_arg a;
	memcpy(&a, arg, sizeof(a));
	memcpy(h.fixed, &a, sizeof(a));
	void *data = reinterpret_cast<void *>(static_cast<uintptr_t>(a.data));
	// A length beyond what one message carries goes without data; the
	// simulator refuses it.
	size_t len = a.len <= DEVSIM_MAX_DATA ? a.len : 0;
	if (len && !data) {
		errno = EFAULT;
		return -1;
	}
	if (transact(h, data, len, data, len) < 0)
		return -1;
	return result(h, saved);
}

bool sdwan_command(unsigned long req)
{
	switch (req) {
	case SDWAN_NET_ADD: case SDWAN_NET_RMV: case SDWAN_NET_SET: case SDWAN_NET_STATUS:
	case SDWAN_NETIF_ADD: case SDWAN_NETIF_RMV: case SDWAN_NETIF_SET: case SDWAN_NETIF_STATUS:
	case SDWAN_STATUS:
		return true;
	}
	return false;
}

int sdwan_ioctl(unsigned long req, void *arg)
{
	int saved = errno;
	devsim_hdr h{};
	h.kind = DEVSIM_SDWAN;
	h.req = static_cast<uint32_t>(req);
	snprintf(h.name, sizeof(h.name), "%s", SDWAN_DEV_PATH);
	// Only the known commands carry a record; an unknown one is refused
	// without touching memory, as the module does.
	size_t len = sdwan_command(req) ? _IOC_SIZE(req) : 0;
	if (len && !arg) {
		errno = EFAULT;
		return -1;
	}
	if (transact(h, arg, len, arg, len) < 0)
		return -1;
	return result(h, saved);
}

int open_common(const char *path, int flags, mode_t mode, int (*fallback)(const char *, int, mode_t))
{
	if (dev_kind k = device_of(path))
		return sim_open(path, flags, k);
	return fallback(path, flags, mode);
}

mode_t mode_arg(int flags, va_list ap)
{
	return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
}

}  // namespace

EXPORT int open(const char *path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	mode_t mode = mode_arg(flags, ap);
	va_end(ap);
	return open_common(path, flags, mode, [](const char *p, int f, mode_t m) {
		open_fn r = real(r_open, "open");
		return r ? r(p, f, m) : static_cast<int>(syscall(SYS_openat, AT_FDCWD, p, f, m));
	});
}

EXPORT int open64(const char *path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	mode_t mode = mode_arg(flags, ap);
	va_end(ap);
	return open_common(path, flags, mode, [](const char *p, int f, mode_t m) {
		open_fn r = real(r_open64, "open64");
		return r ? r(p, f, m) : static_cast<int>(syscall(SYS_openat, AT_FDCWD, p, f, m));
	});
}

EXPORT int __open_2(const char *path, int flags)
{
	return open_common(path, flags, 0, [](const char *p, int f, mode_t) {
		open2_fn r = real(r_open_2, "__open_2");
		return r ? r(p, f) : static_cast<int>(syscall(SYS_openat, AT_FDCWD, p, f, 0));
	});
}

EXPORT int __open64_2(const char *path, int flags)
{
	return open_common(path, flags, 0, [](const char *p, int f, mode_t) {
		open2_fn r = real(r_open64_2, "__open64_2");
		return r ? r(p, f) : static_cast<int>(syscall(SYS_openat, AT_FDCWD, p, f, 0));
	});
}

EXPORT int openat(int dirfd, const char *path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	mode_t mode = mode_arg(flags, ap);
	va_end(ap);
	if (dev_kind k = device_of(path))
		return sim_open(path, flags, k);
	openat_fn r = real(r_openat, "openat");
	return r ? r(dirfd, path, flags, mode)
		 : static_cast<int>(syscall(SYS_openat, dirfd, path, flags, mode));
}

EXPORT int openat64(int dirfd, const char *path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	mode_t mode = mode_arg(flags, ap);
	va_end(ap);
	if (dev_kind k = device_of(path))
		return sim_open(path, flags, k);
	openat_fn r = real(r_openat64, "openat64");
	return r ? r(dirfd, path, flags, mode)
		 : static_cast<int>(syscall(SYS_openat, dirfd, path, flags, mode));
}

// glibc declares the request unsigned long, musl int (whose caller leaves
// the upper half undefined); the kernel takes 32 bits, and so does this.
EXPORT int ioctl(int fd, unsigned long request, ...)
{
	va_list ap;
	va_start(ap, request);
	void *arg = va_arg(ap, void *);
	va_end(ap);
	unsigned long req = static_cast<unsigned int>(request);
	if (wireless_request(req) && arg && is_socket(fd) &&
	    strncmp(static_cast<const char *>(arg), "mtk", 3) == 0)
		return wifi_ioctl(req, arg);
	switch (fd_device(fd)) {
	case DEV_FLOW:
		return flow_ioctl(req, arg);
	case DEV_SDWAN:
		return sdwan_ioctl(req, arg);
	case DEV_NONE:
		break;
	}
	ioctl_fn r = real(r_ioctl, "ioctl");
	return r ? r(fd, req, arg) : static_cast<int>(syscall(SYS_ioctl, fd, req, arg));
}
