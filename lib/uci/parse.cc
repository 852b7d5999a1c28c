// The UCI text format, read the way the device's own UCI library reads it,
// so that the daemons see the values every other program on the device
// sees. The rules, as that library applies them:
//
// Lines and statements. The text is read line by line (a line keeps its
// LF). A statement starts with a keyword, "package", "config", "option"
// or "list" (or just "p", "c", "o", "l"), ended by a space or tab; a
// keyword starting with '#' makes the line a comment. Blanks are space,
// tab, LF, VT, FF and CR, so CRLF files read like their LF twins.
//
// Words. A word runs to the next blank. Its pieces join: plain bytes,
// 'single quoted' text (every byte literal, LF included, so a value may
// span lines), "double quoted" text (a backslash takes the next byte
// literally), and outside quotes a backslash that takes the next byte
// literally. A backslash right before the end of a line (LF or CRLF)
// joins the next line in its place, inside double quotes too; at the very
// end of the text it is dropped. A '#' outside quotes ends the word and the
// line. A ';' outside quotes ends the statement: the next statement follows
// on the same line, except right after a word of plain bytes only, where
// the library drops the rest of the line.
//
// Arguments. After the keyword's arguments one more word may follow only if
// it is empty ('' or ""); then whatever remains of the line is read as the
// next statement, starting after spaces and tabs only.
//
// Statements. "package <name>" is checked and ignored (the file names the
// package). "config <type> [<name>]" opens a section; a name already used
// continues that section, unless its type differs, which is an error for the
// whole package. "option <name> [<value>]" sets an option; an empty value
// sets nothing (an earlier value stays), a changed value moves the option
// last, the same value leaves it in place. "list <name> [<value>]" appends
// to a list (an empty value is an empty element); after an option of that
// name it makes a list, last in the section, starting with the old value;
// an option after a list replaces it. Any error refuses the whole package.
//
// Beyond the library: NUL bytes are refused (the library's line reader
// mangles them), and so are more sections or options than the limits.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "rules.h"
#include "uci.h"

namespace uci {

namespace {

bool is_blank(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// What ends a keyword.
bool is_separator(char c)
{
	return c == ' ' || c == '\t';
}

// A word as it may appear in a message: printable, cut short.
std::string shown(std::string_view s)
{
	std::string out;
	for (char c : s) {
		if (out.size() >= 32) {
			out += "...";
			break;
		}
		out += (c >= 0x20 && c < 0x7f) ? c : '?';
	}
	return out;
}

enum class keyword { none, package, config, option, list };

keyword keyword_of(std::string_view w)
{
	if (w == "package" || w == "p")
		return keyword::package;
	if (w == "config" || w == "c")
		return keyword::config;
	if (w == "option" || w == "o")
		return keyword::option;
	if (w == "list" || w == "l")
		return keyword::list;
	return keyword::none;
}

} // namespace

class parser {
public:
	parser(std::string_view text, package &out, error &err, std::string_view origin)
		: text_(text), out_(out), err_(err), origin_(origin) {}

	int run();

private:
	bool fetch();
	bool backslash_ends_line() const;
	void join_next_line();
	void skip_blanks();
	int word(std::string &w);
	int quoted(std::string &w, char quote);
	int statements();
	int end_of_statement();
	int do_package();
	int do_config();
	int do_value(bool is_list);
	void set_option(section &s, std::string &name, std::string &value);
	void add_to_list(section &s, std::string &name, std::string &value);
	int fail(int code, unsigned line, const char *fmt, ...)
		__attribute__((format(printf, 4, 5)));

	std::string_view text_;
	package &out_;
	error &err_;
	std::string_view origin_;
	size_t next_ = 0;	// start of the next unread line in text_
	unsigned lineno_ = 0;	// lines read so far
	std::string buf_;	// the line being parsed, with the lines joined to it
	size_t at_ = 0;		// parse position in buf_
	unsigned stmt_line_ = 0;
	std::string arg1_, arg2_, extra_;
	size_t cur_ = SIZE_MAX;	// index of the section options go to
};

int parser::fail(int code, unsigned line, const char *fmt, ...)
{
	char what[160];
	va_list ap;
	va_start(ap, fmt);
	std::vsnprintf(what, sizeof(what), fmt, ap);
	va_end(ap);
	err_.code = code;
	err_.line = line;
	std::snprintf(err_.message, sizeof(err_.message), "%.*s: line %u: %s",
		      (int)std::min<size_t>(origin_.size(), 80), origin_.data(), line, what);
	return code;
}

// Appends the next line of the text to buf_; false at the end of the text.
bool parser::fetch()
{
	if (next_ >= text_.size())
		return false;
	size_t eol = text_.find('\n', next_);
	size_t end = eol == std::string_view::npos ? text_.size() : eol + 1;
	buf_.append(text_.substr(next_, end - next_));
	next_ = end;
	lineno_++;
	return true;
}

// With at_ just after a backslash: does the line end there (LF, CRLF, or
// the end of the text)?
bool parser::backslash_ends_line() const
{
	size_t n = buf_.size();
	if (at_ >= n || buf_[at_] == '\n')
		return true;
	return buf_[at_] == '\r' && at_ + 2 == n && buf_[at_ + 1] == '\n';
}

void parser::join_next_line()
{
	buf_.resize(at_);
	fetch();
}

void parser::skip_blanks()
{
	while (at_ < buf_.size() && is_blank(buf_[at_]))
		at_++;
}

int parser::quoted(std::string &w, char quote)
{
	const unsigned open_line = lineno_;
	at_++;
	for (;;) {
		if (at_ >= buf_.size()) {
			if (!fetch())
				return fail(UCI_ERR_QUOTE, open_line, "%s quote not closed",
					    quote == '\'' ? "single" : "double");
			continue;
		}
		char c = buf_[at_];
		if (c == quote) {
			at_++;
			return UCI_OK;
		}
		if (c == '\\' && quote == '"') {
			at_++;
			if (backslash_ends_line()) {
				join_next_line();
				continue;
			}
		}
		w += buf_[at_++];
	}
}

// One word; empty when the statement or line ends first.
int parser::word(std::string &w)
{
	w.clear();
	skip_blanks();
	if (at_ < buf_.size() && buf_[at_] == ';') {
		at_++;
		return UCI_OK;
	}
	// The library splits words in place; after plain bytes only, the NUL it
	// writes over a ';' also ends the line there.
	bool plain = true;
	for (;;) {
		if (at_ >= buf_.size())
			return UCI_OK;
		char c = buf_[at_];
		if (c == '#') {
			buf_.resize(at_);
			return UCI_OK;
		}
		if (c == ';') {
			if (plain)
				buf_.resize(at_);
			return UCI_OK;
		}
		if (c == '\'' || c == '"') {
			plain = false;
			if (int rc = quoted(w, c))
				return rc;
		} else if (c == '\\') {
			plain = false;
			at_++;
			if (backslash_ends_line())
				join_next_line();
			else
				w += buf_[at_++];
		} else {
			w += c;
			at_++;
		}
		if (at_ >= buf_.size() || is_blank(buf_[at_]))
			break;
	}
	if (at_ < buf_.size())
		at_++;	// the blank that ended the word
	return UCI_OK;
}

int parser::end_of_statement()
{
	if (int rc = word(extra_))
		return rc;
	if (!extra_.empty())
		return fail(UCI_ERR_ARGS, lineno_, "too many arguments ('%s')",
			    shown(extra_).c_str());
	return UCI_OK;
}

int parser::do_package()
{
	if (int rc = word(arg1_))
		return rc;
	if (arg1_.empty())
		return fail(UCI_ERR_ARGS, lineno_, "package without a name");
	if (!rules::valid_package_line(arg1_))
		return fail(UCI_ERR_BAD_ID, lineno_, "invalid package name '%s'",
			    shown(arg1_).c_str());
	return end_of_statement();
}

int parser::do_config()
{
	std::string &type = arg1_, &name = arg2_;
	if (int rc = word(type))
		return rc;
	if (type.empty())
		return fail(UCI_ERR_ARGS, lineno_, "config without a section type");
	if (!rules::valid_type(type))
		return fail(UCI_ERR_BAD_ID, lineno_, "invalid section type '%s'",
			    shown(type).c_str());
	if (int rc = word(name))
		return rc;
	if (!name.empty() && !rules::valid_name(name))
		return fail(UCI_ERR_BAD_ID, lineno_, "invalid section name '%s'",
			    shown(name).c_str());
	if (int rc = end_of_statement())
		return rc;
	if (!name.empty()) {
		auto &all = out_.sections_;
		for (size_t i = 0; i < all.size(); i++) {
			if (all[i].name_ != name)
				continue;
			if (all[i].type_ != type)
				return fail(UCI_ERR_TYPE, stmt_line_,
					    "section '%s' of type '%s' named again with type '%s'",
					    shown(name).c_str(), shown(all[i].type_).c_str(),
					    shown(type).c_str());
			cur_ = i;
			return UCI_OK;
		}
	}
	if (out_.sections_.size() >= max_sections)
		return fail(UCI_ERR_LIMIT, stmt_line_, "more than %zu sections", max_sections);
	out_.append(type, name)->line_ = stmt_line_;
	cur_ = out_.sections_.size() - 1;
	return UCI_OK;
}

void parser::set_option(section &s, std::string &name, std::string &value)
{
	if (value.empty())
		return;
	auto &all = s.entries_;
	if (entry *old = s.find(name)) {
		if (!old->is_list && old->values.front() == value)
			return;
		all.erase(all.begin() + (old - all.data()));
	}
	entry &e = all.emplace_back();
	e.name = std::move(name);
	e.values.push_back(std::move(value));
}

void parser::add_to_list(section &s, std::string &name, std::string &value)
{
	auto &all = s.entries_;
	entry *prev = s.find(name);
	if (prev && prev->is_list) {
		prev->values.push_back(std::move(value));
		return;
	}
	std::string old;
	bool had_option = prev != nullptr;
	if (had_option) {
		old = std::move(prev->values.front());
		all.erase(all.begin() + (prev - all.data()));
	}
	entry &e = all.emplace_back();
	e.name = std::move(name);
	e.is_list = true;
	if (had_option)
		e.values.push_back(std::move(old));
	e.values.push_back(std::move(value));
}

int parser::do_value(bool is_list)
{
	const char *kw = is_list ? "list" : "option";
	if (cur_ == SIZE_MAX)
		return fail(UCI_ERR_NO_SECTION, lineno_, "%s before any config section", kw);
	std::string &name = arg1_, &value = arg2_;
	if (int rc = word(name))
		return rc;
	if (name.empty())
		return fail(UCI_ERR_ARGS, lineno_, "%s without a name", kw);
	if (!rules::valid_name(name))
		return fail(UCI_ERR_BAD_ID, lineno_, "invalid option name '%s'",
			    shown(name).c_str());
	if (int rc = word(value))
		return rc;
	if (int rc = end_of_statement())
		return rc;
	section &s = out_.sections_[cur_];
	if (!s.find(name) && s.entries_.size() >= max_options &&
	    (is_list || !value.empty()))
		return fail(UCI_ERR_LIMIT, stmt_line_, "more than %zu options in a section",
			    max_options);
	if (is_list)
		add_to_list(s, name, value);
	else
		set_option(s, name, value);
	return UCI_OK;
}

// The statements of one line (with the lines joined to it).
int parser::statements()
{
	skip_blanks();
	for (;;) {
		while (at_ < buf_.size() && is_separator(buf_[at_]))
			at_++;
		if (at_ >= buf_.size())
			return UCI_OK;
		size_t start = at_;
		while (at_ < buf_.size() && !is_separator(buf_[at_]))
			at_++;
		std::string_view kw(buf_.data() + start, at_ - start);
		stmt_line_ = lineno_;
		if (kw.front() == '#')
			return UCI_OK;
		keyword k = keyword_of(kw);
		if (k == keyword::none) {
			// "config" alone on its line: the keyword ran into the line end.
			size_t len = kw.size();
			while (len > 0 && is_blank(kw[len - 1]))
				len--;
			if (len == 0)
				return fail(UCI_ERR_ARGS, lineno_, "text after the end of a statement");
			if (keyword_of(kw.substr(0, len)) != keyword::none)
				return fail(UCI_ERR_ARGS, lineno_, "'%s' without arguments",
					    shown(kw.substr(0, len)).c_str());
			return fail(UCI_ERR_KEYWORD, lineno_, "unknown keyword '%s'",
				    shown(kw.substr(0, len)).c_str());
		}
		if (at_ >= buf_.size())
			return fail(UCI_ERR_ARGS, lineno_, "'%s' without arguments",
				    shown(kw).c_str());
		at_++;
		int rc = k == keyword::package ? do_package()
			 : k == keyword::config	 ? do_config()
						 : do_value(k == keyword::list);
		if (rc)
			return rc;
	}
}

int parser::run()
{
	if (size_t nul = text_.find('\0'); nul != std::string_view::npos) {
		unsigned line = 1 + (unsigned)std::count(text_.begin(), text_.begin() + nul, '\n');
		return fail(UCI_ERR_NUL, line, "NUL byte in the text");
	}
	for (;;) {
		buf_.clear();
		at_ = 0;
		if (!fetch())
			return UCI_OK;
		if (int rc = statements())
			return rc;
	}
}

int parse(std::string_view text, package &out, error &err, std::string_view origin)
{
	out.clear();
	err = error{};
	parser p(text, out, err, origin);
	int rc = p.run();
	if (rc)
		out.clear();
	return rc;
}

} // namespace uci
