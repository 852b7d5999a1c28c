// Module "clisrv": the command socket. One request per connection: a
// 1080-byte record in, the same record back; arguments and output travel in
// the client's own System V segment.
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "clisrv.h"
#include "cmd_arg.h"
#include "database.h"
#include "debug.h"
#include "module.h"
#include "os.h"
#include "proc.h"

// The segment must be the peer's own, and never our database.
void *clisrv_attach(const struct ucred &peer, int shm_id, size_t *segsz)
{
	if (shm_id == database_shm_id())
		return nullptr;
	struct shmid_ds ds;
	if (shmctl(shm_id, IPC_STAT, &ds) < 0)
		return nullptr;
	if (ds.shm_cpid != peer.pid || ds.shm_perm.cuid != peer.uid || ds.shm_segsz < 1)
		return nullptr;
	*segsz = ds.shm_segsz;
	return shm_attach(shm_id);
}

namespace {

constexpr int CLISRV_FIRST_DATA_MS = 500;
constexpr int CLISRV_RECORD_MS = 1000;

int clisrv_fd = -1;
char clisrv_argbuf[CMD_ARG_TEXT_MAX];

// Only root or our own user may talk to us.
bool clisrv_peer_ok(int fd, struct ucred *cred)
{
	socklen_t len = sizeof(*cred);
	if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &len) < 0 || len != sizeof(*cred))
		return false;
	return cred->uid == 0 || cred->uid == getuid();
}

void clisrv_serve(int c, const struct ucred &peer, int64_t deadline)
{
	uint8_t wire[CMD_ARG_WIRE_SIZE];
	if (sock_recv_all_until(c, wire, sizeof(wire), deadline) != int(sizeof(wire)))
		return;	// result 8: nobody to tell

	cmd_arg arg;
	cmd_arg_decode(wire, &arg);
	void *seg = nullptr;
	size_t segsz = 0;
	if (arg.arg_len < int32_t(CMD_ARG_TEXT_MAX) && arg.shm_id > 0)
		seg = clisrv_attach(peer, arg.shm_id, &segsz);
	clisrv_process(&arg, static_cast<char *>(seg), segsz);
	cmd_arg_encode(&arg, wire);
	if (sock_send_all(c, wire, sizeof(wire)) != int(sizeof(wire)))
		MNG_LOG(DBG_ERR, "send failed");
	if (seg)
		shm_detach(seg);
}

void clisrv_handle_request(void *)
{
	int c = sock_accept(clisrv_fd, 1);
	if (c < 0)
		return;
	// However the client paces its bytes, it holds the loop (the timers and
	// every other client) for at most this long.
	int64_t deadline = mono_ms() + CLISRV_FIRST_DATA_MS + CLISRV_RECORD_MS;
	struct ucred peer;
	if (!clisrv_peer_ok(c, &peer)) {
		close(c);
		return;
	}
	if (!poll_in(c, CLISRV_FIRST_DATA_MS)) {
		MNG_LOG(DBG_ERR, "socket no data in 500ms");
		close(c);
		return;
	}
	if (!sock_error(c))
		clisrv_serve(c, peer, deadline);
	close(c);
}

int clisrv_init(module_config *)
{
	clisrv_fd = sock_listen(CLISRV_SOCK_PATH);
	if (clisrv_fd < 0) {
		MNG_LOG(DBG_ERR, "socket failed");
		return MNG_ERR_SYSTEM;
	}
	if (proc_poll_add(clisrv_fd, clisrv_handle_request, nullptr)) {
		MNG_LOG(DBG_ERR, "add proc failed");
		close(clisrv_fd);
		clisrv_fd = -1;
		return MNG_ERR_SETUP;
	}
	return 0;
}

void clisrv_deinit(module_config *)
{
	proc_poll_del(clisrv_fd);
	MNG_LOG(DBG_INFO, "goodbye clisrv");
}

int clisrv_cmd(cmd_arg *arg)
{
	if (arg->code != CMD_HELP)
		return 0;
	int n = cmd_arg_printf(arg, "cli server help:\n");
	n += cmd_arg_printf(arg, "\t\tsock:%d\n", clisrv_fd);
	arg->out_size = uint32_t(n) + 1;
	return 0;
}

} // namespace

void clisrv_process(cmd_arg *arg, char *seg, size_t segsz)
{
	arg->result = CMD_RES_OK;
	arg->out_used = 0;	// the client's value means nothing
	if (arg->arg_len >= int32_t(CMD_ARG_TEXT_MAX) || arg->shm_id <= 0) {
		arg->result = CMD_RES_BAD;
		return;
	}
	if (!seg || !segsz) {
		arg->result = CMD_RES_SHM;
		return;
	}
	if (arg->out_size > segsz)
		arg->out_size = uint32_t(segsz);
	if (arg->arg_len >= 1) {
		size_t n = size_t(arg->arg_len) < segsz ? size_t(arg->arg_len) : segsz;
		std::memcpy(clisrv_argbuf, seg, n);
		clisrv_argbuf[n - 1] = '\0';
	} else {
		clisrv_argbuf[0] = '\0';
	}
	seg[0] = '\0';
	arg->out_used = 0;
	arg->arg_text = clisrv_argbuf;
	arg->out_buf = seg;
	cmd_arg_exec(arg);
}

module_entry clisrv_module = {MODULE_ID_CLISRV, -1, 0, "clisrv", clisrv_init, clisrv_deinit,
			      clisrv_cmd, nullptr, nullptr};
