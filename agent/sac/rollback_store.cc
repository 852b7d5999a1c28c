// The rollback's files: the snapshot of the saved configuration (copies of
// the files a change can touch and the bridge layout), the record of the
// pending change and the last rollback. Every file is written to a
// temporary name, synced and renamed; the snapshot folder is renamed into
// place whole before the record that names it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sac/rollback_internal.h"

namespace {

rb_paths paths = {
	"/etc/orn/rollback",
	{"/etc/config/kiv.conf", "/etc/config/wireless"},
	"/sys/class/net",
};

constexpr size_t RB_FILE_MAX = 1 << 20;

std::string snap_dir() { return paths.dir + "/snap"; }
std::string new_dir() { return paths.dir + "/snap.new"; }
std::string layout_path(const std::string &dir) { return dir + "/bridges"; }

std::string base_name(const std::string &path)
{
	size_t n = path.rfind('/');
	return n == std::string::npos ? path : path.substr(n + 1);
}

std::string parent_of(const std::string &path)
{
	size_t n = path.rfind('/');
	return n == std::string::npos || n == 0 ? "/" : path.substr(0, n);
}

int sync_dir(const std::string &dir)
{
	int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return errno;
	int err = fsync(fd) == 0 ? 0 : errno;
	close(fd);
	return err;
}

// mkdir -p with mode 0700 for what it creates.
int make_dirs(const std::string &dir)
{
	struct stat st;
	if (stat(dir.c_str(), &st) == 0)
		return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
	if (dir != "/" && dir.find('/') != std::string::npos) {
		if (int err = make_dirs(parent_of(dir)))
			return err;
	}
	if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
		return errno;
	return 0;
}

void remove_tree(const std::string &dir)
{
	if (DIR *d = opendir(dir.c_str())) {
		while (struct dirent *e = readdir(d)) {
			if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
				unlink((dir + "/" + e->d_name).c_str());
		}
		closedir(d);
	}
	rmdir(dir.c_str());
}

// The file's whole text; errno on failure (ENOENT for a missing one).
int read_text(const std::string &path, std::string *out, mode_t *mode = nullptr)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return errno;
	struct stat st;
	int err = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL
		: st.st_size > off_t(RB_FILE_MAX) ? EFBIG : 0;
	if (err) {
		close(fd);
		return err;
	}
	if (mode)
		*mode = st.st_mode & 07777;
	out->clear();
	char buf[4096];
	for (;;) {
		ssize_t n = read(fd, buf, sizeof buf);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			err = errno;
			close(fd);
			return err;
		}
		if (n == 0)
			break;
		out->append(buf, size_t(n));
		if (out->size() > RB_FILE_MAX) {
			close(fd);
			return EFBIG;
		}
	}
	close(fd);
	return 0;
}

// Text written to path through path.tmp: every write, fsync and close
// checked, then renamed; the old file stays on any failure.
int write_atomic(const std::string &path, std::string_view text, mode_t mode)
{
	std::string tmp = path + ".tmp";
	int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
	if (fd < 0)
		return errno;
	int err = 0;
	fchmod(fd, mode);
	size_t off = 0;
	while (off < text.size() && !err) {
		ssize_t n = write(fd, text.data() + off, text.size() - off);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			err = n < 0 ? errno : EIO;
		else
			off += size_t(n);
	}
	if (!err && fsync(fd) != 0)
		err = errno;
	if (close(fd) != 0 && !err)
		err = errno;
	if (!err && rename(tmp.c_str(), path.c_str()) != 0)
		err = errno;
	if (err) {
		unlink(tmp.c_str());
		return err;
	}
	return sync_dir(parent_of(path));
}

int64_t to_num(std::string_view v, bool *ok)
{
	if (v.empty() || v.size() > 19) {
		*ok = false;
		return 0;
	}
	int64_t n = 0;
	for (char c : v) {
		if (c < '0' || c > '9') {
			*ok = false;
			return 0;
		}
		n = n * 10 + (c - '0');
	}
	return n;
}

// Calls f(key, value) for each "key=value" line; false on another line.
template <class F>
bool each_pair(std::string_view text, F f)
{
	while (!text.empty()) {
		size_t n = text.find('\n');
		std::string_view line = text.substr(0, n);
		text.remove_prefix(n == std::string_view::npos ? text.size() : n + 1);
		if (line.empty())
			continue;
		size_t eq = line.find('=');
		if (eq == std::string_view::npos || !f(line.substr(0, eq), line.substr(eq + 1)))
			return false;
	}
	return true;
}

}  // namespace

const rb_paths &rb_paths_get() { return paths; }
void rb_paths_set(const rb_paths &p) { paths = p; }

int rb_snapshot_take(const rb_record &rec, const rb_layout *layout)
{
	if (int err = make_dirs(paths.dir))
		return err;
	std::string tmp = new_dir();
	remove_tree(tmp);
	if (mkdir(tmp.c_str(), 0700) != 0)
		return errno;
	int err = 0;
	for (const std::string &f : paths.files) {
		std::string text;
		mode_t mode = 0600;
		int r = read_text(f, &text, &mode);
		if (r == ENOENT)
			continue;  // missing now: missing again after a rollback
		if (r || (r = write_atomic(tmp + "/" + base_name(f), text, mode & 0777))) {
			err = r;
			break;
		}
	}
	if (!err && layout)
		err = write_atomic(layout_path(tmp), rb_layout_format(*layout), 0600);
	if (!err)
		err = sync_dir(tmp);
	if (!err) {
		remove_tree(snap_dir());
		if (rename(tmp.c_str(), snap_dir().c_str()) != 0)
			err = errno;
	}
	if (!err)
		err = sync_dir(paths.dir);
	if (!err)
		err = rb_record_write(rec);
	if (err) {
		rb_snapshot_drop();
		remove_tree(tmp);
	}
	return err;
}

int rb_snapshot_restore(rb_layout *layout, bool *have_layout)
{
	std::string dir = snap_dir();
	int err = 0;
	for (const std::string &f : paths.files) {
		std::string text;
		mode_t mode = 0600;
		int r = read_text(dir + "/" + base_name(f), &text, &mode);
		if (r == ENOENT) {
			if (unlink(f.c_str()) != 0 && errno != ENOENT && !err)
				err = errno;
			continue;
		}
		if (!r)
			r = write_atomic(f, text, mode & 0777);
		if (r && !err)
			err = r;
	}
	*have_layout = false;
	std::string text;
	if (read_text(layout_path(dir), &text) == 0 && rb_layout_parse(text, layout))
		*have_layout = true;
	return err;
}

void rb_snapshot_drop()
{
	unlink((paths.dir + "/pending").c_str());
	remove_tree(snap_dir());
	sync_dir(paths.dir);
}

std::string rb_record_format(const rb_record &r)
{
	std::string names;
	for (const std::string &n : r.names)
		names += (names.empty() ? "" : ",") + n;
	char buf[160];
	snprintf(buf, sizeof buf, "task=%u\nfirst=%u\nchanged=%lld\ndeadline=%lld\ngrace=%u\ndecided=%d\n",
		 unsigned(r.task), unsigned(r.first), static_cast<long long>(r.changed),
		 static_cast<long long>(r.deadline), unsigned(r.grace), r.decided ? 1 : 0);
	return buf + ("names=" + names + "\n");
}

bool rb_record_parse(std::string_view text, rb_record *r)
{
	*r = {};
	bool ok = true;
	bool have_deadline = false;
	bool lines = each_pair(text, [&](std::string_view k, std::string_view v) {
		if (k == "names") {
			while (!v.empty()) {
				size_t n = v.find(',');
				if (n != 0)
					r->names.emplace_back(v.substr(0, n));
				v.remove_prefix(n == std::string_view::npos ? v.size() : n + 1);
			}
			return true;
		}
		int64_t n = to_num(v, &ok);
		if (k == "task")
			r->task = uint16_t(n);
		else if (k == "first")
			r->first = uint16_t(n);
		else if (k == "changed")
			r->changed = n;
		else if (k == "deadline")
			r->deadline = n, have_deadline = true;
		else if (k == "grace")
			r->grace = uint32_t(n);
		else if (k == "decided")
			r->decided = n != 0;
		return true;  // keys of a later version are left alone
	});
	return lines && ok && have_deadline;
}

int rb_record_write(const rb_record &rec)
{
	if (int err = make_dirs(paths.dir))
		return err;
	return write_atomic(paths.dir + "/pending", rb_record_format(rec), 0600);
}

bool rb_record_read(rb_record *rec)
{
	std::string text;
	struct stat st;
	bool snap = stat(snap_dir().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
	if (read_text(paths.dir + "/pending", &text) != 0) {
		// a snapshot whose record never got written: the change never began
		if (snap)
			remove_tree(snap_dir());
		remove_tree(new_dir());
		return false;
	}
	if (!snap) {
		unlink((paths.dir + "/pending").c_str());
		return false;
	}
	// A record that does not read whole still names a complete snapshot:
	// the caller watches a full grace period for a deadline it lacks.
	if (!rb_record_parse(text, rec))
		rec->deadline = 0;
	return true;
}

int rb_last_write(const rb_last &l)
{
	if (int err = make_dirs(paths.dir))
		return err;
	char buf[256];
	snprintf(buf, sizeof buf, "time=%lld\ntask=%u\nafter=%u\nhow=%s\nresult=%s\n",
		 static_cast<long long>(l.time), unsigned(l.task), unsigned(l.after),
		 l.how.c_str(), l.result.c_str());
	return write_atomic(paths.dir + "/last", buf, 0600);
}

bool rb_last_read(rb_last *l)
{
	std::string text;
	if (read_text(paths.dir + "/last", &text) != 0)
		return false;
	*l = {};
	bool ok = true;
	return each_pair(text, [&](std::string_view k, std::string_view v) {
		if (k == "how")
			l->how = v;
		else if (k == "result")
			l->result = v;
		else if (k == "time")
			l->time = to_num(v, &ok);
		else if (k == "task")
			l->task = uint16_t(to_num(v, &ok));
		else if (k == "after")
			l->after = uint32_t(to_num(v, &ok));
		return true;
	}) && ok;
}
