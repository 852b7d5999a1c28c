// MAC texts under each rule: what each mode takes, what it refuses, and
// that a refused text leaves the address alone.
#include <gtest/gtest.h>

#include <cstring>

#include "mac_text.h"

namespace {

struct mac_case {
	const char *text;
	mac_status status;
	uint8_t mac[6];	// expected when written
	int bytes = 6;
	char bad_char = 0;
};

const char *status_name(mac_status s)
{
	switch (s) {
	case mac_status::ok: return "ok";
	case mac_status::short_text: return "short_text";
	case mac_status::skip: return "skip";
	case mac_status::bad: return "bad";
	}
	return "?";
}

void check(mac_mode mode, std::initializer_list<mac_case> cases)
{
	for (const mac_case &c : cases) {
		SCOPED_TRACE(c.text ? c.text : "(null)");
		uint8_t mac[6];
		std::memset(mac, 0x77, 6);
		mac_result r = mac_read(c.text, mode, mac);
		EXPECT_STREQ(status_name(r.status), status_name(c.status));
		EXPECT_EQ(r.bad_char, c.bad_char);
		bool written = c.status == mac_status::ok || c.status == mac_status::short_text;
		if (written) {
			EXPECT_EQ(r.bytes, c.bytes);
			EXPECT_EQ(std::memcmp(mac, c.mac, 6), 0);
		} else {
			EXPECT_EQ(r.bytes, 0);
			for (uint8_t b : mac)
				EXPECT_EQ(b, 0x77) << "a refused text changed the address";
		}
	}
}

constexpr mac_status OK = mac_status::ok, SHORT = mac_status::short_text,
		     SKIP = mac_status::skip, BAD = mac_status::bad;

}  // namespace

TEST(MacRead, StrictSixGroupsOfOneOrTwoDigits)
{
	check(mac_mode::strict, {
		{"00:11:22:33:44:55", OK, {0, 0x11, 0x22, 0x33, 0x44, 0x55}},
		{"aa-BB-cc-dd-ee-0F", OK, {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x0f}},
		{"0:1:2:3:4:5", OK, {0, 1, 2, 3, 4, 5}},
		{"00:11-22:33-44:55", OK, {0, 0x11, 0x22, 0x33, 0x44, 0x55}},
		{"00:11:22:33:44:5g", BAD, {}, 0, 'g'},
		{"001:22:33:44:55:6", BAD, {}},		// three digits
		{"00:11:22:33:44", BAD, {}},		// five groups
		{"00:11:22:33:44:55:66", BAD, {}},
		{"00:11:22:33:44:55:", BAD, {}},	// empty seventh group
		{"00::22:33:44:55", BAD, {}},
		{":::::::::::::::::", BAD, {}},
		{"00 11:22:33:44:55", BAD, {}, 0, ' '},
		{"", BAD, {}},
		{nullptr, BAD, {}},
	});
}

TEST(MacRead, PartsSplitAtColonsOnly)
{
	check(mac_mode::parts, {
		{"00:11:22:33:44:55", OK, {0, 0x11, 0x22, 0x33, 0x44, 0x55}},
		// the first two characters of a part count, a non-digit as 0
		{"0g:1:zz:33x:44:5", OK, {0x00, 0x01, 0x00, 0x33, 0x44, 0x05}},
		{"abc:11:22:33:44:55", OK, {0xab, 0x11, 0x22, 0x33, 0x44, 0x55}},
		{"00-11-22-33-44-55", BAD, {}},		// one part
		{"00:11:22:33:44", BAD, {}},
		{"0:1:2:3:4:5:6", BAD, {}},
		{"", BAD, {}},
		{nullptr, BAD, {}},
	});
}

TEST(MacRead, PrefixTakesAtMostSixOfSeventeenCharacters)
{
	check(mac_mode::prefix, {
		{"0a:1b:2c:3d:4e:5f", OK, {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}},
		{"0a:1b:2c:3d:4e:5f:99", OK, {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}},
		{"XX:XX:XX:XX:XX:XX", OK, {}},
		// cut to 17 characters, the last part keeps only its "5"
		{" 0a:1b:2c:3d:4e:5f", OK, {0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x05}},
		{"0a:1b:2c:3d:4e:5", OK, {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x05}},
		{"aa:bb", SHORT, {0xaa, 0xbb}, 2},
		{"", SHORT, {}, 1},
		{nullptr, BAD, {}},
	});
}

TEST(MacRead, UpperListLastTwoDigitsCountAndLongEntriesSkip)
{
	check(mac_mode::upper_list, {
		{"AA:BB:CC:DD:EE:01", OK, {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x01}},
		{"AA-BB-CC-DD-EE-02", OK, {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x02}},
		{"AAB:BB:CC:DD:EE:1234", OK, {0xab, 0xbb, 0xcc, 0xdd, 0xee, 0x34}},
		{"AA:BB:CC:DD:EE:01:02", SKIP, {}},
		{"aa:bb:cc:dd:ee:03", BAD, {}, 0, 'a'},	// lower case is foreign here
		{"AA:BB:CC:DD:EE:0G", BAD, {}, 0, 'G'},
		{"AA:BB:CC:DD:EE", BAD, {}},
		{"AA::CC:DD:EE:01", BAD, {}},
		{"AA:BB:CC:DD:EE:01:", BAD, {}},
		{"", BAD, {}},
	});
}
