// The settings store in memory: ordered sections of ordered attributes.
#include "runtime/crb.h"

#include <arpa/inet.h>

#include <cstring>
#include <new>

#include "runtime/config.h"
#include "runtime/core.h"
#include "runtime/crb_file.h"
#include "runtime/crb_internal.h"

crb_store crb;

namespace {

crb_section *find_section(const char *name)
{
	for (crb_section *s = crb.head; s; s = s->next)
		if (strcmp(s->name, name) == 0)
			return s;
	return nullptr;
}

crb_attr *find_attr(crb_section *s, const char *key)
{
	for (crb_attr *a = s->head; a; a = a->next)
		if (strcmp(a->key, key) == 0)
			return a;
	return nullptr;
}

bool has_line_break(const char *t)
{
	return strpbrk(t, "\r\n") != nullptr;
}

crb_attr *append_attr(crb_section *s, const char *key, const char *value)
{
	auto *a = new (std::nothrow) crb_attr{};
	if (!a)
		return nullptr;
	strcpy(a->key, key);
	strcpy(a->value, value);
	if (s->tail)
		s->tail->next = a;
	else
		s->head = a;
	s->tail = a;
	s->count++;
	return a;
}

} // namespace

int crb_add_section(const char *name)
{
	if (!name || strlen(name) > CRB_NAME_MAX)
		return APD_ERR_INVAL;
	auto *s = new (std::nothrow) crb_section{};
	if (!s)
		return APD_ERR_NOMEM;
	strcpy(s->name, name);
	if (crb.tail)
		crb.tail->next = s;
	else
		crb.head = s;
	crb.tail = s;
	return APD_OK;
}

int crb_add_attr(const char *key, const char *value)
{
	if (!key || !value || strlen(key) > CRB_KEY_MAX || strlen(value) > CRB_VALUE_MAX ||
	    !crb.tail)
		return APD_ERR_CRB_ATTR;
	return append_attr(crb.tail, key, value) ? APD_OK : APD_ERR_NOMEM;
}

const char *crb_get(const char *section, const char *key)
{
	if (!section || !key)
		return nullptr;
	crb_section *s = find_section(section);
	if (!s)
		return nullptr;
	crb_attr *a = find_attr(s, key);
	return a ? a->value : nullptr;
}

void crb_set(const char *section, const char *key, const char *value)
{
	if (!section || !key || !value || strlen(section) > CRB_NAME_MAX ||
	    strlen(key) > CRB_KEY_MAX || strlen(value) > CRB_VALUE_MAX)
		return;
	// A line break or '=' in a key, a line break in a value, or a bracket in a
	// section name would change what the file reads back as.
	if (has_line_break(value) || has_line_break(key) || strchr(key, '=') ||
	    has_line_break(section) || strpbrk(section, "[]"))
		return;
	crb_section *s = find_section(section);
	if (!s) {
		if (crb_add_section(section) != APD_OK)
			return;
		s = crb.tail;
	}
	crb_attr *a = find_attr(s, key);
	if (a)
		strcpy(a->value, value);
	else if (!append_attr(s, key, value))
		return;
	crb.dirty = 1;
}

uint32_t crb_get_num(const char *section, const char *key)
{
	const char *v = crb_get(section, key);
	uint32_t n = 0;
	for (; v && *v >= '0' && *v <= '9'; v++)
		n = n * 10 + static_cast<uint32_t>(*v - '0');
	return n;
}

uint32_t crb_get_addr(const char *section, const char *key)
{
	const char *v = crb_get(section, key);
	struct in_addr a;
	if (!v || inet_pton(AF_INET, v, &a) != 1)
		return 0;
	return a.s_addr;
}

void free_sections()
{
	crb_section *s = crb.head;
	while (s) {
		APD_DEBUG("sec %s attr count %d", s->name, static_cast<int>(s->count));
		crb_attr *a = s->head;
		while (a) {
			crb_attr *na = a->next;
			delete a;
			a = na;
		}
		crb_section *ns = s->next;
		delete s;
		s = ns;
	}
	crb.head = crb.tail = nullptr;
}

int crb_init()
{
	crb_load_file(CRB_FILE);
	int err = core_timer_add("crb", 10, crb_timer_handle, nullptr);
	if (err) {
		crb_deinit();
		return err;
	}
	return APD_OK;
}

void crb_deinit()
{
	core_timer_del("crb");
	free_sections();
	crb.dirty = 0;
}

void crb_timer_handle(void *)
{
	crb_flush_file(CRB_FILE);
}

bool crb_dirty()
{
	return crb.dirty != 0;
}

void crb_dump(ipc_ctx *ctx)
{
	for (crb_section *s = crb.head; s; s = s->next) {
		ipc_printf(ctx, "[%s]@%d\n", s->name, static_cast<int>(s->count));
		for (crb_attr *a = s->head; a; a = a->next) {
			// The controller verification string is a shared secret.
			bool secret = strcmp(s->name, "sac") == 0 && strcmp(a->key, "svd") == 0;
			ipc_printf(ctx, "%s=%s\n", a->key,
				   secret ? apd_secret_shown(a->value) : a->value);
		}
	}
}
