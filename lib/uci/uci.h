// UCI configuration packages (/etc/config/<name>): reading them as the
// device's own UCI library does, changing options, and writing a package
// back atomically in that library's export format.
//
// A package is a list of sections in file order, each with a type, a name
// and its options; an option holds one string, a list option (written with
// "list") holds several. option() reports a list as absent, list() reports a
// plain option as absent. An anonymous section gets the name the device's
// library gives it ("cfg" + a counter and a hash of its type, e.g.
// "cfg033579"); such a name is stable only for one load of one file.
//
// Every call returns 0 (UCI_OK) or one of the codes below, with `error`
// saying why; nothing throws. Reading allocates the package's strings;
// set() allocates the new value, commit() the file's text once. A package
// is not shared between threads.
//
// Writing, for example:
//	uci::package p;
//	uci::error err;
//	if (uci::load("wireless", p, err) ||
//	    p.set("@wifi-iface[0]", "ssid", "Cafe 'Bar' net", err) ||
//	    p.unset("@wifi-iface[0]", "hidden", err) ||
//	    uci::commit(p, "wireless", err))
//		log("%s", err.message);
// or, for the section of an interface:
//	for (const uci::section &s : p.sections())
//		if (s.type() == "wifi-iface" && s.option("ifname") == "mtk01")
//			rc = p.set(p.ref(s), "key", key, err);
// Load, change and commit in one go: commit() writes the whole package as
// it is in memory, so a change another program committed in between is
// overwritten. Comments and the original layout are not kept.
//
// set(), set_list() and unset() leave sections() valid (a changed section's
// entries() are not); add_section() and remove_section() invalidate both.
#ifndef ORN_UCI_H
#define ORN_UCI_H

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace uci {

enum code : int {
	UCI_OK = 0,
	UCI_ERR_NAME = 1,	// package name with characters a package cannot have
	UCI_ERR_OPEN = 2,	// file cannot be opened (missing, no access, not a file)
	UCI_ERR_READ = 3,	// read failed
	UCI_ERR_TOO_LARGE = 4,	// file, or the text to write, above max_file_size
	UCI_ERR_NUL = 5,	// NUL byte in the text or in a value to write
	UCI_ERR_QUOTE = 7,	// quote not closed before the end of the file
	UCI_ERR_KEYWORD = 9,	// a statement that is not package/config/option/list
	UCI_ERR_NO_SECTION = 10, // option or list before any config line
	UCI_ERR_ARGS = 11,	// a statement without its arguments, or with one too many
	UCI_ERR_BAD_ID = 12,	// section type, section name or option name not valid
	UCI_ERR_LIMIT = 13,	// more sections or options than the limits below
	UCI_ERR_TYPE = 14,	// a section named again with a different type
	UCI_ERR_NOT_FOUND = 15,	// set/unset/remove_section: no such section
	UCI_ERR_WRITE = 16,	// commit: the file could not be written (old one kept)
};

inline constexpr size_t max_file_size = 1 << 20;
inline constexpr size_t max_sections = 4096;
inline constexpr size_t max_options = 512;	// distinct names per section

struct error {
	int code = UCI_OK;
	unsigned line = 0;	// 1-based line of a parse fault; 0 otherwise
	char message[256] = "";	// "<file>: line <n>: <what is wrong>", "<file>: <what>"
};

// One option or list option of a section.
struct entry {
	std::string name;
	bool is_list = false;
	std::vector<std::string> values;	// exactly one for a plain option
};

class section {
public:
	std::string_view type() const { return type_; }
	// The section's name; for an anonymous section the generated one.
	std::string_view name() const { return name_; }
	bool anonymous() const { return anonymous_; }
	// The line of the section's config statement (0 for one added in memory).
	unsigned line() const { return line_; }

	// The option's value; none when absent or when it is a list.
	std::optional<std::string_view> option(std::string_view name) const;
	// The list's values in order; empty when absent or a plain option.
	std::span<const std::string> list(std::string_view name) const;
	// Every option and list in the order the device's library keeps them.
	std::span<const entry> entries() const { return entries_; }

private:
	friend class parser;
	friend class package;
	const entry *find(std::string_view name) const;
	entry *find(std::string_view name);

	std::string type_;
	std::string name_;
	bool anonymous_ = false;
	unsigned line_ = 0;
	std::vector<entry> entries_;
};

class package {
public:
	// The file's name after load(), empty after parse(). A "package" line
	// in the text is checked and otherwise ignored, as on the device.
	std::string_view name() const { return name_; }
	std::span<const section> sections() const { return sections_; }

	// A section by name (generated names included).
	const section *find(std::string_view name) const;
	// The index-th section of a type in file order (named ones count too);
	// a negative index counts from the end (-1 is the last); an empty type
	// counts every section.
	const section *find(std::string_view type, int index) const;
	// "name" or "@type[index]".
	const section *lookup(std::string_view ref) const;
	// A reference that lookup() and the writer take for a section of this
	// package: its name, or "@type[index]" for an anonymous one.
	std::string ref(const section &s) const;

	// Sets an option of the section `ref` ("name" or "@type[index]") to a
	// single value, replacing a list of that name. An option keeps its
	// place; a new one goes last. An empty value removes the option, as
	// the device's "uci set" does (an empty option reads back as absent).
	int set(std::string_view ref, std::string_view option, std::string_view value,
		error &err);
	// Sets a list (empty elements allowed); no values removes it.
	int set_list(std::string_view ref, std::string_view option,
		     std::span<const std::string_view> values, error &err);
	// Removes an option or list; an absent one is no error.
	int unset(std::string_view ref, std::string_view option, error &err);
	// Adds a section at the end: named, or anonymous with an empty name
	// (reach it as "@type[-1]"). A name that exists with the same type is
	// no error and changes nothing; with another type it is UCI_ERR_TYPE.
	int add_section(std::string_view type, std::string_view name, error &err);
	int remove_section(std::string_view ref, error &err);

	void clear();

private:
	friend class parser;
	friend int load(std::string_view, package &, error &);
	section *find_mut(std::string_view ref, error &err);
	int store(std::string_view ref, std::string_view option,
		  std::span<const std::string_view> values, bool is_list, error &err);
	section *append(std::string_view type, std::string_view name);

	std::string name_;
	std::vector<section> sections_;
	unsigned counter_ = 0;	// the device library's section counter
};

// Loads a package: a path when the argument has a '/', else the package of
// that name in /etc/config. On failure `out` is empty and `err` says why.
int load(std::string_view path_or_name, package &out, error &err);

// Parses the text of a package; `origin` names it in error messages.
int parse(std::string_view text, package &out, error &err,
	  std::string_view origin = "<text>");

// The package in the export format ("\nconfig <type> '<name>'\n",
// "\toption <name> '<value>'\n", "\tlist <name> '<value>'\n", a ' in a
// value as '\''), appended to `out`; parse() of it gives the same package.
void format(const package &p, std::string &out);

// Writes the package to a path, or to /etc/config/<name>: into a temporary
// file in the same folder (mode of the old file, else 0600), every write,
// fsync and close checked, then renamed over the old file. On any failure
// the old file is untouched, the temporary file removed, and `err` says
// which step failed.
int commit(const package &p, std::string_view path_or_name, error &err);

} // namespace uci

#endif
