// The driver stand-in of the reply targets: see replies.h.
#include "replies.h"

#include <fcntl.h>
#include <linux/wireless.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <kestflow.h>
#include <sdwan_ioctl.h>

#include "inventory/wl.h"

extern "C" int __real_ioctl(int fd, unsigned long request, ...);
extern "C" int __real_open(const char *path, int flags, ...);
extern "C" int __real_open64(const char *path, int flags, ...);

namespace {

const uint8_t *g_data;
size_t g_left;
unsigned g_answered;

// Copies up to n reply bytes into dst; false (the request fails) when the
// input is used up or says so.
bool take(void *dst, size_t n)
{
	if (g_left == 0 || g_data[0] == 0xFF) {
		if (g_left) {
			++g_data;
			--g_left;
		}
		return false;
	}
	size_t k = n < g_left ? n : g_left;
	memcpy(dst, g_data, k);
	memset(static_cast<uint8_t *>(dst) + k, 0, n - k);
	g_data += k;
	g_left -= k;
	++g_answered;
	return true;
}

// One byte of the input as a count, 0 when there is none.
size_t take_count()
{
	uint8_t b = 0;
	return take(&b, 1) ? b : 0;
}

int fail()
{
	errno = ENODEV;
	return -1;
}

int wireless(unsigned long request, iwreq *w)
{
	switch (request) {
	case SIOCGIWESSID:
	case WL_PRIV_GET: {
		// A reply of at most the buffer's length, the rest left as it is.
		size_t n = take_count();
		if (n > w->u.data.length)
			n = w->u.data.length;
		if (!w->u.data.pointer || !take(w->u.data.pointer, n))
			return fail();
		w->u.data.length = uint16_t(n);
		return 0;
	}
	case WL_PRIV_STALIST: {
		// The bytes returned, as the driver claims them (two bytes), and
		// the buffer's contents.
		uint16_t claimed = 0;
		if (!w->u.data.pointer || !take(&claimed, 2) ||
		    !take(w->u.data.pointer, w->u.data.length))
			return fail();
		w->u.data.length = claimed;
		return 0;
	}
	case SIOCGIWFREQ:
		return take(&w->u.freq, sizeof w->u.freq) ? 0 : fail();
	case SIOCGIWAP:
		return take(w->u.ap_addr.sa_data, 6) ? 0 : fail();
	case SIOCGIWRATE:
		return take(&w->u.bitrate, sizeof w->u.bitrate) ? 0 : fail();
	default:
		return fail();
	}
}

}  // namespace

void replies_start(const uint8_t *data, size_t size)
{
	g_data = data;
	g_left = size;
	g_answered = 0;
}

size_t replies_left() { return g_left; }
unsigned replies_answered() { return g_answered; }

extern "C" int __wrap_ioctl(int, unsigned long request, ...)
{
	va_list ap;
	va_start(ap, request);
	void *arg = va_arg(ap, void *);
	va_end(ap);
	if (!arg)
		return fail();
	if ((request & 0xff00u) == 0xff00u) {
		auto *a = static_cast<kestflow_arg *>(arg);
		void *buf = reinterpret_cast<void *>(uintptr_t(a->data));
		return buf && take(buf, a->len) ? 0 : fail();
	}
	if (request == SDWAN_NETIF_STATUS)
		return take(arg, sizeof(sdwan_netif_stat)) ? 0 : fail();
	if (request >= SIOCIWFIRST && request <= 0x8BFF)
		return wireless(request, static_cast<iwreq *>(arg));
	return fail();
}

namespace {

int open_as(const char *path, int flags, int (*real)(const char *, int, ...), va_list ap)
{
	if (!strcmp(path, KESTFLOW_DEV_PATH) || !strcmp(path, SDWAN_DEV_PATH))
		return real("/dev/null", O_RDONLY | O_CLOEXEC);
	mode_t mode = (flags & O_CREAT) ? mode_t(va_arg(ap, int)) : 0;
	return real(path, flags, mode);
}

}  // namespace

extern "C" int __wrap_open(const char *path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	int fd = open_as(path, flags, __real_open, ap);
	va_end(ap);
	return fd;
}

extern "C" int __wrap_open64(const char *path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	int fd = open_as(path, flags, __real_open64, ap);
	va_end(ap);
	return fd;
}
