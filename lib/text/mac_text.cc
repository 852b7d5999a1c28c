#include "mac_text.h"

#include <cstring>

namespace {

int hex_value(char c, bool upper_only)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	if (!upper_only && c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	return -1;
}

bool is_group_sep(char c)
{
	return c == ':' || c == '-';
}

constexpr mac_result refused(char c = 0)
{
	return {mac_status::bad, 0, c};
}

mac_result read_strict(std::string_view text, uint8_t tmp[6])
{
	int group = 0, digits = 0;
	for (size_t i = 0;; i++) {
		bool end = i == text.size();
		char c = end ? '\0' : text[i];
		if (end || is_group_sep(c)) {
			if (digits == 0 || group == 6)
				return refused();
			group++;
			digits = 0;
			if (end)
				break;
			continue;
		}
		int d = hex_value(c, false);
		if (d < 0)
			return refused(c);
		if (digits == 2 || group == 6)
			return refused();
		tmp[group] = uint8_t(tmp[group] * 16 + d);
		digits++;
	}
	if (group != 6)
		return refused();
	return {mac_status::ok, 6, 0};
}

// Parts split at ':': the number of parts seen, which may exceed six (only
// six are stored).
int read_parts(std::string_view text, uint8_t tmp[6])
{
	int parts = 0;
	for (;;) {
		size_t colon = text.find(':');
		std::string_view part = text.substr(0, colon);
		if (parts < 6) {
			unsigned v = 0;
			for (size_t i = 0; i < 2 && i < part.size(); i++) {
				int d = hex_value(part[i], false);
				v = v * 16 + unsigned(d < 0 ? 0 : d);
			}
			tmp[parts] = uint8_t(v);
		}
		parts++;
		if (colon == std::string_view::npos)
			return parts;
		text.remove_prefix(colon + 1);
	}
}

mac_result read_upper_list(std::string_view text, uint8_t tmp[6])
{
	int groups = 0, digits = 0;
	bool too_many = false;
	for (char c : text) {
		if (is_group_sep(c)) {
			if (digits == 0)
				return refused();
			digits = 0;
			continue;
		}
		int d = hex_value(c, true);
		if (d < 0)
			return refused(c);
		if (digits == 0)
			++groups;
		++digits;
		if (groups > 6)
			too_many = true;
		else
			tmp[groups - 1] = uint8_t(tmp[groups - 1] << 4 | d);
	}
	if (too_many)
		return {mac_status::skip, 0, 0};
	if (groups != 6 || digits == 0)
		return refused();
	return {mac_status::ok, 6, 0};
}

}  // namespace

mac_result mac_read(std::string_view text, mac_mode mode, uint8_t mac[6])
{
	uint8_t tmp[6] = {};
	mac_result r = refused();
	switch (mode) {
	case mac_mode::strict:
		r = read_strict(text, tmp);
		break;
	case mac_mode::parts:
		if (!text.empty() && read_parts(text, tmp) == 6)
			r = {mac_status::ok, 6, 0};
		break;
	case mac_mode::prefix: {
		int n = read_parts(text.substr(0, 17), tmp);
		r = n >= 6 ? mac_result{mac_status::ok, 6, 0} : mac_result{mac_status::short_text, n, 0};
		break;
	}
	case mac_mode::upper_list:
		r = read_upper_list(text, tmp);
		break;
	}
	if (r.status == mac_status::ok || r.status == mac_status::short_text)
		std::memcpy(mac, tmp, 6);
	return r;
}
