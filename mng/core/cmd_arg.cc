// The request record: wire form, argument grammar, output routines and the
// dispatcher to the named module's handler.
#include "cmd_arg.h"

#include <cstdarg>
#include <cstring>

#include "debug.h"
#include "module.h"

namespace {

uint32_t get32(const uint8_t *p)
{
	uint32_t v;
	std::memcpy(&v, p, 4);
	return v;
}

void put32(uint8_t *p, uint32_t v)
{
	std::memcpy(p, &v, 4);
}

} // namespace

void cmd_arg_decode(const uint8_t *wire, cmd_arg *arg)
{
	arg->code = get32(wire + cmd_wire::CODE);
	arg->result = get32(wire + cmd_wire::RESULT);
	arg->shm_id = int32_t(get32(wire + cmd_wire::SHM_ID));
	arg->arg_len = int32_t(get32(wire + cmd_wire::ARG_LEN));
	arg->out_size = get32(wire + cmd_wire::OUT_SIZE);
	arg->out_used = get32(wire + cmd_wire::OUT_USED);
	arg->out_flags = 0;
	arg->out_stream = nullptr;
	arg->arg_text = nullptr;
	arg->out_buf = nullptr;
	std::memcpy(arg->module_name, wire + cmd_wire::MODULE_NAME, CMD_ARG_NAME_SIZE);
	arg->module_name[CMD_ARG_NAME_SIZE - 1] = '\0';
}

void cmd_arg_encode(const cmd_arg *arg, uint8_t *wire)
{
	std::memset(wire, 0, CMD_ARG_WIRE_SIZE);
	put32(wire + cmd_wire::CODE, arg->code);
	put32(wire + cmd_wire::RESULT, arg->result);
	put32(wire + cmd_wire::SHM_ID, uint32_t(arg->shm_id));
	put32(wire + cmd_wire::ARG_LEN, uint32_t(arg->arg_len));
	put32(wire + cmd_wire::OUT_SIZE, arg->out_size);
	put32(wire + cmd_wire::OUT_USED, arg->out_used);
	size_t n = strnlen(arg->module_name, CMD_ARG_NAME_SIZE - 1);
	std::memcpy(wire + cmd_wire::MODULE_NAME, arg->module_name, n);
}

char *cmd_arg_next(char *text, char **value, char **next)
{
	*value = nullptr;
	if (!text || !text[0] || !text[1]) {
		*next = nullptr;
		return nullptr;
	}
	char *eq = std::strchr(text, '=');
	if (!eq) {
		*next = nullptr;
		return nullptr;
	}
	*eq = '\0';
	char *v = eq + 1;
	char *end;
	if (*v == '"') {
		v++;
		// \" and \\ stand for " and \; the value is unescaped in place
		char *r = v, *w = v;
		while (*r && *r != '"') {
			if (r[0] == '\\' && (r[1] == '"' || r[1] == '\\'))
				r++;
			*w++ = *r++;
		}
		// behind the quote and its separator, or the end of the text
		*next = !*r ? r : r[1] ? r + 2 : r + 1;
		*w = '\0';
	} else {
		end = std::strchr(v, ' ');
		if (end) {
			*end = '\0';
			*next = end + 1;
		} else {
			*next = v + std::strlen(v);
		}
	}
	*value = v;
	return text;
}

int cmd_arg_printf(cmd_arg *arg, const char *fmt, ...)
{
	va_list ap;
	int n = 0;
	va_start(ap, fmt);
	if (arg->out_flags & CMD_OUT_STREAM) {
		n = arg->out_stream ? std::vfprintf(arg->out_stream, fmt, ap) : 0;
	} else if (arg->out_buf && arg->out_size > arg->out_used + 1) {
		uint32_t room = arg->out_size - arg->out_used;
		n = std::vsnprintf(arg->out_buf + arg->out_used, room, fmt, ap);
		if (n < 0)
			n = 0;
		if (uint32_t(n) >= room)
			n = int(room - 1);
		arg->out_used += uint32_t(n);
	}
	va_end(ap);
	return n;
}

void cmd_arg_print_quoted(cmd_arg *arg, const char *text)
{
	cmd_arg_printf(arg, "\"");
	for (const char *p = text ? text : ""; *p;) {
		size_t n = std::strcspn(p, "\"\\");
		if (n)
			cmd_arg_printf(arg, "%.*s", int(n), p);
		p += n;
		if (*p)
			cmd_arg_printf(arg, "\\%c", *p++);
	}
	cmd_arg_printf(arg, "\"");
}

void cmd_arg_set_result(cmd_arg *arg, uint32_t code)
{
	if (arg)
		arg->result = code;
}

void cmd_arg_print_key(cmd_arg *arg, const char *key)
{
	if (!key || !key[0])
		return;
	if (key[std::strlen(key) - 1] == ' ')
		cmd_arg_printf(arg, "%s", key);
	else
		cmd_arg_printf(arg, "%s=", key);
}

static bool key_ends_line(const char *key)
{
	return key && key[0] && key[0] != ' ';
}

void cmd_arg_print_mac(cmd_arg *arg, const char *key, const uint8_t *mac)
{
	cmd_arg_print_key(arg, key);
	cmd_arg_printf(arg, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3],
		       mac[4], mac[5]);
	if (key_ends_line(key))
		cmd_arg_printf(arg, "\n");
}

void cmd_arg_print_ip(cmd_arg *arg, const char *key, uint32_t ip)
{
	cmd_arg_print_key(arg, key);
	cmd_arg_printf(arg, "%d.%d.%d.%d", int(ip >> 24), int((ip >> 16) & 0xff),
		       int((ip >> 8) & 0xff), int(ip & 0xff));
	if (key_ends_line(key))
		cmd_arg_printf(arg, "\n");
}

namespace {

bool secret_key(const char *key)
{
	static const char *const secret_keys[] = {"key", "pass", "password", "WPAPSK"};
	for (const char *k : secret_keys)
		if (!std::strcmp(key, k))
			return true;
	return false;
}

// Appends len bytes of s to out (size bytes, o used), always terminated.
void put(char *out, size_t size, size_t *o, const char *s, size_t len)
{
	for (size_t i = 0; i < len && *o + 1 < size; i++)
		out[(*o)++] = s[i];
	out[*o] = '\0';
}

} // namespace

size_t cmd_arg_mask_secrets(const char *text, char *out, size_t size)
{
	if (!size)
		return 0;
	out[0] = '\0';
	char copy[CMD_ARG_TEXT_MAX];
	size_t n = text ? strnlen(text, sizeof(copy) - 1) : 0;
	if (n)
		std::memcpy(copy, text, n);
	copy[n] = '\0';
	// Walk a copy as the handlers do, so every value they take for a
	// secret is found, however the text is spaced or quoted.
	size_t o = 0, from = 0;
	char *p = copy, *v;
	while (char *k = cmd_arg_next(p, &v, &p)) {
		if (!secret_key(k) || !*v)
			continue;
		size_t vs = size_t(v - copy), ve = vs + std::strlen(v);
		if (copy[vs - 1] == '"') {	// the quotes go with the value
			// unescaping shortened the copy: find the end in the text
			for (ve = vs; ve < n && text[ve] != '"'; ve++)
				if (text[ve] == '\\' && (text[ve + 1] == '"' || text[ve + 1] == '\\'))
					ve++;
			vs--;
			if (ve < n)
				ve++;
		}
		put(out, size, &o, text + from, vs - from);
		put(out, size, &o, CMD_ARG_MASK, std::strlen(CMD_ARG_MASK));
		from = ve;
	}
	put(out, size, &o, text + from, n - from);
	return o;
}

size_t cmd_arg_mask_command(const char *text, char *out, size_t size)
{
	if (!size)
		return 0;
	out[0] = '\0';
	size_t o = 0;
	const char *t = text ? text : "";
	const char *eq = std::strchr(t, '=');
	char key[32];
	size_t kl = eq ? size_t(eq - t) : 0;
	if (eq && kl < sizeof(key) && eq[1]) {
		std::memcpy(key, t, kl);
		key[kl] = '\0';
		if (secret_key(key)) {
			put(out, size, &o, t, kl + 1);
			put(out, size, &o, CMD_ARG_MASK, std::strlen(CMD_ARG_MASK));
			return o;
		}
	}
	put(out, size, &o, t, std::strlen(t));
	return o;
}

const char *cmd_arg_secret_shown(const char *secret)
{
	return secret && secret[0] ? CMD_ARG_MASK : "";
}

void cmd_arg_exec(cmd_arg *arg)
{
	if (debug_mask & DBG_INFO) {
		char shown[CMD_ARG_TEXT_MAX];
		cmd_arg_mask_secrets(arg->arg_text, shown, sizeof(shown));
		MNG_LOG(DBG_INFO, "module <%s> cmd <%x> arg <%s/%d>", arg->module_name, arg->code,
			shown, arg->arg_len);
	}
	if (arg->code - CMD_FIRST >= 9)
		return;
	module_entry *m = module_find(arg->module_name);
	if (!m) {
		arg->result = CMD_RES_NO_MODULE;
		return;
	}
	if (!m->cmd) {
		arg->result = CMD_RES_NO_HANDLER;
		return;
	}
	arg->out_used = 0;
	if (m->cmd(arg)) {
		arg->result = CMD_RES_FAILED;
		return;
	}
	if (arg->code == CMD_STATUS || arg->code == CMD_SHOW)
		arg->out_size = arg->out_used + 1;
}
