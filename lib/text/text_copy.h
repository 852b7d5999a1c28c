// Copying text into fixed-size buffers: records in shared memory, settings
// structures and wire fields. The destination always ends up terminated and
// zero behind its text, so no earlier contents leave with it.
#ifndef ORN_TEXT_COPY_H
#define ORN_TEXT_COPY_H

#include <cstddef>

// src into dst[size] (size > 0): a null src gives the empty text, a longer
// one is cut to size - 1 characters. Returns the characters copied.
size_t text_copy(char *dst, size_t size, const char *src);

template <size_t N>
size_t text_copy(char (&dst)[N], const char *src)
{
	return text_copy(dst, N, src);
}

// A text field of len bytes that need not hold a NUL (a fixed-width wire
// field): its characters up to the first NUL, at most len and at most
// size - 1 of them, into dst[size] as text_copy does. Returns the
// characters copied.
size_t text_copy_field(char *dst, size_t size, const void *field, size_t len);

#endif
