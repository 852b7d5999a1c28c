#include "text_copy.h"

#include <cstring>

size_t text_copy_field(char *dst, size_t size, const void *field, size_t len)
{
	if (!dst || size == 0)
		return 0;
	size_t cap = len < size - 1 ? len : size - 1;
	size_t n = field ? strnlen(static_cast<const char *>(field), cap) : 0;
	if (n)
		std::memcpy(dst, field, n);
	std::memset(dst + n, 0, size - n);
	return n;
}

size_t text_copy(char *dst, size_t size, const char *src)
{
	return text_copy_field(dst, size, src, size);
}
