// MAC texts under every rule, and the bounded copies of the same bytes: no
// read or write outside the text and the destination, and a refused MAC
// leaves the address untouched.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "mac_text.h"
#include "text_copy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string_view text(reinterpret_cast<const char *>(data), size);
	const mac_mode modes[] = {mac_mode::strict, mac_mode::parts, mac_mode::prefix,
				  mac_mode::upper_list};
	for (mac_mode mode : modes) {
		uint8_t guard[10];
		std::memset(guard, 0xA5, sizeof guard);
		uint8_t *mac = guard + 2;
		mac_result r = mac_read(text, mode, mac);
		if (r.bytes < 0 || r.bytes > 6 || guard[0] != 0xA5 || guard[1] != 0xA5 ||
		    guard[8] != 0xA5 || guard[9] != 0xA5)
			__builtin_trap();
		bool written = r.status == mac_status::ok || r.status == mac_status::short_text;
		if (!written)
			for (int i = 2; i < 8; i++)
				if (guard[i] != 0xA5)
					__builtin_trap();
	}
	// The same bytes as a field of `size` bytes into a destination of a
	// size picked by the first byte.
	char dst[34];
	size_t cap = size ? 1 + data[0] % 32 : 1;
	std::memset(dst, 'Z', sizeof dst);
	size_t n = text_copy_field(dst, cap, data, size);
	if (n >= cap || dst[n] != '\0' || dst[cap] != 'Z' || std::memchr(dst, '\0', n))
		__builtin_trap();
	for (size_t i = n; i < cap; i++)
		if (dst[i] != '\0')
			__builtin_trap();
	return 0;
}
