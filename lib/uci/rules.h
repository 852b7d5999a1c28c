// Which characters the device's UCI library takes in names and types, and
// the names it gives anonymous sections. Shared by the reader and writer.
#ifndef ORN_UCI_RULES_H
#define ORN_UCI_RULES_H

#include <cstdio>
#include <string>
#include <string_view>

namespace uci::rules {

inline bool is_alnum(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A non-empty text whose every byte passes `ok`.
template <class pred>
bool made_of(std::string_view s, pred ok)
{
	if (s.empty())
		return false;
	for (char c : s)
		if (!ok((unsigned char)c))
			return false;
	return true;
}

// Section and option names: letters, digits and '_' (shell-safe).
inline bool valid_name(std::string_view s)
{
	return made_of(s, [](unsigned char c) { return is_alnum(c) || c == '_'; });
}

// Section types and package file names: any printable ASCII but blank.
inline bool valid_type(std::string_view s)
{
	return made_of(s, [](unsigned char c) { return c >= 33 && c <= 126; });
}

// The name of a "package" line: a name that may also hold '-'.
inline bool valid_package_line(std::string_view s)
{
	return made_of(s, [](unsigned char c) { return is_alnum(c) || c == '_' || c == '-'; });
}

// "cfg" + the package's section counter (two or more hex digits) + four
// hex digits of a Bernstein hash of the type: what the device's library
// calls an anonymous section, e.g. "cfg033579" for the first wifi-iface
// after one named wifi-device.
inline std::string anonymous_name(unsigned counter, std::string_view type)
{
	unsigned h = 5381;
	for (char c : type)
		h = h * 33 + (unsigned)(unsigned char)c;
	h &= 0x7fffffff;
	char buf[24];
	std::snprintf(buf, sizeof(buf), "cfg%02x%04x", counter, h % 65536);
	return buf;
}

// A path when the argument has a '/', else the package of that name in
// /etc/config; false for a name no package can have.
inline bool config_path(std::string_view path_or_name, std::string &path)
{
	if (path_or_name.find('/') != std::string_view::npos) {
		path = path_or_name;
		return true;
	}
	path = "/etc/config/";
	path += path_or_name;
	return valid_type(path_or_name);
}

} // namespace uci::rules

#endif
