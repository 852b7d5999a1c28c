// devsim_probe: issues driver requests as the daemons do, one per input
// line, and prints each outcome on one line. Run under LD_PRELOAD.
//
//   iw IFNAME REQ FLAGS LEN [HEX]   wireless request; LEN -1: no buffer, HEX
//                                   fills the 16-byte union instead
//   open PATH                       open read-write (kept per path)
//   close PATH
//   flow GROUP OP LEN [HEX]         /dev/kestflow request
//   sdwan CMD [HEX]                 /dev/sdwan request with a HEX record
//   threads N M                     N threads, M "get 0x511" each, then fork
//                                   a child that asks once more
//   passthrough                     ioctls the interposer must not take
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <kestflow.h>

namespace {

int g_sock = -1;
std::map<std::string, int> g_fds;

struct iw_req {
	char name[16];
	union {
		struct {
			void *pointer;
			uint16_t length;
			uint16_t flags;
		} data;
		uint8_t raw[16];
	} u;
};

std::vector<uint8_t> unhex(const std::string &s)
{
	std::vector<uint8_t> v;
	for (size_t i = 0; i + 1 < s.size(); i += 2)
		v.push_back(static_cast<uint8_t>(strtoul(s.substr(i, 2).c_str(), nullptr, 16)));
	return v;
}

std::string hex(const uint8_t *p, size_t n)
{
	std::string s;
	char b[3];
	for (size_t i = 0; i < n; i++) {
		snprintf(b, sizeof(b), "%02x", p[i]);
		s += b;
	}
	return s;
}

// The errno names the tests expect (glibc's strerrorname_np is not in musl).
const char *errno_name(int err)
{
	static const struct {
		int err;
		const char *name;
	} names[] = {
		{EPERM, "EPERM"}, {ENOENT, "ENOENT"}, {EIO, "EIO"},
		{E2BIG, "E2BIG"}, {EBADF, "EBADF"}, {EAGAIN, "EAGAIN"},
		{ENOMEM, "ENOMEM"}, {EACCES, "EACCES"}, {EFAULT, "EFAULT"},
		{ENODEV, "ENODEV"}, {EINVAL, "EINVAL"}, {ENOTTY, "ENOTTY"},
		{ENOSPC, "ENOSPC"}, {EOPNOTSUPP, "EOPNOTSUPP"}, {ETIMEDOUT, "ETIMEDOUT"},
		{ECONNREFUSED, "ECONNREFUSED"},
	};
	for (const auto &n : names)
		if (n.err == err)
			return n.name;
	static thread_local char other[16];
	snprintf(other, sizeof other, "E%d", err);
	return other;
}

void outcome(int rc, int err)
{
	printf("rc=%d errno=%s", rc, rc < 0 ? errno_name(err) : "0");
}

int get_authmode()
{
	uint32_t v = 0;
	iw_req r{};
	strcpy(r.name, "mtk00");
	r.u.data.pointer = &v;
	r.u.data.length = 4;
	r.u.data.flags = 0x511;
	return ioctl(g_sock, 0x8BE1, &r);
}

void threads(int n, int m)
{
	std::vector<std::thread> ts;
	std::vector<int> ok(n);
	for (int i = 0; i < n; i++)
		ts.emplace_back([&, i] {
			for (int k = 0; k < m; k++)
				ok[i] += get_authmode() == 0;
		});
	// A fork while the threads are busy: the child must still get answers.
	pid_t pid = fork();
	if (pid == 0)
		_exit(get_authmode() == 0 ? 0 : 1);
	int status = -1;
	waitpid(pid, &status, 0);
	for (auto &t : ts)
		t.join();
	int total = 0;
	for (int v : ok)
		total += v;
	printf("ok=%d child=%d", total, WEXITSTATUS(status));
}

// Requests the interposer must hand to the kernel untouched.
void passthrough()
{
	int p[2];
	if (pipe(p) < 0)
		return;
	if (write(p[1], "abc", 3) != 3)
		return;
	int n = -1;
	int rc = ioctl(p[0], FIONREAD, &n);
	printf("fionread=%d/%d", rc, n);
	// A wireless request number on a name that is not ours.
	iw_req r{};
	strcpy(r.name, "lo");
	rc = ioctl(g_sock, 0x8B1B, &r);
	printf(" lo_essid=%d/%s", rc, rc < 0 ? errno_name(errno) : "0");
	close(p[0]);
	close(p[1]);
}

void run(const std::string &line)
{
	std::istringstream in(line);
	std::string cmd;
	in >> cmd;
	if (cmd == "iw") {
		std::string name, req, flags, data;
		long len;
		in >> name >> req >> flags >> len >> data;
		iw_req r{};
		snprintf(r.name, sizeof(r.name), "%s", name.c_str());
		std::vector<uint8_t> buf = unhex(data);
		errno = 0;
		int rc;
		if (len < 0) {
			if (!buf.empty())
				memcpy(r.u.raw, buf.data(), buf.size() < 16 ? buf.size() : 16);
			rc = ioctl(g_sock, strtoul(req.c_str(), nullptr, 16), &r);
			outcome(rc, errno);
			printf(" union=%s", hex(r.u.raw, 16).c_str());
		} else {
			buf.resize(static_cast<size_t>(len));
			r.u.data.pointer = len ? buf.data() : nullptr;
			r.u.data.length = static_cast<uint16_t>(len);
			r.u.data.flags = static_cast<uint16_t>(strtoul(flags.c_str(), nullptr, 16));
			rc = ioctl(g_sock, strtoul(req.c_str(), nullptr, 16), &r);
			outcome(rc, errno);
			printf(" length=%u flags=%#x data=%s", r.u.data.length, r.u.data.flags,
			       hex(buf.data(), buf.size()).c_str());
		}
	} else if (cmd == "open") {
		std::string path;
		in >> path;
		int fd = open(path.c_str(), O_RDWR);
		outcome(fd < 0 ? -1 : 0, errno);
		if (fd >= 0)
			g_fds[path] = fd;
	} else if (cmd == "close") {
		std::string path;
		in >> path;
		printf("rc=%d", close(g_fds[path]));
		g_fds.erase(path);
	} else if (cmd == "flow") {
		unsigned group, op;
		long len;
		std::string data;
		in >> group >> op >> len >> data;
		std::vector<uint8_t> buf = unhex(data);
		buf.resize(static_cast<size_t>(len));
		kestflow_arg a{};
		a.data = reinterpret_cast<uintptr_t>(len ? buf.data() : nullptr);
		a.len = static_cast<uint32_t>(len);
		a.op = op;
		int rc = ioctl(g_fds[KESTFLOW_DEV_PATH], KESTFLOW_REQ(group), &a);
		outcome(rc, errno);
		printf(" data=%s", hex(buf.data(), buf.size()).c_str());
	} else if (cmd == "sdwan") {
		std::string req, data;
		in >> req >> data;
		std::vector<uint8_t> buf = unhex(data);
		int rc = ioctl(g_fds["/dev/sdwan"], strtoul(req.c_str(), nullptr, 16), buf.data());
		outcome(rc, errno);
		printf(" data=%s", hex(buf.data(), buf.size()).c_str());
	} else if (cmd == "threads") {
		int n, m;
		in >> n >> m;
		threads(n, m);
	} else if (cmd == "passthrough") {
		passthrough();
	} else {
		printf("unknown command %s", cmd.c_str());
	}
	printf("\n");
	fflush(stdout);
}

}  // namespace

int main()
{
	g_sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	char line[1 << 18];
	while (fgets(line, sizeof(line), stdin)) {
		line[strcspn(line, "\n")] = 0;
		if (line[0])
			run(line);
	}
	return 0;
}
