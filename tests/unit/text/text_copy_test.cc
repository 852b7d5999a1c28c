// Bounded text: always terminated, cut at the destination, zero behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text_copy.h"

namespace {

// The destination is pre-filled with 'Z' so a byte left behind shows.
std::string copied(const char *dst, size_t size)
{
	return std::string(dst, size);
}

}  // namespace

TEST(TextCopy, CutTerminatedAndZeroBehind)
{
	struct {
		const char *src;
		size_t size;
		const char *want;	// the text kept
	} cases[] = {
		{"abc", 8, "abc"},
		{"abcdefg", 8, "abcdefg"},	// exactly size - 1: whole
		{"abcdefgh", 8, "abcdefg"},	// one over: cut
		{"abcdefghijkl", 8, "abcdefg"},
		{"", 8, ""},
		{nullptr, 8, ""},
		{"x", 1, ""},			// room for the NUL only
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.src ? c.src : "(null)");
		char dst[16];
		std::memset(dst, 'Z', sizeof dst);
		size_t n = text_copy(dst, c.size, c.src);
		std::string want(c.want);
		EXPECT_EQ(n, want.size());
		want.resize(c.size, '\0');
		EXPECT_EQ(copied(dst, c.size), want);
		EXPECT_EQ(dst[c.size], 'Z') << "wrote past the destination";
	}
}

TEST(TextCopy, ArrayFormTakesTheArraySize)
{
	char dst[4];
	std::memset(dst, 'Z', sizeof dst);
	EXPECT_EQ(text_copy(dst, "abcdef"), 3u);
	EXPECT_EQ(copied(dst, 4), std::string("abc\0", 4));
	EXPECT_EQ(text_copy(dst, "a"), 1u);
	EXPECT_EQ(copied(dst, 4), std::string("a\0\0\0", 4)) << "an earlier longer text left bytes";
}

TEST(TextCopyField, UnterminatedFieldIsReadWithinItsBytes)
{
	// A 5-byte field followed by bytes that are not part of it.
	struct {
		const char *bytes;	// field then neighbour, 8 bytes
		size_t len, size;
		const char *want;
	} cases[] = {
		{"abcdeXYZ", 5, 6, "abcde"},	// full field, room for all of it
		{"abcdeXYZ", 5, 5, "abcd"},	// destination as long as the field
		{"ab\0deXYZ", 5, 6, "ab"},	// NUL inside: bytes after it are not taken
		{"\0bcdeXYZ", 5, 6, ""},
		{"abcdeXYZ", 0, 6, ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.bytes, 8));
		char dst[8];
		std::memset(dst, 'Z', sizeof dst);
		size_t n = text_copy_field(dst, c.size, c.bytes, c.len);
		std::string want(c.want);
		EXPECT_EQ(n, want.size());
		want.resize(c.size, '\0');
		EXPECT_EQ(copied(dst, c.size), want);
		EXPECT_EQ(dst[c.size], 'Z');
	}
	char dst[4] = {'Z', 'Z', 'Z', 'Z'};
	EXPECT_EQ(text_copy_field(dst, sizeof dst, nullptr, 3), 0u);
	EXPECT_EQ(copied(dst, 4), std::string(4, '\0'));
}
