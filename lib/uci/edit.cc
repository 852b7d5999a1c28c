// Changing a loaded package in memory: options, lists and sections.
#include <cstdarg>
#include <cstdio>

#include "rules.h"
#include "uci.h"

namespace uci {

namespace {

int edit_error(error &err, int code, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

int edit_error(error &err, int code, const char *fmt, ...)
{
	err = error{};
	err.code = code;
	va_list ap;
	va_start(ap, fmt);
	std::vsnprintf(err.message, sizeof(err.message), fmt, ap);
	va_end(ap);
	return code;
}

// A name for a message: cut short.
std::string cut(std::string_view s)
{
	return std::string(s.substr(0, 64));
}

} // namespace

section *package::find_mut(std::string_view ref, error &err)
{
	err = error{};
	const section *s = lookup(ref);
	if (!s)
		edit_error(err, UCI_ERR_NOT_FOUND, "no section '%s'", cut(ref).c_str());
	return const_cast<section *>(s);
}

int package::store(std::string_view ref, std::string_view option,
		   std::span<const std::string_view> values, bool is_list, error &err)
{
	if (!rules::valid_name(option))
		return edit_error(err, UCI_ERR_BAD_ID, "invalid option name '%s'", cut(option).c_str());
	for (std::string_view v : values)
		if (v.find('\0') != std::string_view::npos)
			return edit_error(err, UCI_ERR_NUL, "NUL byte in the value of '%s'",
					  cut(option).c_str());
	section *s = find_mut(ref, err);
	if (!s)
		return err.code;
	entry *e = s->find(option);
	if (!e) {
		if (s->entries_.size() >= max_options)
			return edit_error(err, UCI_ERR_LIMIT, "more than %zu options in '%s'",
					  max_options, cut(ref).c_str());
		e = &s->entries_.emplace_back();
		e->name = option;
	}
	e->is_list = is_list;
	e->values.assign(values.begin(), values.end());
	return UCI_OK;
}

int package::set(std::string_view ref, std::string_view option, std::string_view value,
		 error &err)
{
	if (value.empty())
		return unset(ref, option, err);
	return store(ref, option, std::span(&value, 1), false, err);
}

int package::set_list(std::string_view ref, std::string_view option,
		      std::span<const std::string_view> values, error &err)
{
	if (values.empty())
		return unset(ref, option, err);
	return store(ref, option, values, true, err);
}

int package::unset(std::string_view ref, std::string_view option, error &err)
{
	if (!rules::valid_name(option))
		return edit_error(err, UCI_ERR_BAD_ID, "invalid option name '%s'", cut(option).c_str());
	section *s = find_mut(ref, err);
	if (!s)
		return err.code;
	std::erase_if(s->entries_, [&](const entry &e) { return e.name == option; });
	return UCI_OK;
}

int package::add_section(std::string_view type, std::string_view name, error &err)
{
	err = error{};
	if (!rules::valid_type(type))
		return edit_error(err, UCI_ERR_BAD_ID, "invalid section type '%s'", cut(type).c_str());
	if (!name.empty() && !rules::valid_name(name))
		return edit_error(err, UCI_ERR_BAD_ID, "invalid section name '%s'", cut(name).c_str());
	if (const section *old = name.empty() ? nullptr : find(name)) {
		if (old->type() != type)
			return edit_error(err, UCI_ERR_TYPE, "section '%s' has type '%s'",
					  cut(name).c_str(), cut(old->type()).c_str());
		return UCI_OK;
	}
	if (sections_.size() >= max_sections)
		return edit_error(err, UCI_ERR_LIMIT, "more than %zu sections", max_sections);
	append(type, name);
	return UCI_OK;
}

int package::remove_section(std::string_view ref, error &err)
{
	section *s = find_mut(ref, err);
	if (!s)
		return err.code;
	sections_.erase(sections_.begin() + (s - sections_.data()));
	return UCI_OK;
}

} // namespace uci
