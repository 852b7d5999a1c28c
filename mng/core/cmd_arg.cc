// The request record: wire form, argument grammar, output routines and the
// dispatcher to the named module's handler.
#include "cmd_arg.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>

#include "debug.h"
#include "module.h"
#include "os.h"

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

long cmd_arg_dec(const char *text)
{
	if (!text)
		return 0;
	const char *p = text;
	bool neg = false;
	if (*p == '-' || *p == '+')
		neg = *p++ == '-';
	long v = 0;
	for (; *p >= '0' && *p <= '9'; p++)
		if (v < 999999)
			v = v * 10 + (*p - '0');
	if (v > 999999)
		v = 999999;
	return neg ? -v : v;
}

long cmd_arg_word_find(const cmd_arg_word *words, size_t n, const char *text, long none)
{
	for (size_t i = 0; text && i < n; i++)
		if (!std::strcmp(text, words[i].word))
			return words[i].value;
	return none;
}

namespace {

// A number into a field of 1, 2, 4 or 8 bytes, cut to its width.
void store_number(void *field, size_t size, long v)
{
	switch (size) {
	case 1: {
		uint8_t x = uint8_t(v);
		std::memcpy(field, &x, 1);
		break;
	}
	case 2: {
		uint16_t x = uint16_t(v);
		std::memcpy(field, &x, 2);
		break;
	}
	case 4: {
		uint32_t x = uint32_t(v);
		std::memcpy(field, &x, 4);
		break;
	}
	default:
		std::memcpy(field, &v, sizeof(v));
	}
}

long read_number(const cmd_arg_key &row, const char *v)
{
	switch (row.type) {
	case CMD_ARG_DEC:
		return cmd_arg_dec(v);
	case CMD_ARG_INT:
		return std::strtol(v, nullptr, 10);
	case CMD_ARG_UINT:
		return long(std::strtoul(v, nullptr, 10));
	case CMD_ARG_IP:
		return long(ntohl(ip_aton(v)));
	default:
		return cmd_arg_word_find(row.words, row.nwords, v, row.none);
	}
}

enum take_outcome { TAKEN, NOT_TAKEN, ABSENT };

// Takes one value by its row.
take_outcome take_value(const cmd_arg_key &row, char *v, void *args, cmd_arg *arg)
{
	if (row.not_empty && !*v)
		return NOT_TAKEN;
	char *field = cmd_arg_field<char>(row, args);
	size_t len;
	switch (row.type) {
	case CMD_ARG_TEXT:
		len = std::strlen(v);
		if (row.ranged && (long(len) < row.min || long(len) > row.max))
			return NOT_TAKEN;
		std::memcpy(field, &v, sizeof(v));
		return TAKEN;
	case CMD_ARG_NAME:
		field[0] = '\0';
		if (std::strlen(v) < row.size)
			std::memcpy(field, v, std::strlen(v) + 1);
		return TAKEN;
	case CMD_ARG_CUT:
		std::snprintf(field, row.size, "%s", v);
		return TAKEN;
	case CMD_ARG_BYTES:
		std::memcpy(field, v, strnlen(v, row.size));
		return TAKEN;
	case CMD_ARG_CALL:
		row.take(row, v, args, arg);
		return TAKEN;
	default:
		break;
	}
	long n = read_number(row, v);
	bool in = !row.ranged || (n >= row.min && n <= row.max);
	store_number(field, row.size, in ? n : row.none);
	return in ? TAKEN : ABSENT;
}

} // namespace

size_t cmd_arg_parse(char *text, const cmd_arg_key *keys, size_t n, void *args, cmd_arg *arg)
{
	size_t unknown = 0;
	char *p = text, *v;
	while (char *k = cmd_arg_next(p, &v, &p)) {
		const cmd_arg_key *row = nullptr;
		for (size_t i = 0; i < n && !row; i++)
			if (!std::strcmp(k, keys[i].key))
				row = &keys[i];
		if (!row) {
			unknown++;
			continue;
		}
		take_outcome t = take_value(*row, v, args, arg);
		if (row->given >= 0 && t != NOT_TAKEN)
			*reinterpret_cast<bool *>(static_cast<char *>(args) + row->given) = t == TAKEN;
	}
	return unknown;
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
