// The inspection socket: one request per connection on the ipc thread, the
// command table, and the writers of reply messages.
#include "runtime/ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/crb.h"
#include "runtime/ossock.h"
#include "runtime/sysinfo.h"

namespace {

ipc_ctx ctx = {-1, -1, nullptr};
volatile sig_atomic_t ipc_stop_flag = 0;

// The request as received, handed to the operations: ctx.buf is also the
// reply buffer, which the first reply line overwrites.
ipc_msg req_copy;

// Minimum payload lengths, -1 for numbers without a command.
constexpr int min_len[IPC_CMD_MAX + 1] = {
	-1,                                   // 0
	0,                                    // 1 dump
	28, 16, 4, 0, 0, 0, 0, 0, 1, 1,       // 2..11
	1, 0, 248, 1, 0, 0, 1, 1, 0,          // 12..20
	4, 1, 1,                              // 21..23
};

ipc_op ops[IPC_CMD_MAX + 1];
ipc_dump_fn dumps[IPC_DUMP_COUNT];

// A client that connected but sends nothing is given this many one-second
// waits before it is dropped; each wait also tests the stop flag.
constexpr int IPC_RECV_WAITS = 3;

void send_all(int fd, const void *p, size_t n)
{
	const char *c = static_cast<const char *>(p);
	while (n > 0) {
		ssize_t w = send(fd, c, n, MSG_NOSIGNAL);
		if (w <= 0)
			return;
		c += w;
		n -= static_cast<size_t>(w);
	}
}

void ipc_vprintf_type(ipc_ctx *c, uint16_t type, const char *fmt, va_list ap)
{
	if (!c || c->conn_fd == -1 || !c->buf)
		return;
	// Whole message cleared: no byte of an earlier request leaves.
	memset(c->buf, 0, IPC_MSG_SIZE);
	auto *m = reinterpret_cast<ipc_msg *>(c->buf);
	m->type = type;
	vsnprintf(m->text, IPC_MSG_TEXT, fmt, ap);
	m->len = static_cast<uint16_t>(strlen(m->text) + 1);
	send_all(c->conn_fd, c->buf, IPC_MSG_SIZE);
}

void dump_section(ipc_dump_id id, ipc_ctx *c)
{
	if (dumps[id])
		dumps[id](c);
}

bool peer_allowed(int fd)
{
	struct ucred cred;
	socklen_t len = sizeof(cred);
	if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
		return false;
	return cred.uid == 0 || cred.uid == geteuid();
}

bool wait_readable(int fd)
{
	for (int i = 0; i < IPC_RECV_WAITS && !ipc_stop_flag; i++) {
		struct pollfd p = {fd, POLLIN, 0};
		int r = poll(&p, 1, 1000);
		if (r > 0)
			return true;
		if (r < 0 && errno != EINTR)
			return false;
	}
	return false;
}

void serve(int fd)
{
	if (!peer_allowed(fd))
		return;
	// A client that stops reading must not hold the core thread's lock.
	struct timeval tv = {1, 0};
	setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
	if (!wait_readable(fd))
		return;
	memset(ctx.buf, 0, IPC_MSG_SIZE);
	ssize_t n = recv(fd, ctx.buf, IPC_MSG_SIZE, 0);
	if (n <= 0)
		return;
	apd_lock_guard lock;
	ctx.conn_fd = fd;
	ipc_handle_request(&ctx, static_cast<size_t>(n));
	ctx.conn_fd = -1;
}

} // namespace

void ipc_printf(ipc_ctx *c, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	ipc_vprintf_type(c, 1, fmt, ap);
	va_end(ap);
}

void ipc_printf_type(ipc_ctx *c, uint16_t type, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	ipc_vprintf_type(c, type, fmt, ap);
	va_end(ap);
}

int ipc_cmd_min_len(uint16_t cmd)
{
	return cmd <= IPC_CMD_MAX ? min_len[cmd] : -1;
}

int ipc_cmd_register(uint16_t cmd, ipc_op op)
{
	if (cmd < IPC_CMD_LAN_ADD || cmd > IPC_CMD_MAX || !op)
		return APD_ERR_INVAL;
	ops[cmd] = op;
	return APD_OK;
}

int ipc_dump_register(ipc_dump_id id, ipc_dump_fn fn)
{
	if (id < 0 || id >= IPC_DUMP_COUNT || !fn)
		return APD_ERR_INVAL;
	dumps[id] = fn;
	return APD_OK;
}

uint8_t ipc_req_u8(const ipc_msg *req, size_t off)
{
	return off < IPC_MSG_TEXT ? static_cast<uint8_t>(req->text[off]) : 0;
}

uint32_t ipc_req_u32(const ipc_msg *req, size_t off)
{
	uint32_t v = 0;
	if (off + 4 <= IPC_MSG_TEXT)
		memcpy(&v, req->text + off, 4);
	return v;
}

void ipc_handle_request(ipc_ctx *c, size_t n)
{
	if (n == 0 || !c->buf)
		return;
	// Text arguments end inside the message whatever the client sent.
	c->buf[IPC_MSG_SIZE - 1] = 0;
	memcpy(&req_copy, c->buf, IPC_MSG_SIZE);
	uint16_t cmd = req_copy.type;

	if (cmd == IPC_CMD_DUMP) {
		core_dump(c);
		dump_section(IPC_DUMP_SAC, c);
		dump_section(IPC_DUMP_SAC_MSG, c);
		sys_dump(c);
		dump_section(IPC_DUMP_WL, c);
		dump_section(IPC_DUMP_ETH, c);
		crb_dump(c);
		ioctl_sock_dump(c);
		if (c->conn_fd != -1) {
			memset(c->buf, 0, IPC_MSG_SIZE);
			send_all(c->conn_fd, c->buf, IPC_MSG_SIZE);
		}
		return;
	}
	int min = ipc_cmd_min_len(cmd);
	if (min < 0 || !ops[cmd] || req_copy.len < min)
		return;
	if (ops[cmd](c, &req_copy) != 0 && c->conn_fd != -1)
		send_all(c->conn_fd, c->buf, IPC_MSG_SIZE);
}

int os_socket_domain_listen(const char *path, int backlog)
{
	struct sockaddr_un sa = {};
	if (!path || !path[0] || backlog < 1 || strlen(path) >= sizeof(sa.sun_path))
		return -1;
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0) {
		APD_PERROR("domainsock");
		return -1;
	}
	sa.sun_family = AF_UNIX;
	strcpy(sa.sun_path, path);
	unlink(path);
	if (bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof(sa)) != 0) {
		APD_PERROR("domainbind");
		close(fd);
		return -1;
	}
	if (listen(fd, backlog) != 0) {
		APD_PERROR("domainlisten");
		close(fd);
		return -1;
	}
	return fd;
}

int ipc_init()
{
	ctx.buf = static_cast<uint8_t *>(calloc(1, IPC_MSG_SIZE));
	if (!ctx.buf)
		return APD_ERR_NOMEM;
	ctx.listen_fd = os_socket_domain_listen(IPC_SOCK_PATH, 1);
	if (ctx.listen_fd < 0) {
		free(ctx.buf);
		ctx.buf = nullptr;
		return APD_ERR_IPC;
	}
	ctx.conn_fd = -1;
	return APD_OK;
}

void ipc_deinit()
{
	free(ctx.buf);
	ctx.buf = nullptr;
	if (ctx.listen_fd >= 0) {
		close(ctx.listen_fd);
		unlink(IPC_SOCK_PATH);
	}
	ctx.listen_fd = -1;
	ctx.conn_fd = -1;
	ipc_stop_flag = 1;
}

void ipc_stop()
{
	ipc_stop_flag = 1;
}

ipc_ctx *ipc_get_ctx()
{
	return &ctx;
}

void ipc_loop()
{
	while (!ipc_stop_flag) {
		struct pollfd p = {ctx.listen_fd, POLLIN, 0};
		if (poll(&p, 1, 1000) <= 0)
			continue;
		int fd = accept4(ctx.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
		if (fd < 0)
			continue;
		serve(fd);
		close(fd);
	}
}
