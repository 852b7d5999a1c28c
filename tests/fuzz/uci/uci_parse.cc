// UCI text of any shape: the reader stays inside the bytes and agrees with
// its own lookups; what it loads, written out and read again, is the same
// package in the same export; and an option and a list set to the input's
// own bytes read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "uci.h"

namespace {

void same(const uci::package &a, const uci::package &b)
{
	if (a.sections().size() != b.sections().size())
		abort();
	for (size_t i = 0; i < a.sections().size(); i++) {
		const uci::section &x = a.sections()[i], &y = b.sections()[i];
		if (x.type() != y.type() || x.name() != y.name() || x.anonymous() != y.anonymous() ||
		    x.entries().size() != y.entries().size())
			abort();
		for (size_t k = 0; k < x.entries().size(); k++) {
			const uci::entry &e = x.entries()[k], &f = y.entries()[k];
			if (e.name != f.name || e.is_list != f.is_list || e.values != f.values)
				abort();
		}
	}
}

void consistent(const uci::package &p)
{
	for (const uci::section &s : p.sections()) {
		if (!s.anonymous() && p.find(s.name()) != &s)
			abort();
		// A type holding '[' cannot be named in a reference (nor on the device).
		std::string ref = "@" + std::string(s.type()) + "[-1]";
		const uci::section *last = p.lookup(ref);
		if (s.type().find('[') == std::string_view::npos && (!last || last->type() != s.type()))
			abort();
		for (const uci::entry &e : s.entries()) {
			if (e.values.empty() || (!e.is_list && e.values.size() != 1))
				abort();
			if (!e.is_list && e.values.front().empty())
				abort();	// an empty value never sets an option
			if (e.is_list != !s.list(e.name).empty())
				abort();
			if (s.option(e.name).has_value() == e.is_list)
				abort();
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string_view text(reinterpret_cast<const char *>(data), size);
	uci::package p;
	uci::error err;
	int rc = uci::parse(text, p, err, "fuzz");
	if (rc != 0) {
		if (!p.sections().empty() || err.code != rc || err.message[0] == '\0')
			abort();
		return 0;
	}
	consistent(p);

	std::string once;
	uci::format(p, once);
	uci::package q;
	if (uci::parse(once, q, err) != 0)
		abort();
	same(p, q);
	std::string twice;
	uci::format(q, twice);
	if (twice != once)
		abort();

	if (p.sections().empty())
		return 0;
	// The text itself as a value (it holds no NUL, or it would not have
	// parsed) of a section picked by its first byte.
	std::string ref = "@[" + std::to_string(data[0] % p.sections().size()) + "]";
	std::string_view halves[] = {text.substr(0, size / 2), text.substr(size / 2)};
	if (p.set(ref, "fz_opt", text, err) != 0 || p.set_list(ref, "fz_list", halves, err) != 0)
		abort();
	std::string edited;
	uci::format(p, edited);
	uci::package r;
	if (uci::parse(edited, r, err) != 0)
		abort();
	same(p, r);
	const uci::section *s = r.lookup(ref);
	if (!s || s->option("fz_opt") != text)
		abort();
	auto l = s->list("fz_list");
	if (l.size() != 2 || l[0] != halves[0] || l[1] != halves[1])
		abort();
	return 0;
}
