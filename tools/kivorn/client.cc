// kivorn's request exchange with ornmng.
#include "client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cmd_arg.h"

namespace {

// How long a running daemon may take for one request.
constexpr int KIVORN_REPLY_MS = 10000;
constexpr int KIVORN_CONNECT_MS = 5000;

int wait_fd(int fd, short events, int ms)
{
	struct pollfd p = {fd, events, 0};
	int r;
	do
		r = poll(&p, 1, ms);
	while (r < 0 && errno == EINTR);
	return r;
}

int connect_daemon(std::string *err)
{
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0) {
		*err = std::string("socket: ") + std::strerror(errno);
		return -1;
	}
	// A busy daemon's backlog may be full: a blocking connect waits for a
	// place, bounded by the send timeout. No daemon fails at once.
	struct timeval tv = {KIVORN_CONNECT_MS / 1000, 0};
	setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
	struct sockaddr_un sun {};
	sun.sun_family = AF_UNIX;
	std::strcpy(sun.sun_path, CLISRV_SOCK_PATH);
	int r;
	do
		r = connect(fd, reinterpret_cast<sockaddr *>(&sun), sizeof(sun));
	while (r < 0 && errno == EINTR);
	if (r < 0) {
		int e = errno;
		close(fd);
		if (e == EAGAIN || e == EINPROGRESS)
			*err = "ornmng is busy: no connection within 5 s";
		else
			*err = std::string("ornmng is not running (" CLISRV_SOCK_PATH ": ") +
			       std::strerror(e) + ")";
		return -1;
	}
	return fd;
}

bool send_all(int fd, const uint8_t *p, size_t len)
{
	size_t done = 0;
	while (done < len) {
		if (wait_fd(fd, POLLOUT, KIVORN_CONNECT_MS) <= 0)
			return false;
		ssize_t r = send(fd, p + done, len - done, MSG_NOSIGNAL);
		if (r < 0 && (errno == EINTR || errno == EAGAIN))
			continue;
		if (r <= 0)
			return false;
		done += size_t(r);
	}
	return true;
}

bool recv_all(int fd, uint8_t *p, size_t len)
{
	size_t done = 0;
	while (done < len) {
		if (wait_fd(fd, POLLIN, KIVORN_REPLY_MS) <= 0)
			return false;
		ssize_t r = recv(fd, p + done, len - done, 0);
		if (r < 0 && (errno == EINTR || errno == EAGAIN))
			continue;
		if (r <= 0)
			return false;
		done += size_t(r);
	}
	return true;
}

const char *const refused_text = "ornmng serves root only: run kivorn as root";

// ornmng answers root and its own user only. Ahead of connecting, the
// socket's owner stands for the daemon's user; once connected, its
// credentials (a daemon that closes on us without an answer refused us).
bool refused_by_owner()
{
	struct stat st;
	return geteuid() != 0 && stat(CLISRV_SOCK_PATH, &st) == 0 && st.st_uid != geteuid();
}

bool refused_by_peer(int fd)
{
	struct ucred cred;
	socklen_t len = sizeof(cred);
	if (geteuid() == 0)
		return false;
	return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0 ||
	       cred.uid != geteuid();
}

void put32(uint8_t *p, uint32_t v)
{
	std::memcpy(p, &v, 4);
}

uint32_t get32(const uint8_t *p)
{
	uint32_t v;
	std::memcpy(&v, p, 4);
	return v;
}

} // namespace

int kivorn_request(const char *module, uint32_t code, const char *args, kivorn_reply *reply,
		   std::string *err, size_t seg_size)
{
	size_t alen = std::strlen(args) + 1;
	if (alen >= CMD_ARG_TEXT_MAX) {
		*err = "arguments too long (at most 1022 characters)";
		return -1;
	}
	if (std::strlen(module) >= CMD_ARG_NAME_SIZE) {
		*err = "module name too long";
		return -1;
	}
	if (seg_size < alen)
		seg_size = alen;
	if (refused_by_owner()) {
		*err = refused_text;
		return KIVORN_REFUSED;
	}
	int fd = connect_daemon(err);
	if (fd < 0)
		return -1;
	int id = shmget(IPC_PRIVATE, seg_size, IPC_CREAT | 0600);
	if (id < 0) {
		*err = std::string("shmget: ") + std::strerror(errno);
		close(fd);
		return -1;
	}
	char *seg = static_cast<char *>(shmat(id, nullptr, 0));
	// Removal is deferred by the kernel until the last detach.
	shmctl(id, IPC_RMID, nullptr);
	if (seg == reinterpret_cast<char *>(-1)) {
		*err = std::string("shmat: ") + std::strerror(errno);
		close(fd);
		return -1;
	}
	std::memcpy(seg, args, alen);

	uint8_t wire[CMD_ARG_WIRE_SIZE] = {};
	put32(wire + cmd_wire::CODE, code);
	put32(wire + cmd_wire::SHM_ID, uint32_t(id));
	put32(wire + cmd_wire::ARG_LEN, uint32_t(alen));
	put32(wire + cmd_wire::OUT_SIZE, uint32_t(seg_size));
	std::memcpy(wire + cmd_wire::MODULE_NAME, module, std::strlen(module));

	int rc = KIVORN_UNREACHABLE;
	bool sent = send_all(fd, wire, sizeof(wire));
	if (sent && recv_all(fd, wire, sizeof(wire))) {
		rc = kivorn_read_reply(wire, seg, seg_size, reply);
	} else if (refused_by_peer(fd)) {
		*err = refused_text;
		rc = KIVORN_REFUSED;
	} else {
		*err = sent ? "ornmng did not answer the request" : "cannot send the request to ornmng";
	}
	shmdt(seg);
	close(fd);
	return rc;
}

int kivorn_read_reply(const uint8_t *wire, const char *seg, size_t seg_size, kivorn_reply *reply)
{
	reply->result = get32(wire + cmd_wire::RESULT);
	reply->out_size = get32(wire + cmd_wire::OUT_SIZE);
	reply->out_used = get32(wire + cmd_wire::OUT_USED);
	// the output ends at its NUL, or at the end of the segment
	reply->out.assign(seg, strnlen(seg, seg_size));
	return 0;
}

bool kivorn_join_args(int argc, char **argv, std::string *text, std::string *err)
{
	text->clear();
	for (int i = 0; i < argc; i++) {
		const char *w = argv[i];
		const char *eq = std::strchr(w, '=');
		if (i)
			*text += ' ';
		if (!eq || !std::strchr(eq + 1, ' ') || eq[1] == '"') {
			*text += w;
			continue;
		}
		// in quotes, " and \ are escaped as the daemon's grammar reads them
		text->append(w, size_t(eq + 1 - w));
		*text += '"';
		for (const char *p = eq + 1; *p; p++) {
			if (*p == '"' || *p == '\\')
				*text += '\\';
			*text += *p;
		}
		*text += '"';
	}
	if (text->size() + 1 >= CMD_ARG_TEXT_MAX) {
		*err = "arguments too long (at most 1022 characters)";
		return false;
	}
	return true;
}

const char *kivorn_result_text(uint32_t result)
{
	switch (result) {
	case CMD_RES_BAD: return "malformed request or bad value";
	case CMD_RES_NO_MODULE: return "no such module";
	case CMD_RES_FAILED: return "the module refused the command";
	case CMD_RES_RECV: return "request not received";
	case CMD_RES_SHM: return "segment cannot be attached";
	case CMD_RES_NO_HANDLER: return "the module takes no commands";
	case CMD_RES_RANGE: return "radio or BSS index out of range";
	default: return "failed";
	}
}
