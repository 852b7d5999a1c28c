// Module "driver": the datagram socket every wireless request goes through.
#include "driver.h"

// net/if.h first: linux/if.h then leaves out what libc already defines
#include <net/if.h>
#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cmd_arg.h"
#include "debug.h"
#include "module.h"

namespace {

int driver_sock = -1;

void iwreq_init(iwreq &w, const char *ifname)
{
	std::memset(&w, 0, sizeof(w));
	std::snprintf(w.ifr_name, sizeof(w.ifr_name), "%s", ifname);
}

int iw_req(const char *ifname, unsigned long req, void *data, uint16_t len, uint16_t flags,
	     uint16_t *out_len)
{
	if (driver_sock < 0)
		return -1;
	iwreq w;
	iwreq_init(w, ifname);
	w.u.data.pointer = data;
	w.u.data.length = len;
	w.u.data.flags = flags;
	int r = ioctl(driver_sock, req, &w);
	if (out_len)
		*out_len = w.u.data.length;
	return r < 0 ? -1 : r;
}

int if_flags(const char *ifname, short *flags, bool set)
{
	if (driver_sock < 0)
		return -1;
	ifreq ifr {};
	std::snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", ifname);
	if (set)
		ifr.ifr_flags = *flags;
	if (ioctl(driver_sock, set ? SIOCSIFFLAGS : SIOCGIFFLAGS, &ifr) < 0)
		return -1;
	*flags = ifr.ifr_flags;
	return 0;
}

} // namespace

int driver_init(module_config *)
{
	if (driver_sock >= 0)
		return 0;
	driver_sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (driver_sock < 0) {
		MNG_LOG(DBG_ERR, "socket failed: %s", std::strerror(errno));
		return MNG_ERR_SETUP;
	}
	return 0;
}

void driver_deinit(module_config *)
{
	if (driver_sock >= 0)
		close(driver_sock);
	driver_sock = -1;
}

int driver_fd()
{
	return driver_sock;
}

int wl_set(const char *ifname, const char *text)
{
	size_t n = std::strlen(text);
	if (n > UINT16_MAX)
		return -1;
	// the driver reads the text in place; it does not write it
	int r = iw_req(ifname, WL_REQ_SET, const_cast<char *>(text), static_cast<uint16_t>(n), 0,
			 nullptr);
	if (debug_mask & DBG_INFO) {
		char shown[160];
		cmd_arg_mask_command(text, shown, sizeof(shown));
		MNG_LOG(DBG_INFO, "%s set %s: %d", ifname, shown, r);
	}
	return r;
}

int wl_setf(const char *ifname, const char *fmt, ...)
{
	char text[160];
	va_list ap;
	va_start(ap, fmt);
	int n = std::vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	if (n < 0 || static_cast<size_t>(n) >= sizeof(text))
		return -1;
	return wl_set(ifname, text);
}

int wl_stainfo(const char *ifname, void *buf, uint16_t len)
{
	uint16_t got = 0;
	if (iw_req(ifname, WL_REQ_STAINFO, buf, len, 0, &got) < 0)
		return -1;
	return got < len ? got : len;
}

int wl_kick(const char *ifname, const uint8_t mac[6])
{
	uint8_t rec[WL_KICK_SIZE] = {};
	const uint16_t sub = 3;	// second 16-bit field, host order
	std::memcpy(rec + 2, &sub, 2);
	std::memcpy(rec + 4, mac, 6);
	return iw_req(ifname, WL_REQ_KICK, rec, sizeof(rec), WL_KICK_FLAGS, nullptr);
}

int wl_bssid(const char *ifname, uint8_t mac[6])
{
	if (driver_sock < 0)
		return -1;
	iwreq w;
	iwreq_init(w, ifname);
	if (ioctl(driver_sock, SIOCGIWAP, &w) < 0)
		return -1;
	std::memcpy(mac, w.u.ap_addr.sa_data, 6);
	return 0;
}

int wl_if_up(const char *ifname)
{
	short flags;
	if (if_flags(ifname, &flags, false) < 0)
		return MNG_ERR_SYSTEM;
	if (flags & IFF_UP)
		return 1;
	flags |= IFF_UP;
	if_flags(ifname, &flags, true);
	return 0;
}

void wl_if_down(const char *ifname)
{
	short flags;
	if (if_flags(ifname, &flags, false) < 0 || !(flags & IFF_UP))
		return;
	flags &= ~IFF_UP;
	if_flags(ifname, &flags, true);
}

module_entry driver_module = {MODULE_ID_DRIVER, -1, 0, "driver", driver_init, driver_deinit, nullptr,
			      nullptr, nullptr};
