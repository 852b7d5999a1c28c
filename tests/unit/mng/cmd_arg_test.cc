// Argument grammar, output routines and the wire form of the request record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cmd_arg.h"

namespace {

using pairs = std::vector<std::pair<std::string, std::string>>;

pairs walk(const char *text)
{
	char buf[1024];
	std::strncpy(buf, text, sizeof(buf) - 1);
	buf[sizeof(buf) - 1] = '\0';
	pairs out;
	char *p = buf, *v;
	while (char *k = cmd_arg_next(p, &v, &p))
		out.emplace_back(k, v);
	return out;
}

struct grammar_case {
	const char *text;
	pairs want;
};

TEST(CmdArgNext, Grammar)
{
	const grammar_case cases[] = {
		{"ridx=0 ssid=\"my ap\" widx=1", {{"ridx", "0"}, {"ssid", "my ap"}, {"widx", "1"}}},
		{"a=1 b=\"x y\"", {{"a", "1"}, {"b", "x y"}}},
		// two spaces: the second key keeps its leading space
		{"a=1  b=2", {{"a", "1"}, {" b", "2"}}},
		{"k=v=w", {{"k", "v=w"}}},
		{"a=\"open quote", {{"a", "open quote"}}},
		{"a=", {{"a", ""}}},
		{"a=1 b=2 c=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
		{"a=1 x", {{"a", "1"}}},
		{"x", {}},
		{"", {}},
		{"noequals here", {}},
		{"sacdm=\"ctrl\"", {{"sacdm", "ctrl"}}},
		{"a=\"\" b=1", {{"a", ""}, {"b", "1"}}},
		// in quotes \" and \\ stand for " and \; another backslash stays
		{"a=\"x \\\"y\\\" z\" b=1", {{"a", "x \"y\" z"}, {"b", "1"}}},
		{"a=\"c:\\\\d\\\\\" b=1", {{"a", "c:\\d\\"}, {"b", "1"}}},
		{"a=\"tab\\t\"", {{"a", "tab\\t"}}},
		{"a=\"open \\\"", {{"a", "open \""}}},
		// unquoted values are taken as they stand
		{"a=x\\\"y b=1", {{"a", "x\\\"y"}, {"b", "1"}}},
	};
	for (const auto &c : cases)
		EXPECT_EQ(walk(c.text), c.want) << "text: " << c.text;
}

TEST(CmdArgPrintQuoted, ReadsBackUnchanged)
{
	const char *const texts[] = {"plain", "two words", "Cafe \"Bar\" net", "\\", "end\\",
				     "\"", "a\\\"b", ""};
	for (const char *t : texts) {
		char buf[256] = "";
		cmd_arg arg{};
		arg.out_buf = buf;
		arg.out_size = sizeof(buf);
		cmd_arg_printf(&arg, "k=");
		cmd_arg_print_quoted(&arg, t);
		cmd_arg_printf(&arg, " n=1");
		EXPECT_EQ(walk(buf), (pairs{{"k", t}, {"n", "1"}})) << "saved as " << buf;
	}
}

TEST(CmdArgNext, NullTextEnds)
{
	char *v = nullptr, *next = nullptr;
	EXPECT_EQ(cmd_arg_next(nullptr, &v, &next), nullptr);
}

struct out_fixture {
	char buf[64];
	cmd_arg arg{};
	explicit out_fixture(uint32_t size)
	{
		std::memset(buf, 'X', sizeof(buf));
		buf[0] = '\0';
		arg.out_buf = buf;
		arg.out_size = size;
	}
};

TEST(CmdArgPrintf, CutsAtSizeAndStaysTerminated)
{
	out_fixture f(8);
	EXPECT_EQ(cmd_arg_printf(&f.arg, "%s", "hello world"), 7);
	EXPECT_EQ(f.arg.out_used, 7u);
	EXPECT_STREQ(f.buf, "hello w");
	EXPECT_EQ(cmd_arg_printf(&f.arg, "more"), 0);
	EXPECT_EQ(f.buf[8], 'X');	// nothing written past out_size
}

TEST(CmdArgPrintf, Appends)
{
	out_fixture f(64);
	cmd_arg_printf(&f.arg, "a=%d\n", 1);
	cmd_arg_printf(&f.arg, "b=%s\n", "x");
	EXPECT_STREQ(f.buf, "a=1\nb=x\n");
	EXPECT_EQ(f.arg.out_used, 8u);
}

TEST(CmdArgPrintf, StreamMode)
{
	char mem[64] = {};
	FILE *f = fmemopen(mem, sizeof(mem), "w");
	ASSERT_NE(f, nullptr);
	cmd_arg arg{};
	arg.out_flags = CMD_OUT_STREAM;
	arg.out_stream = f;
	EXPECT_EQ(cmd_arg_printf(&arg, "sys set x=%u\n", 5u), 12);
	std::fclose(f);
	EXPECT_STREQ(mem, "sys set x=5\n");
	EXPECT_EQ(arg.out_used, 0u);
}

struct print_case {
	const char *key;
	const char *want_ip;
	const char *want_mac;
};

TEST(CmdArgPrint, KeysDecideLineEnds)
{
	const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xfe};
	const print_case cases[] = {
		{"wanip", "wanip=192.168.1.20\n", "wanip=00-1a-2b-3c-4d-fe\n"},
		{" ip", " ip=192.168.1.20", " ip=00-1a-2b-3c-4d-fe"},
		{"ip ", "ip 192.168.1.20\n", "ip 00-1a-2b-3c-4d-fe\n"},
		{nullptr, "192.168.1.20", "00-1a-2b-3c-4d-fe"},
	};
	for (const auto &c : cases) {
		out_fixture a(64), b(64);
		cmd_arg_print_ip(&a.arg, c.key, 0xc0a80114);
		cmd_arg_print_mac(&b.arg, c.key, mac);
		EXPECT_STREQ(a.buf, c.want_ip) << (c.key ? c.key : "(none)");
		EXPECT_STREQ(b.buf, c.want_mac) << (c.key ? c.key : "(none)");
	}
}

TEST(CmdArgSetResult, IgnoresNull)
{
	cmd_arg arg{};
	cmd_arg_set_result(&arg, 14);
	EXPECT_EQ(arg.result, 14u);
	cmd_arg_set_result(nullptr, 1);
}

TEST(CmdArgWire, NameEndsInsideItsBytesAndReservedIsZero)
{
	uint8_t wire[CMD_ARG_WIRE_SIZE];
	std::memset(wire, 'a', sizeof(wire));
	cmd_arg arg;
	cmd_arg_decode(wire, &arg);
	EXPECT_EQ(std::strlen(arg.module_name), CMD_ARG_NAME_SIZE - 1);

	// a daemon-side record with pointers set must not leak them
	arg.out_flags = 1;
	arg.arg_text = reinterpret_cast<char *>(&arg);
	arg.out_buf = reinterpret_cast<char *>(&arg);
	std::strcpy(arg.module_name, "sys");
	uint8_t out[CMD_ARG_WIRE_SIZE];
	std::memset(out, 0xee, sizeof(out));
	cmd_arg_encode(&arg, out);
	for (size_t i = cmd_wire::RESERVED; i < cmd_wire::MODULE_NAME; i++)
		ASSERT_EQ(out[i], 0) << "reserved byte " << i;
	EXPECT_STREQ(reinterpret_cast<char *>(out + cmd_wire::MODULE_NAME), "sys");
	for (size_t i = cmd_wire::MODULE_NAME + 3; i < CMD_ARG_WIRE_SIZE; i++)
		ASSERT_EQ(out[i], 0) << "name byte " << i;
}

TEST(CmdArgMask, EverySecretAHandlerReadsIsEightStars)
{
	struct {
		const char *text, *shown;
	} cases[] = {
		{"ridx=0 key=secret1 ssid=\"a b\" pass=\"p w\" WPAPSK=x monkey=1",
		 "ridx=0 key=******** ssid=\"a b\" pass=******** WPAPSK=******** monkey=1"},
		{"key=a-very-long-key-of-many-chars", "key=********"},
		{"key=\"with spaces = and more\" up=1", "key=******** up=1"},
		{"password=\"never closed x=1", "password=********"},
		// an escaped quote does not end the secret
		{"key=\"ab\\\" cd\\\\\" up=1", "key=******** up=1"},
		{"key= pass=\"\" x=1", "key= pass=\"\" x=1"},
		// after a closing quote the handlers skip one character, whatever it is
		{"ssid=\"n\"_key=hidden", "ssid=\"n\"_key=********"},
		// keys the handlers do not read as secrets
		{"monkey=1 xkey=2 ssid=\"a key=b\"", "monkey=1 xkey=2 ssid=\"a key=b\""},
		{"", ""},
	};
	for (const auto &c : cases) {
		char out[256];
		EXPECT_EQ(cmd_arg_mask_secrets(c.text, out, sizeof(out)), std::strlen(c.shown));
		EXPECT_STREQ(out, c.shown) << c.text;
	}
	char small[8];
	cmd_arg_mask_secrets("key=abcdef", small, sizeof(small));
	EXPECT_STREQ(small, "key=***");
}

TEST(CmdArgMask, DriverCommandValueRunsToTheEnd)
{
	struct {
		const char *text, *shown;
	} cases[] = {
		{"WPAPSK=my PSK value", "WPAPSK=********"},
		{"WPAPSK=", "WPAPSK="},
		{"SSID=my net", "SSID=my net"},
		{"AuthMode=WPA2PSK", "AuthMode=WPA2PSK"},
		{"no equals", "no equals"},
	};
	for (const auto &c : cases) {
		char out[64];
		cmd_arg_mask_command(c.text, out, sizeof(out));
		EXPECT_STREQ(out, c.shown) << c.text;
	}
	EXPECT_STREQ(cmd_arg_secret_shown("x"), "********");
	EXPECT_STREQ(cmd_arg_secret_shown(""), "");
	EXPECT_STREQ(cmd_arg_secret_shown(nullptr), "");
}

} // namespace
