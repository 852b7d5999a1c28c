// Round trips of kivorn-style requests to a running ornmng, beside the floor
// of the same exchange against a bare in-process peer (connect, 1080 bytes
// each way, a segment created, attached, detached and removed). Prints one
// JSON object.
//   orn-mng-rtt N [--counters FILE] [--pid PID]
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client.h"
#include "ornalloc.h"
#include "ornmng_request.h"

namespace {

const char *const floor_path = "/tmp/.orn-mng-floor.sock";
using clk = std::chrono::steady_clock;

bool io_all(int fd, uint8_t *p, size_t n, bool out)
{
	size_t done = 0;
	while (done < n) {
		ssize_t r = out ? send(fd, p + done, n - done, MSG_NOSIGNAL) : recv(fd, p + done, n - done, 0);
		if (r <= 0)
			return false;
		done += size_t(r);
	}
	return true;
}

void floor_server(int lfd, std::atomic<bool> *stop)
{
	uint8_t buf[CMD_ARG_WIRE_SIZE];
	while (!*stop) {
		int c = accept(lfd, nullptr, nullptr);
		if (c < 0)
			continue;
		if (io_all(c, buf, sizeof(buf), false))
			io_all(c, buf, sizeof(buf), true);
		close(c);
	}
}

bool floor_request()
{
	int id = shmget(IPC_PRIVATE, KIVORN_SEG_SIZE, IPC_CREAT | 0600);
	char *seg = static_cast<char *>(shmat(id, nullptr, 0));
	shmctl(id, IPC_RMID, nullptr);
	seg[0] = '\0';
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_un sun {};
	sun.sun_family = AF_UNIX;
	std::strcpy(sun.sun_path, floor_path);
	uint8_t wire[CMD_ARG_WIRE_SIZE] = {};
	bool ok = connect(fd, reinterpret_cast<sockaddr *>(&sun), sizeof(sun)) == 0 &&
		  io_all(fd, wire, sizeof(wire), true) && io_all(fd, wire, sizeof(wire), false);
	close(fd);
	shmdt(seg);
	return ok;
}

bool daemon_request()
{
	kivorn_reply reply;
	std::string err;
	return kivorn_request("sys", CMD_STATUS, "", &reply, &err) == 0;
}

struct stats {
	double p50, p99, rate;
};

stats measure(int n, bool (*fn)())
{
	std::vector<double> us;
	us.reserve(size_t(n));
	auto t0 = clk::now();
	for (int i = 0; i < n; i++) {
		auto a = clk::now();
		if (!fn()) {
			std::fprintf(stderr, "request %d failed\n", i);
			std::exit(1);
		}
		us.push_back(std::chrono::duration<double, std::micro>(clk::now() - a).count());
	}
	double total = std::chrono::duration<double>(clk::now() - t0).count();
	std::sort(us.begin(), us.end());
	return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)], n / total};
}

long long allocations(const char *path)
{
	if (!path)
		return -1;
	FILE *f = std::fopen(path, "rb");
	if (!f)
		return -1;
	uint8_t b[ORN_ALLOC_FILE_SIZE];
	size_t n = std::fread(b, 1, sizeof(b), f);
	std::fclose(f);
	if (n != sizeof(b))
		return -1;
	const int kinds[] = {ORN_ALLOC_MALLOC, ORN_ALLOC_CALLOC, ORN_ALLOC_REALLOC,
			     ORN_ALLOC_MEMALIGN, ORN_ALLOC_NEW, ORN_ALLOC_NEW_ARRAY};
	long long sum = 0;
	for (int k : kinds) {
		uint64_t calls;
		std::memcpy(&calls, b + 16 + 16 * k, 8);
		sum += (long long)calls;
	}
	return sum;
}

long private_dirty_kb(long pid)
{
	char path[64];
	std::snprintf(path, sizeof(path), "/proc/%ld/smaps_rollup", pid);
	FILE *f = std::fopen(path, "r");
	if (!f)
		return -1;
	char line[256];
	long kb = -1;
	while (std::fgets(line, sizeof(line), f))
		if (std::sscanf(line, "Private_Dirty: %ld kB", &kb) == 1)
			break;
	std::fclose(f);
	return kb;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2) {
		std::fprintf(stderr, "usage: orn-mng-rtt N [--counters FILE] [--pid PID]\n");
		return 64;
	}
	int n = std::atoi(argv[1]);
	const char *counters = nullptr;
	long pid = 0;
	for (int i = 2; i + 1 < argc; i += 2) {
		if (!std::strcmp(argv[i], "--counters"))
			counters = argv[i + 1];
		else if (!std::strcmp(argv[i], "--pid"))
			pid = std::atol(argv[i + 1]);
	}
	long dirty = pid ? private_dirty_kb(pid) : -1;

	unlink(floor_path);
	int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_un sun {};
	sun.sun_family = AF_UNIX;
	std::strcpy(sun.sun_path, floor_path);
	if (bind(lfd, reinterpret_cast<sockaddr *>(&sun), sizeof(sun)) < 0 || listen(lfd, 16) < 0) {
		std::perror("floor socket");
		return 1;
	}
	std::atomic<bool> stop{false};
	std::thread server(floor_server, lfd, &stop);

	measure(n / 10 + 1, floor_request);	// warm up both paths
	measure(n / 10 + 1, daemon_request);
	stats fl = measure(n, floor_request);
	long long a0 = allocations(counters);
	stats rq = measure(n, daemon_request);
	long long a1 = allocations(counters);

	stop = true;
	floor_request();	// wakes the server's accept
	server.join();
	close(lfd);
	unlink(floor_path);

	std::printf("{\"n\": %d, \"floor\": {\"p50\": %.2f, \"p99\": %.2f, \"rate\": %.1f}, "
		    "\"request\": {\"p50\": %.2f, \"p99\": %.2f, \"rate\": %.1f}, "
		    "\"allocs_per_request\": %s, \"private_dirty_kb\": %ld}\n",
		    n, fl.p50, fl.p99, fl.rate, rq.p50, rq.p99, rq.rate,
		    a0 >= 0 && a1 >= 0 ? std::to_string(double(a1 - a0) / n).c_str() : "null", dirty);
	return 0;
}
