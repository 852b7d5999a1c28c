// The format's rules on small texts, each as the device's own UCI library
// reads it: quoting, escapes, comments, statements on one line, empty
// values, lists, section lookup, and the errors with their line numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "uci.h"

namespace {

using namespace std::string_literals;

// The entries of a section as "name=value" and "name=[a,b]", in order.
std::string entries_of(const uci::section &s)
{
	std::string out;
	for (const uci::entry &e : s.entries()) {
		if (!out.empty())
			out += ' ';
		out += e.name + '=';
		if (!e.is_list) {
			out += e.values.front();
			continue;
		}
		out += '[';
		for (size_t i = 0; i < e.values.size(); i++)
			out += (i ? "," : "") + e.values[i];
		out += ']';
	}
	return out;
}

struct value_case {
	const char *what;
	std::string text;	// a package with a section named "s"
	const char *want;	// entries_of that section
};

TEST(UciSyntax, Values)
{
	const value_case cases[] = {
		{"unquoted", "config t s\noption x abc\n", "x=abc"},
		{"single quotes keep backslashes", "config t s\noption x 'a\\b\"c'\n", "x=a\\b\"c"},
		{"double quotes: backslash takes the next byte",
		 "config t s\noption x \"a\\\"b\\\\c\\'\\n\"\n", "x=a\"b\\c'n"},
		{"unquoted backslash", "config t s\noption x a\\ b\\#\\;\n", "x=a b#;"},
		{"adjacent parts join", "config t s\noption x 'a b'\"c\"d\\'e\n", "x=a bcd'e"},
		{"# in quotes is data", "config t s\noption x 'a#b' \noption y \"#\"\n", "x=a#b y=#"},
		{"trailing comment", "config t s\noption x 'v'   # note 'x\n", "x=v"},
		{"comment right after a word", "config t s\noption x v#note\n", "x=v"},
		{"comment in place of the value", "config t s\noption x # note\n", ""},
		{"commented option", "config t s\n#\toption x 1\n  # option y 2\n", ""},
		{"empty value sets nothing", "config t s\noption x ''\noption y \"\"\n", ""},
		{"empty value keeps the earlier one", "config t s\noption x a\noption x ''\n", "x=a"},
		{"option without a value", "config t s\noption x a\noption x\noption y \n", "x=a"},
		{"trailing empty word ignored", "config t s\noption x \"x-y\" ''\n", "x=x-y"},
		{"later option wins", "config t s\noption x 1\noption x 2\n", "x=2"},
		{"changed option moves last", "config t s\noption a 1\noption b 2\noption a 3\n",
		 "b=2 a=3"},
		{"same value stays in place", "config t s\noption a 1\noption b 2\noption a 1\n",
		 "a=1 b=2"},
		{"quoted names", "config 't' 's'\noption 'x' 'y'\n", "x=y"},
		{"short keywords", "c t s\no x 1\nl y 2\n", "x=1 y=[2]"},
		{"tab after the keyword", "config\tt\ts\noption\tx\t1\n", "x=1"},
		{"no final newline", "config t s\noption x y", "x=y"},
		{"quote spans lines", "config t s\noption x 'l1\nl2'\n", "x=l1\nl2"},
		{"CRLF kept inside quotes", "config t s\r\noption x 'l1\r\nl2'\r\n", "x=l1\r\nl2"},
		{"CR inside quotes is data", "config t s\noption x 'a\rb'\n", "x=a\rb"},
		{"continuation joins a word", "config t s\noption x ab\\\ncd\n", "x=abcd"},
		{"continuation after CRLF", "config t s\r\noption x ab\\\r\ncd\r\n", "x=abcd"},
		{"continuation in double quotes", "config t s\noption x \"ab\\\ncd\"\n", "x=abcd"},
		{"backslash in single quotes stays", "config t s\noption x 'ab\\\ncd'\n",
		 "x=ab\\\ncd"},
		{"continuation before a word", "config t s\noption x \\\nval\n", "x=val"},
		{"continued keyword line", "config t s\noption \\\nx y\n", "x=y"},
		{"backslash at the end of the text", "config t s\noption x y\\", "x=y"},
		{"CRLF line endings", "config t 's'\r\n\toption x 'v'\r\n\toption y w\r\n", "x=v y=w"},
		{"; starts the next statement", "config t s\noption x 'a'; option y b\n", "x=a y=b"},
		{"; after a blank", "config t s\noption x a ; option y b\n", "x=a y=b"},
		{"; right after a plain word drops the line", "config t s\noption x a;option y b\n",
		 "x=a"},
		{"; in quotes is data", "config t s\noption x 'a;b'\n", "x=a;b"},
		{"an empty word lets a statement follow", "config t s\noption x 'a' '' option y b\n",
		 "x=a y=b"},
		{"package line checked and ignored", "package wire-less\nconfig t s\noption x 1\n",
		 "x=1"},
		{"named twice continues the first",
		 "config t s\noption x 1\noption y 1\nconfig t s\noption y 2\n", "x=1 y=2"},
		{"list after option takes the value first, moves last",
		 "config t s\noption n a\noption m b\nlist n c\n", "m=b n=[a,c]"},
		{"option after list replaces it", "config t s\nlist n 1\nlist n 2\noption n 3\n", "n=3"},
		{"list without a value adds an empty element", "config t s\nlist n\nlist n ''\n",
		 "n=[,]"},
		{"empty list element kept", "config t s\nlist n a\nlist n ''\nlist n b\n",
		 "n=[a,,b]"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		uci::package p;
		uci::error err;
		ASSERT_EQ(uci::parse(c.text, p, err), 0) << err.message;
		const uci::section *s = p.find("s");
		ASSERT_NE(s, nullptr);
		EXPECT_EQ(entries_of(*s), c.want);
	}
}

TEST(UciSyntax, GetterKindsAndTypes)
{
	uci::package p;
	uci::error err;
	ASSERT_EQ(uci::parse("config 'a.b:c' s\n\toption x 1\n\tlist y 2\n", p, err), 0)
		<< err.message;
	const uci::section *s = p.find("s");
	ASSERT_NE(s, nullptr);
	// Types take any printable byte; names do not.
	EXPECT_EQ(s->type(), "a.b:c");
	EXPECT_EQ(s->option("x"), "1");
	EXPECT_TRUE(s->list("x").empty());
	EXPECT_FALSE(s->option("y").has_value());
	ASSERT_EQ(s->list("y").size(), 1u);
	EXPECT_FALSE(s->option("z").has_value());
}

TEST(UciSyntax, SectionsAndLookup)
{
	const std::string text =
		"package network\n"
		"config interface lan\n"	// counter 1
		"\toption proto static\n"
		"config device\n"		// 2, 3: cfg03 + hash of "device"
		"\tlist ports lan1\n"
		"\tlist ports 'lan 2'\n"
		"config device ''\n"		// 4, 5
		"config interface lan\n"	// continues lan, counts nothing
		"\toption ifname eth0\n"
		"config wifi-iface\n"		// 6, 7
		"config device\n"		// 8, 9
		"\toption name last\n";
	uci::package p;
	uci::error err;
	ASSERT_EQ(uci::parse(text, p, err), 0) << err.message;
	ASSERT_EQ(p.sections().size(), 5u);
	EXPECT_EQ(p.name(), "");	// the package line does not name it

	const uci::section *lan = p.find("lan");
	ASSERT_NE(lan, nullptr);
	EXPECT_FALSE(lan->anonymous());
	EXPECT_EQ(entries_of(*lan), "proto=static ifname=eth0");
	EXPECT_EQ(lan->line(), 2u);

	// Anonymous sections carry the names the device's library gives them.
	const uci::section *d0 = p.lookup("@device[0]");
	ASSERT_NE(d0, nullptr);
	EXPECT_TRUE(d0->anonymous());
	EXPECT_EQ(d0->name(), "cfg030f15");
	EXPECT_EQ(p.lookup("@device[1]")->name(), "cfg050f15");
	EXPECT_EQ(p.lookup("@wifi-iface[0]")->name(), "cfg073579");
	EXPECT_EQ(p.find("cfg073579"), p.lookup("@wifi-iface[0]"));
	EXPECT_EQ(entries_of(*d0), "ports=[lan1,lan 2]");

	EXPECT_EQ(p.lookup("@device[-1]")->option("name"), "last");
	EXPECT_EQ(p.lookup("@device[2]"), p.lookup("@device[-1]"));
	EXPECT_EQ(p.lookup("@device[-3]"), d0);
	EXPECT_EQ(p.lookup("@device[+1]"), p.lookup("@device[1]"));
	EXPECT_EQ(p.lookup("@interface[0]"), lan);
	EXPECT_EQ(p.lookup("@[0]"), lan);	// every type counts
	EXPECT_EQ(p.lookup("@[-2]"), p.lookup("@wifi-iface[0]"));
	for (const char *bad : {"@device[3]", "@device[-4]", "@device[x]", "@device[]",
				"@device[1]x", "@device", "@dev ice[0]", "nosuch", ""})
		EXPECT_EQ(p.lookup(bad), nullptr) << bad;
}

TEST(UciSyntax, AnonymousNameOfTheStockWirelessFile)
{
	// The name OpenWrt users know from "uci show -X wireless".
	uci::package p;
	uci::error err;
	ASSERT_EQ(uci::parse("config wifi-device radio0\nconfig wifi-iface\n", p, err), 0);
	EXPECT_EQ(p.sections()[1].name(), "cfg033579");
}

TEST(UciSyntax, EmptyAndCommentOnlyTextsLoad)
{
	for (std::string text : {""s, "\n\n"s, "# only a comment"s, "  \t\n# a\n\t# b\n"s, "\r\n"s}) {
		uci::package p;
		uci::error err;
		EXPECT_EQ(uci::parse(text, p, err), 0) << err.message;
		EXPECT_TRUE(p.sections().empty());
	}
}

struct bad_case {
	const char *what;
	std::string text;
	int code;
	unsigned line;
};

TEST(UciSyntax, ErrorsNameTheLine)
{
	const bad_case cases[] = {
		{"unterminated single quote", "config t s\n\toption x 'abc\n\toption y z\n",
		 uci::UCI_ERR_QUOTE, 2},
		{"unterminated double quote", "config t s\n\n\toption x \"abc\\\"\n",
		 uci::UCI_ERR_QUOTE, 3},
		{"backslash at the end inside double quotes", "config t s\noption x \"ab\\",
		 uci::UCI_ERR_QUOTE, 2},
		{"option before config", "# head\n\noption x y\nconfig t s\n", uci::UCI_ERR_NO_SECTION, 3},
		{"list before config", "list x y\n", uci::UCI_ERR_NO_SECTION, 1},
		{"package does not open a section", "package p\noption x y\n",
		 uci::UCI_ERR_NO_SECTION, 2},
		{"garbage keyword", "config t s\n\topton x y\n", uci::UCI_ERR_KEYWORD, 2},
		{"stray word", "config t s\nhello\n", uci::UCI_ERR_KEYWORD, 2},
		{"keyword glued to a quote", "config t s\noption'x' y\n", uci::UCI_ERR_KEYWORD, 2},
		{"keyword ended by CRLF", "config t s\r\noption\r\n", uci::UCI_ERR_ARGS, 2},
		{"NUL byte", "config t s\n\n\noption x 'a\0b'\n"s, uci::UCI_ERR_NUL, 4},
		{"NUL in a comment", "# \0\n"s, uci::UCI_ERR_NUL, 1},
		{"config alone", "config\n", uci::UCI_ERR_ARGS, 1},
		{"config at the end of the text", "config", uci::UCI_ERR_ARGS, 1},
		{"config without type", "config \n", uci::UCI_ERR_ARGS, 1},
		{"config with three words", "config t s extra\n", uci::UCI_ERR_ARGS, 1},
		{"option without name", "config t s\noption \n", uci::UCI_ERR_ARGS, 2},
		{"option with an empty name", "config t s\noption '' x\n", uci::UCI_ERR_ARGS, 2},
		{"option with two values", "config t s\noption x some value\n", uci::UCI_ERR_ARGS, 2},
		{"a word after the empty one", "config t s\noption x 'a' '' b\n",
		 uci::UCI_ERR_KEYWORD, 2},
		{"blank after a trailing empty word", "config t s\noption x 'a' '' \n",
		 uci::UCI_ERR_ARGS, 2},
		{"; then the line end", "config t s\noption x 'a';\n", uci::UCI_ERR_ARGS, 2},
		{"; then a stray word", "config t s\noption x 'a';b\n", uci::UCI_ERR_KEYWORD, 2},
		{"indented word after a continuation", "config t s\noption x ab\\\n  cd\n",
		 uci::UCI_ERR_ARGS, 3},
		{"continuation then an indented value", "config t s\noption x \\\n   val\n",
		 uci::UCI_ERR_ARGS, 3},
		{"package without name", "package\n", uci::UCI_ERR_ARGS, 1},
		{"package name with a dot", "package a.b\n", uci::UCI_ERR_BAD_ID, 1},
		{"option name with a blank", "config t s\noption 'x y' z\n", uci::UCI_ERR_BAD_ID, 2},
		{"option name with a dash", "config t s\nlist x-y z\n", uci::UCI_ERR_BAD_ID, 2},
		{"section name with a dash", "config t 'a-b'\n", uci::UCI_ERR_BAD_ID, 1},
		{"section type with a blank", "config 'a b'\n", uci::UCI_ERR_BAD_ID, 1},
		{"section type with a byte above ASCII", "config 't\xc3\xa9'\n", uci::UCI_ERR_BAD_ID, 1},
		{"named again with another type",
		 "config wifi-device radio0\n\toption channel 1\nconfig wifi-iface radio0\n",
		 uci::UCI_ERR_TYPE, 3},
		{"line after a multi-line value", "config t s\noption x 'l1\nl2'\nbad\n",
		 uci::UCI_ERR_KEYWORD, 4},
		{"line after a continuation", "config t s\noption x \\\ny\nbad\n",
		 uci::UCI_ERR_KEYWORD, 4},
		{"CRLF does not shift lines", "config t s\r\n\r\nbad\r\n", uci::UCI_ERR_KEYWORD, 3},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		uci::package p;
		uci::error err;
		EXPECT_EQ(uci::parse(c.text, p, err, "wireless"), c.code) << err.message;
		EXPECT_EQ(err.code, c.code);
		EXPECT_EQ(err.line, c.line) << err.message;
		std::string want = "wireless: line " + std::to_string(c.line) + ": ";
		EXPECT_EQ(std::string(err.message).substr(0, want.size()), want) << err.message;
		EXPECT_TRUE(p.sections().empty());	// nothing half-loaded
	}
}

TEST(UciSyntax, MessagesSayWhatIsWrong)
{
	struct {
		const char *text, *want;
	} cases[] = {
		{"config t s\n\topton x y\n", "f: line 2: unknown keyword 'opton'"},
		{"config t s\noption x 'open\n", "f: line 2: single quote not closed"},
		{"config t s\noption x a b\n", "f: line 2: too many arguments ('b')"},
		{"config\n", "f: line 1: 'config' without arguments"},
		{"config a s\nconfig b s\n",
		 "f: line 2: section 's' of type 'a' named again with type 'b'"},
		// Unprintable bytes of a bad word are not echoed.
		{"\x1b[31m x\n", "f: line 1: unknown keyword '?[31m'"},
	};
	for (const auto &c : cases) {
		uci::package p;
		uci::error err;
		uci::parse(c.text, p, err, "f");
		EXPECT_STREQ(err.message, c.want);
	}
}

TEST(UciSyntax, Limits)
{
	std::string many;
	for (size_t i = 0; i <= uci::max_sections; i++)
		many += "config t\n";
	uci::package p;
	uci::error err;
	EXPECT_EQ(uci::parse(many, p, err), uci::UCI_ERR_LIMIT);
	EXPECT_EQ(err.line, uci::max_sections + 1);

	std::string wide = "config t s\n";
	for (size_t i = 0; i <= uci::max_options; i++)
		wide += "option o" + std::to_string(i) + " v\n";
	EXPECT_EQ(uci::parse(wide, p, err), uci::UCI_ERR_LIMIT);

	// A long line is no fault of its own.
	std::string key(100000, 'k');
	ASSERT_EQ(uci::parse("config t s\noption key '" + key + "'\n", p, err), 0);
	EXPECT_EQ(p.find("s")->option("key"), key);
}

class UciLoad : public ::testing::Test {
protected:
	void SetUp() override
	{
		char tmpl[] = "/tmp/orn-uci-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir_ = tmpl;
	}
	void TearDown() override
	{
		std::string cmd = "rm -rf '" + dir_ + "'";
		ASSERT_EQ(system(cmd.c_str()), 0);
	}
	std::string write(const char *name, const std::string &text)
	{
		std::string path = dir_ + "/" + name;
		FILE *f = fopen(path.c_str(), "wb");
		EXPECT_NE(f, nullptr);
		fwrite(text.data(), 1, text.size(), f);
		fclose(f);
		return path;
	}
	std::string dir_;
};

TEST_F(UciLoad, FileErrors)
{
	uci::package p;
	uci::error err;
	std::string missing = dir_ + "/wireless";
	EXPECT_EQ(uci::load(missing, p, err), uci::UCI_ERR_OPEN);
	EXPECT_EQ(err.line, 0u);
	EXPECT_EQ(std::string(err.message), missing + ": No such file or directory");

	EXPECT_EQ(uci::load(dir_, p, err), uci::UCI_ERR_OPEN);
	EXPECT_EQ(std::string(err.message), dir_ + ": not a regular file");

	EXPECT_EQ(uci::load("bad name", p, err), uci::UCI_ERR_NAME);
	EXPECT_EQ(uci::load("", p, err), uci::UCI_ERR_NAME);

	std::string big = write("big", std::string(uci::max_file_size + 1, '\n'));
	EXPECT_EQ(uci::load(big, p, err), uci::UCI_ERR_TOO_LARGE);
	std::string limit = write("limit", std::string(uci::max_file_size, '\n'));
	EXPECT_EQ(uci::load(limit, p, err), 0) << err.message;

	if (geteuid() != 0) {
		std::string locked = write("locked", "config t\n");
		chmod(locked.c_str(), 0);
		EXPECT_EQ(uci::load(locked, p, err), uci::UCI_ERR_OPEN);
	}
}

TEST_F(UciLoad, ParseErrorNamesFileAndLine)
{
	std::string path = write("network", "config interface lan\n\toption proto static\n\tfoo\n");
	uci::package p;
	uci::error err;
	EXPECT_EQ(uci::load(path, p, err), uci::UCI_ERR_KEYWORD);
	EXPECT_EQ(err.line, 3u);
	EXPECT_EQ(std::string(err.message), path + ": line 3: unknown keyword 'foo'");
	EXPECT_TRUE(p.sections().empty());
}

TEST_F(UciLoad, ReloadReplacesTheOldContentAndTheFileNamesIt)
{
	uci::package p;
	uci::error err;
	ASSERT_EQ(uci::load(write("a", "config t one\nconfig t\n"), p, err), 0);
	ASSERT_EQ(uci::load(write("b", "package net\nconfig t two\nconfig t\n"), p, err), 0);
	ASSERT_EQ(p.sections().size(), 2u);
	EXPECT_NE(p.find("two"), nullptr);
	EXPECT_EQ(p.find("one"), nullptr);
	EXPECT_EQ(p.name(), "b");
	// The section counter starts again with each load.
	EXPECT_EQ(p.sections()[1].name(), "cfg03b619");
}

} // namespace
