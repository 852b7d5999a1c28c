// Which task command lines change configuration: the line is read as the
// shell reads it (words, quotes, the separators ; && || and newline), and
// only a line made of kivorn calls alone counts.
#include <algorithm>
#include <cstring>

#include "sac/rollback_internal.h"

namespace {

enum class call_kind { none, neutral, config, other };

// Modules whose "set" writes configuration.
constexpr const char *CONFIG_MODULES[] = {"bss",     "radio",  "sys",       "bridge", "portmap",
					  "flowlimit", "sdwan", "flowsdwan", "tuple"};
// The management verbs and the replay of the saved configuration.
constexpr const char *CONFIG_VERBS[] = {"addwlan", "modwlan", "delwlan", "modrd", "reload"};
// Every module of ornmng: "show", "status", "help" and "save" to one of
// them change nothing that runs.
constexpr const char *MODULES[] = {"module", "proc",      "database", "driver",  "radio",
				   "bss",    "flow_driver", "flowlimit", "sdwan",  "portmap",
				   "tuple",  "bridge",    "flowsdwan", "sta",    "sys",
				   "usrcfg", "clisrv"};
constexpr const char *READ_WORDS[] = {"show", "status", "help", "save"};

template <size_t N>
bool in(const char *const (&table)[N], std::string_view w)
{
	return std::any_of(std::begin(table), std::end(table), [&](const char *t) { return w == t; });
}

// A name that can be an interface and sits in the record's lists.
bool usable_name(std::string_view n)
{
	if (n.empty() || n.size() > 15)
		return false;
	for (unsigned char c : n)
		if (c <= ' ' || c >= 127 || c == ',' || c == '=' || c == '/')
			return false;
	return true;
}

void add_name(std::vector<std::string> *names, std::string_view n)
{
	if (!names || !usable_name(n))
		return;
	if (std::find(names->begin(), names->end(), n) == names->end())
		names->emplace_back(n);
}

// "kivorn bridge set op=... br=B if=I": B and I, and for a VLAN bridge the
// VLAN interface it gets on either uplink.
void bridge_names(const std::vector<std::string> &w, std::vector<std::string> *names)
{
	for (size_t i = 3; i < w.size(); i++) {
		std::string_view a = w[i];
		if (a.substr(0, 3) == "br=") {
			std::string_view b = a.substr(3);
			add_name(names, b);
			if (unsigned vid = rb_name_digits(b)) {
				for (const char *up : {"eth0", "eth1"})
					add_name(names, std::string(up) + "." + std::to_string(vid));
			}
		} else if (a.substr(0, 3) == "if=") {
			add_name(names, a.substr(3));
		}
	}
}

call_kind classify(const std::vector<std::string> &w, std::vector<std::string> *names)
{
	if (w.empty())
		return call_kind::none;
	if (w[0] != "kivorn" && w[0] != "/usr/bin/kivorn")
		return call_kind::other;
	if (w.size() < 2)
		return call_kind::neutral;
	const std::string &v = w[1];
	if (in(CONFIG_VERBS, v))
		return call_kind::config;
	if (v == "save" || v == "--help" || v == "-h")
		return call_kind::neutral;
	if (!in(MODULES, v))
		return call_kind::other;  // another verb (upgrade, sysreboot, ...)
	if (w.size() < 3 || in(READ_WORDS, w[2]))
		return call_kind::neutral;
	if (w[2] != "set")
		return call_kind::neutral;  // kivorn refuses it as a usage error
	if (v == "usrcfg")
		return call_kind::neutral;  // op=sync, the same as save
	if (!in(CONFIG_MODULES, v))
		return call_kind::other;    // sta kicks, driver requests, ...
	if (v == "bridge")
		bridge_names(w, names);
	return call_kind::config;
}

// Splits a line into simple commands of words, with the shell's quote
// removal; false for anything but plain words and the four separators.
class line_reader {
public:
	explicit line_reader(std::string_view s) : s_(s) {}

	// The next simple command; false at the end or on something refused
	// (then *bad is set).
	bool next(std::vector<std::string> *words, bool *bad)
	{
		words->clear();
		std::string word;
		bool in_word = false;
		auto flush = [&] {
			if (in_word)
				words->push_back(word);
			word.clear();
			in_word = false;
		};
		if (i_ >= s_.size())
			return false;
		while (i_ < s_.size()) {
			char c = s_[i_++];
			switch (c) {
			case ' ':
			case '\t':
				flush();
				break;
			case '\n':
			case ';':
				flush();
				return true;
			case '&':
			case '|':
				if (i_ < s_.size() && s_[i_] == c) {
					i_++;
					flush();
					return true;
				}
				return refuse(bad);  // background or pipe
			case '<':
			case '>':
			case '`':
			case '$':
			case '(':
			case ')':
				return refuse(bad);
			case '#':
				if (in_word) {
					word += c;
					break;
				}
				while (i_ < s_.size() && s_[i_] != '\n')
					i_++;
				break;
			case '\\':
				if (i_ >= s_.size())
					return refuse(bad);
				if (s_[i_] != '\n') {
					word += s_[i_];
					in_word = true;
				}
				i_++;
				break;
			case '\'': {
				size_t end = s_.find('\'', i_);
				if (end == std::string_view::npos)
					return refuse(bad);
				word.append(s_.substr(i_, end - i_));
				in_word = true;
				i_ = end + 1;
				break;
			}
			case '"':
				if (!double_quoted(&word))
					return refuse(bad);
				in_word = true;
				break;
			default:
				word += c;
				in_word = true;
				break;
			}
		}
		flush();
		return true;
	}

private:
	bool refuse(bool *bad)
	{
		*bad = true;
		return false;
	}

	bool double_quoted(std::string *word)
	{
		while (i_ < s_.size()) {
			char c = s_[i_++];
			if (c == '"')
				return true;
			if (c == '$' || c == '`')
				return false;
			if (c == '\\' && i_ < s_.size() && std::strchr("$`\"\\\n", s_[i_])) {
				if (s_[i_] != '\n')
					*word += s_[i_];
				i_++;
				continue;
			}
			*word += c;
		}
		return false;
	}

	std::string_view s_;
	size_t i_ = 0;
};

}  // namespace

unsigned rb_name_digits(std::string_view name)
{
	unsigned v = 0;
	for (char c : name)
		if (c >= '0' && c <= '9')
			v = (v * 10 + unsigned(c - '0')) % 65536;
	return v;
}

bool rb_line_changes_config(std::string_view line, std::vector<std::string> *names)
{
	line_reader r(line);
	std::vector<std::string> words;
	std::vector<std::string> found;
	bool bad = false;
	bool config = false;
	while (r.next(&words, &bad)) {
		call_kind k = classify(words, &found);
		if (k == call_kind::other)
			return false;
		config = config || k == call_kind::config;
	}
	if (bad || !config)
		return false;
	if (names)
		for (const std::string &n : found)
			add_name(names, n);
	return true;
}
