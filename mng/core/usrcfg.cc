// Module "usrcfg": persists the persisted modules' "set" lines in
// /etc/config/kiv.conf, replacing it only by a fully written temporary, and
// replays them at start and on request.
#include "usrcfg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cmd_arg.h"
#include "debug.h"
#include "module.h"

namespace {

const char *const usrcfg_modules[] = {"sys", "radio", "bss", "flowlimit"};
const char *usrcfg_path = "/etc/config/kiv.conf";
const char *usrcfg_tmp = "/etc/config/kiv.tmp";
bool usrcfg_pending;
FILE *usrcfg_file;
bool usrcfg_replay_on = true;
// kiv.conf may be written: its start-up replay read it (or there is none).
// Before that a rewrite would drop every line not replayed yet.
bool usrcfg_replayed;
// Persisted modules (bit i: usrcfg_modules[i]) changed when a rewrite failed.
unsigned usrcfg_unsaved_mask;

// A saved line: "<module> set <args>", the module name and the arguments
// within the request's limits.
constexpr size_t USRCFG_LINE_MAX = CMD_ARG_NAME_SIZE + CMD_ARG_TEXT_MAX;

bool usrcfg_changed()
{
	for (const char *name : usrcfg_modules) {
		module_entry *m = module_find(name);
		if (!m || !m->cmd)
			continue;
		cmd_arg req {};
		req.code = CMD_STATUS;
		if (m->cmd(&req))
			return true;
	}
	return false;
}

// 0 when kiv.conf was replaced or nothing had changed.
int usrcfg_sync()
{
	if (!usrcfg_pending && usrcfg_changed())
		usrcfg_pending = true;
	if (!usrcfg_pending)
		return 0;
	if (!usrcfg_replayed) {
		MNG_LOG(DBG_ERR, "%s not written: it was not replayed since ornmng started",
			usrcfg_path);
		return -1;
	}
	int fd = open(usrcfg_tmp, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0) {
		MNG_LOG(DBG_ERR, "open %s failed: %s", usrcfg_tmp, std::strerror(errno));
		return -1;
	}
	fchmod(fd, 0600);	// an old temporary may have another mode
	usrcfg_file = fdopen(fd, "w+");
	if (!usrcfg_file) {
		close(fd);
		unlink(usrcfg_tmp);
		return -1;
	}
	unsigned changed = 0, incomplete = 0;
	for (unsigned i = 0; i < sizeof(usrcfg_modules) / sizeof(usrcfg_modules[0]); i++) {
		const char *name = usrcfg_modules[i];
		module_entry *m = module_find(name);
		if (!m || !m->cmd)
			continue;
		cmd_arg st {};
		st.code = CMD_STATUS;
		if (m->cmd(&st))
			changed |= 1u << i;
		cmd_arg req {};
		req.code = CMD_SAVE;
		req.out_flags = CMD_OUT_STREAM;
		req.out_stream = usrcfg_file;
		std::strcpy(req.module_name, name);
		// its lines are written; something it keeps elsewhere was not
		if (m->cmd(&req))
			incomplete |= 1u << i;
	}
	bool ok = !std::ferror(usrcfg_file);
	ok = std::fflush(usrcfg_file) == 0 && ok;
	ok = fsync(fileno(usrcfg_file)) == 0 && ok;
	ok = std::fclose(usrcfg_file) == 0 && ok;
	usrcfg_file = nullptr;
	if (!ok || rename(usrcfg_tmp, usrcfg_path) != 0) {
		MNG_LOG(DBG_ERR, "write %s failed: %s", usrcfg_path, std::strerror(errno));
		unlink(usrcfg_tmp);
		// their saves cleared the modules' flags: the changes stay shown
		usrcfg_unsaved_mask |= changed;
		return -1;
	}
	usrcfg_unsaved_mask = 0;
	if (incomplete)
		return -1;	// still pending: the next sync tries again
	usrcfg_pending = false;
	return 0;
}

void replay_report(cmd_arg *out, int lineno, const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));

void replay_report(cmd_arg *out, int lineno, const char *fmt, ...)
{
	char why[160];
	va_list ap;
	va_start(ap, fmt);
	std::vsnprintf(why, sizeof(why), fmt, ap);
	va_end(ap);
	MNG_LOG(DBG_ERR, "replay: line %d: %s", lineno, why);
	if (out)
		cmd_arg_printf(out, "line %d: %s\n", lineno, why);
}

// One saved line as the set request it stands for.
uint32_t replay_exec(const char *module, char *args, void *)
{
	cmd_arg req {};
	req.code = CMD_SET;
	req.arg_len = int32_t(std::strlen(args) + 1);
	req.arg_text = args;
	std::strcpy(req.module_name, module);
	cmd_arg_exec(&req);
	return req.result;
}

// Sends one line (NUL-free, without its line end); the result code, 0 for
// a line that is no request (blank, comment).
uint32_t replay_line(char *line, int lineno, usrcfg_replay_send send, void *ctx, cmd_arg *out,
		     usrcfg_replay_result *res)
{
	size_t n = std::strlen(line);
	while (n && line[n - 1] == '\r')
		line[--n] = '\0';
	if (!n || line[0] == '#')
		return 0;
	char *module = line, *args = nullptr;
	if (char *sp = std::strchr(module, ' ')) {
		*sp = '\0';
		char *word = sp + 1;
		char *sp2 = std::strchr(word, ' ');
		if (sp2)
			*sp2 = '\0';
		if (!std::strcmp(word, "set"))
			args = sp2 ? sp2 + 1 : word + std::strlen(word);
	}
	if (!args || !*module) {
		replay_report(out, lineno, "not a \"<module> set ...\" line");
		return CMD_RES_BAD;
	}
	if (std::strlen(module) >= CMD_ARG_NAME_SIZE || std::strlen(args) + 1 >= CMD_ARG_TEXT_MAX) {
		replay_report(out, lineno, "too long");
		return CMD_RES_BAD;
	}
	// a saved line never saves or replays: that would nest
	if (!std::strcmp(module, "usrcfg")) {
		replay_report(out, lineno, "usrcfg lines are not replayed");
		return CMD_RES_BAD;
	}
	res->lines++;
	char text[CMD_ARG_TEXT_MAX];
	std::strcpy(text, args);
	uint32_t r = send(module, text, ctx);
	if (r)
		replay_report(out, lineno, "%s: result %u", module, r);
	return r;
}

int usrcfg_init(module_config *)
{
	usrcfg_replayed = !usrcfg_replay_on;
	if (!usrcfg_replay_on)
		return 0;
	usrcfg_replay_result res;
	openlog("ornmng", LOG_PID, LOG_DAEMON);
	if (usrcfg_replay(usrcfg_path, nullptr, &res) == 0) {
		usrcfg_replayed = true;
		if (res.failed)
			syslog(LOG_ERR, "replayed %s: %d of its lines failed (see ornmng's log)",
			       usrcfg_path, res.failed);
		else
			syslog(LOG_NOTICE, "replayed %s (%d lines)", usrcfg_path, res.lines);
	} else if (errno == ENOENT) {
		usrcfg_replayed = true;	// nothing saved yet
	} else {
		syslog(LOG_ERR, "cannot replay %s: %s; it is not written until kivorn reload reads it",
		       usrcfg_path, std::strerror(errno));
	}
	return 0;
}

// op=sync writes kiv.conf; op=reload [file=PATH] replays it (or PATH),
// each line that failed told in the output, the last failure's result.
int usrcfg_cmd(cmd_arg *arg)
{
	if (arg->code != CMD_SET)
		return 0;
	int r = 0;
	bool reload = false;
	const char *file = nullptr;
	char *p = arg->arg_text, *v;
	while (char *k = cmd_arg_next(p, &v, &p)) {
		if (!std::strcmp(k, "op") && strnlen(v, 16) < 16 && !std::strcmp(v, "sync"))
			r = usrcfg_sync() ? 1 : r;
		else if (!std::strcmp(k, "op") && !std::strcmp(v, "reload"))
			reload = true;
		else if (!std::strcmp(k, "file") && *v)
			file = v;
	}
	if (!reload)
		return r;
	const char *path = file ? file : usrcfg_path;
	usrcfg_replay_result res;
	if (usrcfg_replay(path, arg, &res) != 0) {
		int e = errno;
		cmd_arg_printf(arg, "cannot read %s: %s\n", path, std::strerror(e));
		cmd_arg_set_result(arg, CMD_RES_BAD);
		if (e == ENOENT && !std::strcmp(path, usrcfg_path))
			usrcfg_replayed = true;
		return r;
	}
	if (!std::strcmp(path, usrcfg_path))
		usrcfg_replayed = true;
	if (res.failed)
		cmd_arg_set_result(arg, res.last);
	return r;
}

} // namespace

void usrcfg_set_replay(bool on)
{
	usrcfg_replay_on = on;
}

int usrcfg_replay(const char *path, cmd_arg *out, usrcfg_replay_result *res)
{
	FILE *f = std::fopen(path, "re");
	if (!f)
		return -1;
	int r = usrcfg_replay_stream(f, replay_exec, nullptr, out, res);
	int e = errno;
	std::fclose(f);
	errno = e;
	return r;
}

int usrcfg_replay_stream(FILE *f, usrcfg_replay_send send, void *ctx, cmd_arg *out,
			 usrcfg_replay_result *res)
{
	*res = usrcfg_replay_result {};
	char line[USRCFG_LINE_MAX];
	int lineno = 0, c = 0;
	while (c != EOF) {
		size_t n = 0;
		bool nul = false, over = false;
		while ((c = std::getc(f)) != EOF && c != '\n') {
			nul |= c == '\0';
			if (n + 1 < sizeof(line))
				line[n++] = char(c);
			else
				over = true;
		}
		if (c == EOF && !n && !nul && !over)
			break;
		line[n] = '\0';
		lineno++;
		uint32_t r;
		if (nul) {
			replay_report(out, lineno, "holds a NUL byte");
			r = CMD_RES_BAD;
		} else if (over) {
			replay_report(out, lineno, "too long");
			r = CMD_RES_BAD;
		} else {
			r = replay_line(line, lineno, send, ctx, out, res);
		}
		if (r) {
			res->failed++;
			res->last = r;
		}
	}
	if (std::ferror(f)) {
		errno = EIO;
		return -1;
	}
	return 0;
}

bool usrcfg_unsaved(const char *module)
{
	for (unsigned i = 0; i < sizeof(usrcfg_modules) / sizeof(usrcfg_modules[0]); i++)
		if (!std::strcmp(usrcfg_modules[i], module))
			return usrcfg_unsaved_mask >> i & 1;
	return false;
}

module_entry usrcfg_module = {MODULE_ID_USRCFG, -1, 0, "usrcfg", usrcfg_init, nullptr,
			      usrcfg_cmd, nullptr, nullptr};
