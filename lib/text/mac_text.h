// MAC address texts. The daemons take MACs under four rules, one per
// source; each rule is a mode of the one reader, which fills the caller's
// six bytes only as its mode says.
#ifndef ORN_MAC_TEXT_H
#define ORN_MAC_TEXT_H

#include <cstdint>
#include <string_view>

enum class mac_mode {
	// Six groups of one or two hexadecimal digits (either case) separated
	// by ':' or '-'; anything else refuses the text (an ACL entry, a
	// station of an access list).
	strict,
	// Split at ':'; the first two characters of each part read as
	// hexadecimal digits, other characters counting as 0; exactly six
	// parts (a station to kick).
	parts,
	// As parts, on the text cut to 17 characters, taking at most six parts
	// and accepting fewer: the bytes not given are 0 (a UCI macaddr).
	prefix,
	// Six groups of upper-case hexadecimal digits separated by ':' or '-',
	// each group's value built digit by digit in 8 bits, so only its last
	// two digits count; more than six groups skips the entry, any other
	// fault ends the list (one item of a UCI access list).
	upper_list,
};

enum class mac_status {
	ok,	// all six bytes read
	short_text,	// prefix: fewer than six parts, the rest of mac zero
	skip,	// upper_list: this entry is not taken, the list goes on
	bad,	// refused: mac untouched; a list ends here
};

struct mac_result {
	mac_status status;
	int bytes;	// bytes read into mac (0 when refused)
	char bad_char;	// a character of no group and no separator that refused
			// the text, or 0
};

// Reads text under mode; mac is written only for ok and short_text.
mac_result mac_read(std::string_view text, mac_mode mode, uint8_t mac[6]);

// A C string, null counting as absent: refused, mac untouched.
inline mac_result mac_read(const char *text, mac_mode mode, uint8_t mac[6])
{
	if (!text)
		return {mac_status::bad, 0, 0};
	return mac_read(std::string_view(text), mode, mac);
}

#endif
