// Argument grammar, output routines and the wire form of the request record.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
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

namespace {

// One field of every kind the argument tables know.
struct probe {
	long dec = -7, kick = -1000;
	int8_t i8 = 0;
	uint16_t u16 = 0;
	uint32_t ip = 0;
	int word = -1;
	bool word_given = false, kick_given = false;
	const char *text = nullptr, *full = nullptr, *mac = nullptr;
	char name[4] = "";
	char cut[4] = "";
	char bytes[4] = {};
	std::string called;
};

void take_note(const cmd_arg_key &row, char *v, void *args, cmd_arg *)
{
	static_cast<probe *>(args)->called += std::string(row.key) + ":" + v + ";";
}

constexpr cmd_arg_word probe_words[] = {{"one", 1}, {"two", 2}};

#define PROBE(key, type, member) cmd_key(key, type, CMD_ARG_FIELD(probe, member))
constexpr cmd_arg_key probe_keys[] = {
	PROBE("dec", CMD_ARG_DEC, dec),
	PROBE("kick", CMD_ARG_DEC, kick).range(-100, 0, -1000).flag(offsetof(probe, kick_given)),
	PROBE("i8", CMD_ARG_INT, i8),
	PROBE("u16", CMD_ARG_UINT, u16),
	PROBE("ip", CMD_ARG_IP, ip),
	PROBE("word", CMD_ARG_WORD, word).in(probe_words, -1).flag(offsetof(probe, word_given)),
	PROBE("text", CMD_ARG_TEXT, text),
	PROBE("full", CMD_ARG_TEXT, full).skip_empty(),
	PROBE("mac", CMD_ARG_TEXT, mac).length(17, 17),
	PROBE("name", CMD_ARG_NAME, name),
	PROBE("cut", CMD_ARG_CUT, cut),
	PROBE("bytes", CMD_ARG_BYTES, bytes),
	PROBE("call", CMD_ARG_CALL, called).call(take_note),
};
#undef PROBE

std::string shown(const probe &p)
{
	char buf[512];
	std::snprintf(buf, sizeof(buf),
		      "dec=%ld kick=%ld/%d i8=%d u16=%u ip=%08x word=%d/%d text=%s full=%s mac=%s "
		      "name=%s cut=%s bytes=%.4s call=%s",
		      p.dec, p.kick, p.kick_given, p.i8, p.u16, p.ip, p.word, p.word_given,
		      p.text ? p.text : "-", p.full ? p.full : "-", p.mac ? p.mac : "-", p.name,
		      p.cut, p.bytes, p.called.c_str());
	return buf;
}

// The fields a text changes, as "field=value" words of shown().
std::string changed(const char *text, size_t *unknown = nullptr)
{
	static char buf[1024];
	std::snprintf(buf, sizeof(buf), "%s", text);
	probe p;
	size_t u = cmd_arg_parse(buf, probe_keys, std::size(probe_keys), &p, nullptr);
	if (unknown)
		*unknown = u;
	std::string before = shown(probe {}), after = shown(p), out;
	// compare word by word: the fields hold no spaces in these cases
	size_t b = 0, a = 0;
	while (a < after.size()) {
		size_t ae = after.find(' ', a), be = before.find(' ', b);
		std::string aw = after.substr(a, ae - a), bw = before.substr(b, be - b);
		if (aw != bw)
			out += (out.empty() ? "" : " ") + aw;
		if (ae == std::string::npos)
			break;
		a = ae + 1;
		b = be + 1;
	}
	return out;
}

TEST(CmdArgParse, EachKindOfValue)
{
	const std::pair<const char *, const char *> cases[] = {
		{"dec=42", "dec=42"},
		{"dec=-12abc", "dec=-12"},
		{"dec=+1234567", "dec=999999"},
		{"dec=x", "dec=0"},
		// a number outside its range counts as absent, the later value winning
		{"kick=-50", "kick=-50/1"},
		{"kick=5", ""},
		{"kick=-50 kick=-101", ""},
		{"kick=1 kick=-100", "kick=-100/1"},
		// numbers are cut to their field
		{"i8=-1", "i8=-1"},
		{"i8=300", "i8=44"},
		{"u16=70000", "u16=4464"},
		{"u16=-1", "u16=65535"},
		{"ip=10.0.0.1", "ip=0a000001"},
		{"ip=10.0.0.x", "ip=ffffffff"},
		{"word=two", "word=2/1"},
		{"word=three", "word=-1/1"},
		{"word=two word=One", "word=-1/1"},
		{"text=\"a=b\" dec=1", "dec=1 text=a=b"},
		{"text=", "text="},
		{"full=", ""},
		{"full=x full=", "full=x"},
		{"mac=00:11:22:33:44:55", "mac=00:11:22:33:44:55"},
		{"mac=00:11:22:33:44:5", ""},
		{"mac=00:11:22:33:44:55 mac=0:1:2:3:4:5", "mac=00:11:22:33:44:55"},
		// a name that does not fit is not taken at all; a cut one keeps its start
		{"name=abc", "name=abc"},
		{"name=abcd", ""},
		{"name=abc name=abcd", ""},
		{"cut=abcdef", "cut=abc"},
		// bytes fill the field, without a NUL when it is full
		{"bytes=ab", "bytes=ab"},
		{"bytes=abcdef", "bytes=abcd"},
		{"call=x call=\"y z\"", "call=call:x;call:y z;"},
		{"dec=1 i8=2 dec=3", "dec=3 i8=2"},
		// keys are compared exactly
		{"DEC=1  dec=2 decx=3", ""},
	};
	for (const auto &c : cases)
		EXPECT_EQ(changed(c.first), c.second) << "text: " << c.first;
}

TEST(CmdArgParse, CountsKeysTheTableDoesNotName)
{
	size_t unknown = 99;
	EXPECT_EQ(changed("dec=1 x=2 y=3 i8=4", &unknown), "dec=1 i8=4");
	EXPECT_EQ(unknown, 2u);
	changed("", &unknown);
	EXPECT_EQ(unknown, 0u);
}

TEST(CmdArgWordFind, ValueOrNone)
{
	EXPECT_EQ(cmd_arg_word_find(probe_words, "one", 9), 1);
	EXPECT_EQ(cmd_arg_word_find(probe_words, "on", 9), 9);
	EXPECT_EQ(cmd_arg_word_find(probe_words, nullptr, 9), 9);
}

} // namespace
