// See platform.h. ioctl and open are defined here, so every call the
// modules make reaches these first; what is not a device request goes on
// to the kernel (inside the process's own network namespace).
#undef _FORTIFY_SOURCE
#include "platform.h"

// net/if.h first: linux/if.h then leaves out what libc already defines
#include <net/if.h>
#include <linux/if_vlan.h>
#include <linux/sockios.h>
#include <linux/wireless.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug.h"
#include "driver.h"
#include "kestflow.h"
#include "module.h"
#include "proc.h"
#include "sdwan_ioctl.h"

extern module_entry module_module, proc_module, database_module, driver_module, radio_module,
	bss_module, flow_driver_module, flowlimit_module, sdwan_module, portmap_module,
	tuple_module, bridge_module, flowsdwan_module, sta_module, sys_module, usrcfg_module,
	clisrv_module;

namespace {

const uint8_t *tape;
size_t tape_len, tape_pos;
int kestflow_fd = -1, sdwan_fd = -1;

// n bytes of the tape into dst; zeros once it is used up.
void take(void *dst, size_t n)
{
	auto *d = static_cast<uint8_t *>(dst);
	size_t k = tape_pos < tape_len ? tape_len - tape_pos : 0;
	if (k > n)
		k = n;
	if (k)
		std::memcpy(d, tape + tape_pos, k);
	std::memset(d + k, 0, n - k);
	tape_pos += k;
}

// A request's outcome: refused when the tape's next byte has its top bit.
int answer()
{
	uint8_t b;
	take(&b, 1);
	if (b & 0x80) {
		errno = (b & 1) ? ENODEV : EINVAL;
		return -1;
	}
	return 0;
}

int kestflow_req(unsigned long req, kestflow_arg *a)
{
	unsigned group = unsigned(req & 0xff);
	bool out = (group == KESTFLOW_GRP_CLIENT &&
		    (a->op == KESTFLOW_CLNT_GET || a->op == KESTFLOW_CLNT_COUNT ||
		     a->op == KESTFLOW_CLNT_LIST || a->op == KESTFLOW_CLNT_TOTALS)) ||
		   (group == KESTFLOW_GRP_IF && a->op == KESTFLOW_IF_COUNTERS) ||
		   (group == KESTFLOW_GRP_SDWAN && a->op == KESTFLOW_SDWAN_GETIF);
	if (out && a->data)
		take(reinterpret_cast<void *>(uintptr_t(a->data)), a->len);
	return answer();
}

int sdwan_req(unsigned long req, void *rec)
{
	if (req == SDWAN_NET_STATUS || req == SDWAN_NETIF_STATUS || req == SDWAN_STATUS)
		take(rec, _IOC_SIZE(req));
	return answer();
}

int wireless_req(unsigned long req, void *arg, bool *handled)
{
	*handled = true;
	auto *w = static_cast<iwreq *>(arg);
	auto *ifr = static_cast<ifreq *>(arg);
	switch (req) {
	case WL_REQ_SET:
	case WL_REQ_KICK:
	case SIOCSIFFLAGS:
	case SIOCBRADDBR:
	case SIOCBRDELBR:
	case SIOCBRADDIF:
	case SIOCBRDELIF:
	case SIOCSIFVLAN:
		return answer();
	case WL_REQ_STAINFO: {
		// the driver says how much it wrote, which may be more than it had
		uint16_t said;
		take(&said, sizeof(said));
		take(w->u.data.pointer, said < w->u.data.length ? said : w->u.data.length);
		w->u.data.length = said;
		return answer();
	}
	case SIOCGIWAP:
		take(w->u.ap_addr.sa_data, 6);
		return answer();
	case SIOCGIFFLAGS:
		take(&ifr->ifr_flags, sizeof(ifr->ifr_flags));
		return answer();
	case SIOCGIFHWADDR:
		take(ifr->ifr_hwaddr.sa_data, 6);
		return answer();
	default:
		*handled = false;
		return 0;
	}
}

int device_open(int *fd, const char *name)
{
	*fd = memfd_create(name, MFD_CLOEXEC);
	return *fd;
}

int open_any(const char *path, int flags, mode_t mode)
{
	if (path && !std::strcmp(path, KESTFLOW_DEV_PATH))
		return device_open(&kestflow_fd, "kestflow");
	if (path && !std::strcmp(path, SDWAN_DEV_PATH))
		return device_open(&sdwan_fd, "sdwan");
	return int(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

[[noreturn]] void fail(const char *what)
{
	std::fprintf(stderr, "fuzz platform: %s: %s\n", what, std::strerror(errno));
	std::abort();
}

void write_file(const char *path, const char *text)
{
	FILE *f = std::fopen(path, "w");
	if (!f || std::fputs(text, f) < 0 || std::fclose(f) != 0)
		fail(path);
}

bool map_ids(const char *file, unsigned id)
{
	char buf[64];
	std::snprintf(buf, sizeof(buf), "0 %u 1", id);
	int fd = int(syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_CLOEXEC, 0));
	if (fd < 0)
		return false;
	bool ok = write(fd, buf, std::strlen(buf)) > 0;
	close(fd);
	return ok;
}

void enter_namespaces()
{
	const int spaces = CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC;
	if (unshare(spaces) == 0)
		return;
	// not root: a user namespace of our own lets us make the others
	unsigned uid = getuid(), gid = getgid();
	if (unshare(CLONE_NEWUSER | spaces) != 0)
		fail("unshare");
	int fd = int(syscall(SYS_openat, AT_FDCWD, "/proc/self/setgroups", O_WRONLY | O_CLOEXEC, 0));
	if (fd >= 0) {
		if (write(fd, "deny", 4) != 4)
			fail("setgroups");
		close(fd);
	}
	if (!map_ids("/proc/self/uid_map", uid) || !map_ids("/proc/self/gid_map", gid))
		fail("id maps");
}

// A fresh /etc that still shows the host's entries (the loader's cache,
// for a symbolizer started on a crash), and a fresh /dev/shm for "/stasem".
void fresh_etc()
{
	if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
		fail("private mounts");
	if (mount("shm", "/dev/shm", "tmpfs", 0, "size=4m") != 0)
		fail("/dev/shm");
	const char *host = "/dev/shm/host-etc";
	if (mkdir(host, 0755) != 0 || mount("/etc", host, nullptr, MS_BIND | MS_REC, nullptr) != 0)
		fail("bind /etc");
	if (mount("etc", "/etc", "tmpfs", 0, "size=4m") != 0)
		fail("/etc");
	DIR *d = opendir(host);
	if (!d)
		fail(host);
	while (dirent *e = readdir(d)) {
		if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..") ||
		    !std::strcmp(e->d_name, "config"))
			continue;
		char from[512], to[512];
		std::snprintf(from, sizeof(from), "%s/%s", host, e->d_name);
		std::snprintf(to, sizeof(to), "/etc/%s", e->d_name);
		if (symlink(from, to) != 0)
			fail(to);
	}
	closedir(d);
	if (mkdir("/etc/config", 0755) != 0)
		fail("/etc/config");
	write_file("/etc/ORN.conf", "RDCNT=2\nBSSCNT=8\nWIFI6=1\nSTACNT=0\nRDTYPE=4\nIFIDX=0\n");
	write_file("/etc/kiv_release",
		   "SOFT_MAJOR=2\nSOFT_MINOR=1\nSOFT_RELEASE=3\nSOFT_PATCH=4\nSOFT_YEAR=2023\n"
		   "SOFT_MONTH=5\nSOFT_DAY=9\nPRD_TYPE=ORN-AP2000\n");
}

module_entry clisrv_help;	// clisrv without its socket

} // namespace

// Declared as the C library declares it: glibc takes the request as
// unsigned long and does not throw, musl takes an int.
template <typename> struct ioctl_decl;
template <typename Q, bool N> struct ioctl_decl<int(int, Q, ...) noexcept(N)> {
	using request = Q;
	static constexpr bool nothrow = N;
};
using libc_ioctl = ioctl_decl<decltype(::ioctl)>;

extern "C" int ioctl(int fd, libc_ioctl::request request, ...) noexcept(libc_ioctl::nothrow)
{
	va_list ap;
	va_start(ap, request);
	void *arg = va_arg(ap, void *);
	va_end(ap);
	// the kernel's 32 bits, whatever the declared type
	unsigned long req = static_cast<unsigned int>(request);
	if (fd >= 0 && fd == kestflow_fd)
		return kestflow_req(req, static_cast<kestflow_arg *>(arg));
	if (fd >= 0 && fd == sdwan_fd)
		return sdwan_req(req, arg);
	bool handled;
	int r = wireless_req(req, arg, &handled);
	if (handled)
		return r;
	return int(syscall(SYS_ioctl, fd, req, arg));
}

extern "C" int open(const char *path, int flags, ...)
{
	mode_t mode = 0;
	if (flags & (O_CREAT | O_TMPFILE)) {
		va_list ap;
		va_start(ap, flags);
		mode = mode_t(va_arg(ap, int));
		va_end(ap);
	}
	return open_any(path, flags, mode);
}

extern "C" int open64(const char *path, int flags, ...)
{
	mode_t mode = 0;
	if (flags & (O_CREAT | O_TMPFILE)) {
		va_list ap;
		va_start(ap, flags);
		mode = mode_t(va_arg(ap, int));
		va_end(ap);
	}
	return open_any(path, flags, mode);
}

void fuzz_platform_enter()
{
	static bool entered;
	if (entered)
		return;
	entered = true;
	enter_namespaces();
	fresh_etc();
	// every diagnostic line runs (the secret masks among them), none is kept
	debug_mask = 0x1f;
	if (!std::freopen("/dev/null", "w", stdout))
		fail("stdout");
}

void fuzz_tape_set(const uint8_t *data, size_t size)
{
	tape = data;
	tape_len = size;
	tape_pos = 0;
}

module_entry *const *fuzz_modules(size_t *n)
{
	clisrv_help = clisrv_module;
	clisrv_help.init = nullptr;
	clisrv_help.deinit = nullptr;
	static module_entry *const table[] = {
		&module_module,	   &proc_module,    &database_module, &driver_module,
		&radio_module,	   &bss_module,	    &flow_driver_module, &flowlimit_module,
		&sdwan_module,	   &portmap_module, &tuple_module,    &bridge_module,
		&flowsdwan_module, &sta_module,	    &sys_module,      &usrcfg_module,
		&clisrv_help,
	};
	*n = sizeof(table) / sizeof(table[0]);
	return table;
}

int fuzz_modules_start()
{
	fuzz_platform_enter();
	fuzz_tape_set(nullptr, 0);
	// each input starts from the factory state
	unlink("/etc/config/kiv.conf");
	module_cfg = module_config {};
	proc_init();
	size_t n;
	module_entry *const *table = fuzz_modules(&n);
	// the start's complaints (no board file in this /tmp) on every input
	// would drown the fuzzer's own lines
	static int quiet = int(syscall(SYS_openat, AT_FDCWD, "/dev/null", O_WRONLY | O_CLOEXEC, 0));
	int saved = dup(2);
	dup2(quiet, 2);
	int r = module_init_table(table, n);
	dup2(saved, 2);
	close(saved);
	return r;
}

void fuzz_modules_stop()
{
	module_deinit();
	proc_deinit();
	kestflow_fd = -1;
	sdwan_fd = -1;
}
