// Loading a package from its file, and looking up its sections and options.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rules.h"
#include "uci.h"

namespace uci {

const entry *section::find(std::string_view name) const
{
	for (const entry &e : entries_)
		if (e.name == name)
			return &e;
	return nullptr;
}

entry *section::find(std::string_view name)
{
	return const_cast<entry *>(static_cast<const section *>(this)->find(name));
}

std::optional<std::string_view> section::option(std::string_view name) const
{
	const entry *e = find(name);
	if (!e || e->is_list || e->values.empty())
		return std::nullopt;
	return std::string_view(e->values.front());
}

std::span<const std::string> section::list(std::string_view name) const
{
	const entry *e = find(name);
	if (!e || !e->is_list)
		return {};
	return e->values;
}

const section *package::find(std::string_view name) const
{
	if (name.empty())
		return nullptr;
	for (const section &s : sections_)
		if (s.name() == name)
			return &s;
	return nullptr;
}

const section *package::find(std::string_view type, int index) const
{
	auto counts = [&](const section &s) { return type.empty() || s.type() == type; };
	long count = std::count_if(sections_.begin(), sections_.end(), counts);
	long want = index < 0 ? count + index : index;
	if (want < 0 || want >= count)
		return nullptr;
	for (const section &s : sections_)
		if (counts(s) && want-- == 0)
			return &s;
	return nullptr;
}

// "@type[index]" (an empty type counts every section), else a name.
const section *package::lookup(std::string_view ref) const
{
	if (ref.empty() || ref.front() != '@')
		return find(ref);
	size_t open = ref.find('[');
	if (open == std::string_view::npos || ref.back() != ']')
		return nullptr;
	std::string_view type = ref.substr(1, open - 1);
	std::string_view num = ref.substr(open + 1, ref.size() - open - 2);
	if (!type.empty() && !rules::valid_type(type))
		return nullptr;
	if (!num.empty() && num.front() == '+')
		num.remove_prefix(1);
	int index = 0;
	auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), index);
	if (num.empty() || ec != std::errc() || end != num.data() + num.size())
		return nullptr;
	return find(type, index);
}

std::string package::ref(const section &s) const
{
	if (!s.anonymous())
		return std::string(s.name());
	long k = 0;
	for (const section &x : sections_) {
		if (&x == &s)
			break;
		k += x.type() == s.type();
	}
	return "@" + std::string(s.type()) + "[" + std::to_string(k) + "]";
}

section *package::append(std::string_view type, std::string_view name)
{
	section &s = sections_.emplace_back();
	s.type_ = type;
	counter_++;
	if (name.empty()) {
		s.anonymous_ = true;
		s.name_ = rules::anonymous_name(++counter_, type);
	} else {
		s.name_ = name;
	}
	return &s;
}

void package::clear()
{
	name_.clear();
	sections_.clear();
	counter_ = 0;
}

namespace {

struct unique_fd {
	int fd;
	~unique_fd()
	{
		if (fd >= 0)
			::close(fd);
	}
};

int file_error(error &err, int code, const std::string &path, const char *what)
{
	err.code = code;
	err.line = 0;
	std::snprintf(err.message, sizeof(err.message), "%.200s: %s", path.c_str(), what);
	return code;
}

} // namespace

int load(std::string_view path_or_name, package &out, error &err)
{
	out.clear();
	err = error{};
	std::string path;
	if (!rules::config_path(path_or_name, path))
		return file_error(err, UCI_ERR_NAME, path, "not a valid package name");

	unique_fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
	if (f.fd < 0)
		return file_error(err, UCI_ERR_OPEN, path, std::strerror(errno));
	struct stat st;
	if (fstat(f.fd, &st) != 0)
		return file_error(err, UCI_ERR_READ, path, std::strerror(errno));
	if (!S_ISREG(st.st_mode))
		return file_error(err, UCI_ERR_OPEN, path, "not a regular file");
	if ((size_t)st.st_size > max_file_size)
		return file_error(err, UCI_ERR_TOO_LARGE, path, "file larger than 1 MiB");

	// Read to the end rather than trusting st_size: the file may change
	// under us, and one byte more than the limit tells it is too large.
	std::string text;
	text.resize((size_t)st.st_size + 1);
	size_t got = 0;
	for (;;) {
		if (got == text.size()) {
			if (text.size() > max_file_size)
				return file_error(err, UCI_ERR_TOO_LARGE, path,
						  "file larger than 1 MiB");
			text.resize(std::min(text.size() * 2, max_file_size + 1));
		}
		ssize_t n = ::read(f.fd, text.data() + got, text.size() - got);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return file_error(err, UCI_ERR_READ, path, std::strerror(errno));
		}
		if (n == 0)
			break;
		got += (size_t)n;
	}
	text.resize(got);

	int rc = parse(text, out, err, path);
	if (rc)
		return rc;
	out.name_ = path.substr(path.rfind('/') + 1);
	return UCI_OK;
}

} // namespace uci
