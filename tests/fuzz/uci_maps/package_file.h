// The UCI mapping targets feed the daemons' own readers a package file: the
// input as it is, and the same package as our writer exports it, which
// must give the daemons the same table.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "uci.h"

// A file in memory, reachable by a path (the readers take paths).
class package_file {
public:
	package_file()
	{
		fd_ = memfd_create("uci-fuzz", MFD_CLOEXEC);
		if (fd_ < 0)
			abort();
		std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
	}
	~package_file() { close(fd_); }
	package_file(const package_file &) = delete;
	package_file &operator=(const package_file &) = delete;

	const char *put(std::string_view text)
	{
		if (ftruncate(fd_, 0) != 0 ||
		    pwrite(fd_, text.data(), text.size(), 0) != (ssize_t)text.size())
			abort();
		return path_;
	}

private:
	int fd_;
	char path_[32];
};

// The package as our writer writes it; false when the text does not parse.
inline bool exported(std::string_view text, std::string &out)
{
	uci::package p;
	uci::error err;
	if (uci::parse(text, p, err) != 0)
		return false;
	out.clear();
	uci::format(p, out);
	return true;
}

// Runs a daemon's reader (true when it loaded the package; it aborts itself
// on a broken table) over the input and over the writer's export of it: a
// package our reader refuses must not load, and one it takes must give the
// same table both times. Table is plain data, compared byte for byte.
template <class Table>
void map_twice(std::string_view text, bool (*map)(const char *path, Table &out))
{
	static package_file file;
	static Table first, second;
	bool ok = map(file.put(text), first);
	std::string out;
	if (!exported(text, out)) {
		if (ok)
			abort();
		return;
	}
	if (!ok || !map(file.put(out), second) || memcmp(&first, &second, sizeof first) != 0)
		abort();
}
