// Which task command lines change configuration: the line is read as the
// shell reads it (words, quotes, comments and the characters that end a
// simple command), and a line counts when one of its commands is a kivorn
// call that writes configuration, whatever else the line runs.
#include <algorithm>
#include <cstring>

#include "sac/rollback_internal.h"

namespace {

// Modules whose "set" writes configuration.
constexpr const char *CONFIG_MODULES[] = {"bss",     "radio",  "sys",       "bridge", "portmap",
					  "flowlimit", "sdwan", "flowsdwan", "tuple"};
// The management verbs and the replay of the saved configuration.
constexpr const char *CONFIG_VERBS[] = {"addwlan", "modwlan", "delwlan", "modrd", "reload"};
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

// NAME=value before a command: a variable for it alone.
bool assignment(std::string_view w)
{
	size_t eq = w.find('=');
	if (eq == 0 || eq == std::string_view::npos)
		return false;
	for (size_t i = 0; i < eq; i++) {
		char c = w[i];
		bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
		if (!letter && !(i > 0 && c >= '0' && c <= '9'))
			return false;
	}
	return true;
}

// True for a kivorn call that writes configuration (then the names of a
// "bridge set" go into names). Reads, saves, usage errors, kivorn's other
// verbs (upgrade, sysreboot, ...) and sets of other modules (station kicks,
// driver requests) do not.
bool writes_config(std::vector<std::string> w, std::vector<std::string> *names)
{
	size_t vars = 0;
	while (vars < w.size() && assignment(w[vars]))
		vars++;
	w.erase(w.begin(), w.begin() + long(vars));
	if (w.size() < 2 || (w[0] != "kivorn" && w[0] != "/usr/bin/kivorn"))
		return false;
	const std::string &v = w[1];
	if (in(CONFIG_VERBS, v))
		return true;
	// usrcfg's only set is op=sync, the same as save
	if (w.size() < 3 || w[2] != "set" || !in(CONFIG_MODULES, v))
		return false;
	if (v == "bridge")
		bridge_names(w, names);
	return true;
}

// Splits a line into simple commands of words, with the shell's quote
// removal. A pipe, a background "&", a subshell's parentheses and the
// separators ; && || and newline end a command; a redirection ends a word.
// An expansion stays in its word as written (what a command substitution
// runs is not seen); a quote left open is the shell's syntax error, and
// then nothing runs.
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
				if (i_ < s_.size() && s_[i_] == c)
					i_++;
				flush();
				return true;
			case '(':
			case ')':
				flush();
				return true;
			case '<':
			case '>':
				flush();
				break;
			case '#':
				if (in_word) {
					word += c;
					break;
				}
				while (i_ < s_.size() && s_[i_] != '\n')
					i_++;
				break;
			case '\\':
				if (i_ >= s_.size()) {
					word += c;  // a backslash at the end stays as it is
					in_word = true;
					break;
				}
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
	while (r.next(&words, &bad))
		config = writes_config(words, &found) || config;
	if (bad || !config)
		return false;
	if (names)
		for (const std::string &n : found)
			add_name(names, n);
	return true;
}
