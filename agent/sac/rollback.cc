// Configuration rollback: the watch after a configuration task, the
// decision, putting the snapshot back and replaying it, and the inspection
// command that shows, confirms or rolls back by hand.
//
// Clocks: the record on disk holds wall-clock seconds, so a new process
// knows the deadline; a running agent counts down on the monotonic clock,
// so a step of the wall clock neither fires the rollback early nor holds it.
// A deadline further away than the grace period (the clock went back) is
// cut to the grace period.
#include "sac/rollback.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/ipc.h"
#include "runtime/ossock.h"
#include "sac/client.h"
#include "sac/rollback_internal.h"
#include "uci.h"

extern char **environ;

namespace {

constexpr const char *SETTINGS = "/etc/config/orn";
constexpr uint32_t GRACE_MIN = 60;
constexpr uint32_t GRACE_MAX = 86400;
// kivorn's exit status when ornmng does not answer.
constexpr int KIVORN_UNREACHABLE = 255;
// ornmng's own replay of /etc/config/kiv.conf, the one it runs at every
// start, asked of a running ornmng.
constexpr const char *REPLAY_ARGV[] = {"kivorn", "reload", nullptr};
// Rounds of bridge requests: removals, bridges, ports, and one to spare.
constexpr int UNDO_ROUNDS = 4;

struct rb_state {
	uint32_t grace = 0;       // 0: off
	bool pending = false;
	rb_record rec;
	uint64_t due = 0;         // monotonic second of the deadline
	// A heartbeat went out after the last task while nothing sent before
	// it waited in the socket: from now on a datagram confirms.
	bool armed = false;
	rb_layout layout;         // of the snapshot, while a replay waits
	bool have_layout = false;
	std::string how;          // of the rollback under way
};

rb_state st;

int64_t wall_now() { return static_cast<int64_t>(time(nullptr)); }

// Runs kivorn with argv (no shell: names from the system stay arguments)
// and returns its exit status; what it printed, cut, into *out.
int run_kivorn(const char *const argv[], std::string *out)
{
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0)
		return 127;
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
	posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
	pid_t pid;
	int err = posix_spawnp(&pid, argv[0], &fa, nullptr, const_cast<char *const *>(argv),
			       environ);
	posix_spawn_file_actions_destroy(&fa);
	close(fds[1]);
	if (err) {
		close(fds[0]);
		return 127;
	}
	char buf[256];
	ssize_t n;
	while ((n = read(fds[0], buf, sizeof buf)) != 0) {
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			break;
		if (out && out->size() < 200)
			out->append(buf, size_t(n));
	}
	close(fds[0]);
	int status = 0;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
	int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
	std::string shown;
	for (int i = 1; argv[i]; i++)
		shown += std::string(i > 1 ? " " : "") + argv[i];
	APD_DEBUG("kivorn %s: %d", shown.c_str(), rc);
	return rc;
}

// The bridge requests that bring back the layout of the snapshot for the
// names the change gave: false when ornmng did not answer.
bool undo_bridges()
{
	if (!st.have_layout || st.rec.names.empty())
		return true;
	std::vector<rb_step> last;
	for (int round = 0; round < UNDO_ROUNDS; round++) {
		rb_layout now;
		if (!rb_layout_read(rb_paths_get().sysnet.c_str(), &now))
			return true;
		std::vector<rb_step> plan = rb_undo_plan(st.layout, now, st.rec.names);
		if (plan.empty())
			return true;
		if (plan == last) {
			apd_log(APD_LOG_WARNING, "configuration rollback: %s br=%s if=%s is refused",
				plan[0].op.c_str(), plan[0].br.c_str(), plan[0].ifname.c_str());
			return true;
		}
		for (const rb_step &s : plan) {
			std::string op = "op=" + s.op, br = "br=" + s.br, ifn = "if=" + s.ifname;
			const char *argv[] = {"kivorn", "bridge", "set", op.c_str(), br.c_str(),
					      s.ifname.empty() ? nullptr : ifn.c_str(), nullptr};
			if (run_kivorn(argv, nullptr) == KIVORN_UNREACHABLE)
				return false;
		}
		last = plan;
	}
	return true;
}

// The snapshot's bridges, then the start-up replay of the restored files:
// false while ornmng does not answer (tried again at the next heartbeat).
bool apply(std::string *result)
{
	if (!undo_bridges())
		return false;
	std::string out;
	int rc = run_kivorn(REPLAY_ARGV, &out);
	if (rc == KIVORN_UNREACHABLE)
		return false;
	if (rc == 0) {
		*result = "replayed";
	} else {
		*result = "replay failed " + std::to_string(rc);
		for (char &c : out)
			if (c == '\n')
				c = ' ';
		apd_log(APD_LOG_WARNING, "configuration rollback: %s %s", result->c_str(),
			out.c_str());
	}
	return true;
}

void finish(const std::string &result)
{
	rb_last last;
	last.time = wall_now();
	last.task = st.rec.task;
	last.after = st.rec.grace;
	last.how = st.how;
	last.result = result;
	if (int err = rb_last_write(last))
		apd_log(APD_LOG_WARNING, "configuration rollback: cannot keep its record: %s",
			strerror(err));
	rb_snapshot_drop();
	st.pending = false;
	st.have_layout = false;
	st.layout = {};
}

// Puts the snapshot back and replays it. how: "auto" or "hand".
void roll_back(const char *how)
{
	st.how = how;
	st.rec.decided = true;
	if (int err = rb_record_write(st.rec))
		apd_log(APD_LOG_WARNING, "configuration rollback: cannot mark the change: %s",
			strerror(err));
	if (int err = rb_snapshot_restore(&st.layout, &st.have_layout))
		apd_log(APD_LOG_WARNING, "configuration rollback: a file was not put back: %s",
			strerror(err));
	std::string result;
	bool done = apply(&result);
	if (!strcmp(how, "auto"))
		apd_log(APD_LOG_WARNING, "configuration rolled back: no controller for %u s after task %u",
			unsigned(st.rec.grace), unsigned(st.rec.task));
	else
		apd_log(APD_LOG_WARNING, "configuration rolled back by hand after task %u",
			unsigned(st.rec.task));
	if (done)
		finish(result);
	else
		apd_log(APD_LOG_WARNING, "configuration rollback: ornmng does not answer, the replay waits");
}

void confirm(const char *by)
{
	apd_log(APD_LOG_NOTICE, "configuration confirmed %s after task %u", by,
		unsigned(st.rec.task));
	rb_snapshot_drop();
	st.pending = false;
}

uint32_t read_grace(uint16_t hbprd, uint16_t to)
{
	uint32_t dflt = sac_rollback_default_grace(hbprd, to);
	uci::package p;
	uci::error err;
	if (uci::load(SETTINGS, p, err) != uci::UCI_OK)
		return dflt;
	const uci::section *s = p.find("agent");
	if (!s || s->type() != "ornapd")
		s = p.find("ornapd", 0);
	auto v = s ? s->option("rollback") : std::nullopt;
	if (!v)
		return dflt;
	char *end = nullptr;
	std::string text(*v);
	errno = 0;
	unsigned long n = strtoul(text.c_str(), &end, 10);
	if (text.empty() || *end || errno || text[0] == '-' || n > GRACE_MAX) {
		apd_log(APD_LOG_WARNING, "rollback '%s' in %s is not 0 to %u seconds: %u used",
			text.c_str(), SETTINGS, unsigned(GRACE_MAX), unsigned(dflt));
		return dflt;
	}
	return uint32_t(n);
}

// Datagrams the controller sent before this heartbeat (while the task ran,
// or before the change took hold) prove nothing about the path now.
bool datagram_waiting(int fd)
{
	if (fd < 0)
		return false;
	struct pollfd p = {fd, POLLIN, 0};
	return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

void force_loss(sac_ctx *ctx)
{
	if (!ctx)
		return;
	// This heartbeat's watch counts the controller lost; discovery then
	// has the broadcasts of a fresh loss.
	ctx->tocnt = 0;
	ctx->disticks = 0;
}

const char *state_name()
{
	if (!st.pending)
		return "none";
	return st.rec.decided ? "replay-waits" : "watching";
}

int ipc_rollback(ipc_ctx *c, const ipc_msg *req)
{
	switch (ipc_req_u8(req, 0)) {
	case 1:
		if (!st.pending || st.rec.decided) {
			ipc_printf(c, "nothing pending\n");
			break;
		}
		confirm("by hand");
		ipc_printf(c, "confirmed\n");
		break;
	case 2:
		if (!st.pending) {
			ipc_printf(c, "nothing pending\n");
			break;
		}
		if (st.rec.decided) {
			std::string result;
			if (apply(&result))
				finish(result);
		} else {
			roll_back("hand");
		}
		ipc_printf(c, st.pending ? "rolled back, the replay waits for ornmng\n"
					 : "rolled back\n");
		break;
	default: {
		ipc_printf(c, "grace=%u\n", unsigned(st.grace));
		if (st.pending) {
			uint64_t now = os_uptime();
			long long left = st.due > now ? static_cast<long long>(st.due - now) : 0;
			std::string names;
			for (const std::string &n : st.rec.names)
				names += (names.empty() ? "" : ",") + n;
			ipc_printf(c, "pending=1 state=%s task=%u first=%u changed=%lld deadline=%lld left=%lld\n",
				   state_name(), unsigned(st.rec.task), unsigned(st.rec.first),
				   static_cast<long long>(st.rec.changed),
				   static_cast<long long>(st.rec.deadline), left);
			ipc_printf(c, "snapshot=%s/snap names=%s\n", rb_paths_get().dir.c_str(),
				   names.c_str());
		} else {
			ipc_printf(c, "pending=0\n");
		}
		rb_last last;
		if (rb_last_read(&last))
			ipc_printf(c, "last=%lld task=%u after=%u how=%s result=%s\n",
				   static_cast<long long>(last.time), unsigned(last.task),
				   unsigned(last.after), last.how.c_str(), last.result.c_str());
		else
			ipc_printf(c, "last=none\n");
		break;
	}
	}
	return 0;
}

}  // namespace

IPC_COMMAND(IPC_CMD_ROLLBACK, ipc_rollback);

uint32_t sac_rollback_default_grace(uint16_t hbprd, uint16_t to)
{
	uint64_t g = 2ull * hbprd * to;
	return uint32_t(g < GRACE_MIN ? GRACE_MIN : g > GRACE_MAX ? GRACE_MAX : g);
}

void sac_rollback_init(const sac_ctx *ctx)
{
	st = {};
	st.grace = read_grace(ctx->hbprd, ctx->to);
	if (!rb_record_read(&st.rec))
		return;
	st.pending = true;
	if (!st.rec.deadline || !st.rec.grace)
		st.rec.grace = st.grace;  // a record that did not read whole
	if (!st.grace) {
		apd_log(APD_LOG_NOTICE, "configuration rollback is off: the change after task %u stays",
			unsigned(st.rec.task));
		rb_snapshot_drop();
		st.pending = false;
		return;
	}
	if (st.rec.decided) {
		roll_back("auto");
		return;
	}
	int64_t left = st.rec.deadline ? st.rec.deadline - wall_now() : int64_t(st.grace);
	if (left > int64_t(st.grace))
		left = st.grace;
	if (left <= 0) {
		roll_back("auto");
		return;
	}
	st.due = os_uptime() + uint64_t(left);
	apd_log(APD_LOG_NOTICE,
		"configuration change after task %u pending: rolled back in %lld s without the controller",
		unsigned(st.rec.task), static_cast<long long>(left));
}

void sac_rollback_deinit()
{
	st = {};
}

bool sac_rollback_task_begin(const char *cmd, uint16_t taskid)
{
	if (!st.grace || !cmd)
		return false;
	std::vector<std::string> names;
	if (!rb_line_changes_config(cmd, &names))
		return false;
	if (st.pending) {
		// A rollback under way waits only for ornmng; nothing to join.
		if (st.rec.decided)
			return false;
		for (const std::string &n : names)
			if (std::find(st.rec.names.begin(), st.rec.names.end(), n) == st.rec.names.end())
				st.rec.names.push_back(n);
		st.rec.task = taskid;
		return true;
	}
	rb_layout layout;
	bool have = rb_layout_read(rb_paths_get().sysnet.c_str(), &layout);
	rb_record rec;
	rec.task = rec.first = taskid;
	rec.changed = wall_now();
	// A crash inside the task still leaves a deadline on disk.
	rec.deadline = rec.changed + st.grace;
	rec.grace = st.grace;
	rec.names = names;
	if (int err = rb_snapshot_take(rec, have ? &layout : nullptr)) {
		apd_log(APD_LOG_WARNING, "configuration snapshot failed: %s; task %u runs without rollback",
			strerror(err), unsigned(taskid));
		return false;
	}
	st.rec = rec;
	st.pending = true;
	return true;
}

void sac_rollback_task_end(uint16_t taskid)
{
	if (!st.pending || st.rec.decided)
		return;
	st.rec.task = taskid;
	st.rec.changed = wall_now();
	st.rec.deadline = st.rec.changed + st.grace;
	st.rec.grace = st.grace;
	st.due = os_uptime() + st.grace;
	st.armed = false;
	if (int err = rb_record_write(st.rec))
		apd_log(APD_LOG_WARNING, "configuration rollback: cannot write its deadline: %s",
			strerror(err));
}

void sac_rollback_heard()
{
	if (st.pending && !st.rec.decided && st.armed)
		confirm("by the controller");
}

void sac_rollback_heartbeat(sac_ctx *ctx)
{
	if (!st.pending)
		return;
	if (st.rec.decided) {
		std::string result;
		if (apply(&result)) {
			apd_log(APD_LOG_NOTICE, "configuration rollback: %s once ornmng answered",
				result.c_str());
			finish(result);
		}
		return;
	}
	if (!st.armed)
		st.armed = !datagram_waiting(ctx ? ctx->udpsock : -1);
	if (os_uptime() < st.due)
		return;
	roll_back("auto");
	force_loss(ctx);
}
