// Writing a package: the export format of the device's UCI library, and the
// atomic replacement of the package's file.
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "rules.h"
#include "uci.h"

namespace uci {

namespace {

// 'text' with each ' written as '\'' (close, an escaped quote, reopen).
void put_quoted(std::string &out, std::string_view text)
{
	out += '\'';
	for (char c : text) {
		if (c == '\'')
			out += "'\\''";
		else
			out += c;
	}
	out += '\'';
}

// The library writes types bare; one holding a byte the reader would take
// as syntax is quoted instead, so that it reads back.
void put_type(std::string &out, std::string_view type)
{
	if (type.find_first_of("'\"\\#;") == std::string_view::npos)
		out += type;
	else
		put_quoted(out, type);
}

int write_error(error &err, const std::string &path, const char *step, int e)
{
	err = error{};
	err.code = UCI_ERR_WRITE;
	std::snprintf(err.message, sizeof(err.message), "%.200s: %s: %s", path.c_str(), step,
		      std::strerror(e));
	return UCI_ERR_WRITE;
}

struct fd_guard {
	int fd = -1;
	~fd_guard()
	{
		if (fd >= 0)
			::close(fd);
	}
};

bool write_all(int fd, std::string_view text)
{
	while (!text.empty()) {
		ssize_t n = ::write(fd, text.data(), text.size());
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		if (n == 0) {
			errno = EIO;
			return false;
		}
		text.remove_prefix((size_t)n);
	}
	return true;
}

} // namespace

void format(const package &p, std::string &out)
{
	for (const section &s : p.sections()) {
		out += "\nconfig ";
		put_type(out, s.type());
		if (!s.anonymous()) {
			out += ' ';
			put_quoted(out, s.name());
		}
		out += '\n';
		for (const entry &e : s.entries()) {
			for (const std::string &v : e.values) {
				out += e.is_list ? "\tlist " : "\toption ";
				out += e.name;
				out += ' ';
				put_quoted(out, v);
				out += '\n';
			}
		}
	}
	out += '\n';
}

int commit(const package &p, std::string_view path_or_name, error &err)
{
	err = error{};
	std::string path;
	if (!rules::config_path(path_or_name, path)) {
		err.code = UCI_ERR_NAME;
		std::snprintf(err.message, sizeof(err.message), "%.200s: not a valid package name",
			      path.c_str());
		return UCI_ERR_NAME;
	}
	std::string text;
	format(p, text);
	if (text.size() > max_file_size) {
		err.code = UCI_ERR_TOO_LARGE;
		std::snprintf(err.message, sizeof(err.message), "%.200s: text larger than 1 MiB",
			      path.c_str());
		return UCI_ERR_TOO_LARGE;
	}

	// Replace the file behind a symbolic link, not the link.
	std::string target = path;
	if (char *real = realpath(path.c_str(), nullptr)) {
		target = real;
		std::free(real);
	} else if (errno != ENOENT) {
		return write_error(err, path, "cannot resolve the path", errno);
	}
	size_t slash = target.rfind('/');
	std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
	std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

	// The device's "uci commit" holds this lock while it writes.
	fd_guard old;
	mode_t mode = 0600;
	old.fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
	if (old.fd >= 0) {
		struct stat st;
		if (flock(old.fd, LOCK_EX) != 0 && errno != ENOSYS)
			return write_error(err, path, "cannot lock", errno);
		if (fstat(old.fd, &st) == 0)
			mode = st.st_mode & 07777;
	} else if (errno != ENOENT) {
		return write_error(err, path, "cannot open", errno);
	}

	std::string tmp = dir + "/." + base + ".uci-XXXXXX";
	fd_guard out;
	out.fd = mkostemp(tmp.data(), O_CLOEXEC);
	if (out.fd < 0)
		return write_error(err, path, "cannot create a temporary file", errno);
	const char *step = nullptr;
	if (fchmod(out.fd, mode) != 0)
		step = "chmod";
	else if (!write_all(out.fd, text))
		step = "write";
	else if (fsync(out.fd) != 0)
		step = "fsync";
	if (!step) {
		int fd = out.fd;
		out.fd = -1;
		if (::close(fd) != 0)
			step = "close";
	}
	if (!step && rename(tmp.c_str(), target.c_str()) != 0)
		step = "rename";
	if (step) {
		int e = errno;
		unlink(tmp.c_str());
		return write_error(err, path, step, e);
	}
	// The rename itself lasts once the folder is synced; the new file is in
	// place either way, so a failure here is not reported.
	fd_guard d;
	d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (d.fd >= 0)
		fsync(d.fd);
	return UCI_OK;
}

} // namespace uci
