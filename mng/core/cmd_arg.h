// The request record of the command socket and the toolkit every module
// handler uses to read its arguments and write its output.
#ifndef MNG_CORE_CMD_ARG_H
#define MNG_CORE_CMD_ARG_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ornmng_request.h"

constexpr uint32_t CMD_OUT_STREAM = 0x1;	// out_flags: write to out_stream

// The record as handlers see it.
struct cmd_arg {
	uint32_t code;
	uint32_t result;
	int32_t shm_id;
	int32_t arg_len;
	uint32_t out_size;	// bytes of out_buf available
	uint32_t out_used;	// bytes written, without the NUL
	uint32_t out_flags;
	FILE *out_stream;
	char *arg_text;		// writable; cmd_arg_next cuts it in place
	char *out_buf;
	char module_name[CMD_ARG_NAME_SIZE];
};

// Reads a received record (ornmng_request.h); module_name always ends
// within its 1024 bytes.
void cmd_arg_decode(const uint8_t *wire, cmd_arg *arg);
// Writes the reply; the reserved bytes are zero.
void cmd_arg_encode(const cmd_arg *arg, uint8_t *wire);

// Next key of the argument text, or nullptr at the end. *value gets its
// value, *next the position to continue from (pass it back as text). A
// value in double quotes may hold spaces, and \" and \\ for " and \.
//   char *p = arg->arg_text, *v; while (char *k = cmd_arg_next(p, &v, &p)) ...
char *cmd_arg_next(char *text, char **value, char **next);

// A command's arguments as a table: one row per key, saying how its value
// is read and where in the handler's argument struct it goes. Keys the table
// does not name are skipped; a key given twice is taken twice, the later
// value winning.
enum cmd_arg_type : uint8_t {
	CMD_ARG_DEC,	// decimal with an optional sign, held to -999999..999999
	CMD_ARG_INT,	// decimal as strtol reads it
	CMD_ARG_UINT,	// decimal as strtoul reads it
	CMD_ARG_IP,	// dotted address as inet_addr reads it, kept in host order
	CMD_ARG_WORD,	// the value of the matching word, else the row's none
	CMD_ARG_TEXT,	// const char *: the value in place in the argument text
	CMD_ARG_NAME,	// char[size]: a copy, or "" when it does not fit
	CMD_ARG_CUT,	// char[size]: a copy cut to size - 1 characters
	CMD_ARG_BYTES,	// char[size]: at most size bytes, no NUL when it fills the field
	CMD_ARG_CALL,	// the row's take() reads it
};

struct cmd_arg_word {
	const char *word;
	long value;
};

struct cmd_arg_key;
using cmd_arg_take = void (*)(const cmd_arg_key &row, char *value, void *args, cmd_arg *arg);

// Builds a row: cmd_key("kick", CMD_ARG_DEC, CMD_ARG_FIELD(bss_args, kick)).range(-100, 0, ...)
#define CMD_ARG_FIELD(type, member) offsetof(type, member), sizeof(type::member)

void cmd_arg_key_invalid();	// never defined: a bad row in a constexpr table fails the build

struct cmd_arg_key {
	const char *key;
	cmd_arg_type type;
	uint16_t off;		// the field in the argument struct
	uint16_t size;		// its bytes; numbers are cut to them
	int16_t given;		// a bool set when the key is taken, or -1
	bool not_empty;		// an empty value is not taken
	bool ranged;		// a number outside min..max counts as absent (gets none);
				// a text whose length is outside is not taken
	long min, max;
	long none;		// an unknown word, a number out of range
	const cmd_arg_word *words;
	size_t nwords;
	cmd_arg_take take;

	constexpr cmd_arg_key range(long lo, long hi, long absent) const
	{
		cmd_arg_key k = *this;
		k.ranged = true;
		k.min = lo;
		k.max = hi;
		k.none = absent;
		return k;
	}
	constexpr cmd_arg_key length(long lo, long hi) const
	{
		if (type != CMD_ARG_TEXT)
			cmd_arg_key_invalid();
		return range(lo, hi, 0);
	}
	constexpr cmd_arg_key flag(size_t given_off) const
	{
		cmd_arg_key k = *this;
		k.given = int16_t(given_off);
		return k;
	}
	constexpr cmd_arg_key skip_empty() const
	{
		cmd_arg_key k = *this;
		k.not_empty = true;
		return k;
	}
	template <size_t N> constexpr cmd_arg_key in(const cmd_arg_word (&w)[N], long unknown) const
	{
		if (type != CMD_ARG_WORD)
			cmd_arg_key_invalid();
		cmd_arg_key k = *this;
		k.words = w;
		k.nwords = N;
		k.none = unknown;
		return k;
	}
	constexpr cmd_arg_key call(cmd_arg_take fn) const
	{
		cmd_arg_key k = *this;
		k.type = CMD_ARG_CALL;
		k.take = fn;
		return k;
	}
};

constexpr cmd_arg_key cmd_key(const char *key, cmd_arg_type type, size_t off, size_t size)
{
	bool number = type <= CMD_ARG_WORD;
	if (off > 0xffff || size > 0xffff ||
	    (number && size != 1 && size != 2 && size != 4 && size != 8) ||
	    (type == CMD_ARG_TEXT && size != sizeof(const char *)))
		cmd_arg_key_invalid();
	return {key, type, uint16_t(off), uint16_t(size), -1, false, false, 0, 0, 0, nullptr, 0,
		nullptr};
}

// A row's field in the argument struct.
template <typename T> T *cmd_arg_field(const cmd_arg_key &row, void *args)
{
	return reinterpret_cast<T *>(static_cast<char *>(args) + row.off);
}

// Walks an argument text (cut in place) into args by the table; the number
// of keys the table does not name. arg goes to the rows' take().
size_t cmd_arg_parse(char *text, const cmd_arg_key *keys, size_t n, void *args, cmd_arg *arg);
template <size_t N> size_t cmd_arg_parse(cmd_arg *arg, const cmd_arg_key (&keys)[N], void *args)
{
	return cmd_arg_parse(arg->arg_text, keys, N, args, arg);
}
// The value of text in words, or none.
long cmd_arg_word_find(const cmd_arg_word *words, size_t n, const char *text, long none);
template <size_t N> long cmd_arg_word_find(const cmd_arg_word (&w)[N], const char *text, long none)
{
	return cmd_arg_word_find(w, N, text, none);
}
// A decimal with an optional sign, its size held to 999999; 0 for none.
// Wireless values are read this way wherever they come from.
long cmd_arg_dec(const char *text);

// Appends to the output; long output is cut, the buffer stays terminated.
int cmd_arg_printf(cmd_arg *arg, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void cmd_arg_set_result(cmd_arg *arg, uint32_t code);
// The text in double quotes, with " and \ escaped: a value that the
// argument grammar reads back unchanged.
void cmd_arg_print_quoted(cmd_arg *arg, const char *text);
// "key=", or "key" alone when it ends with a space.
void cmd_arg_print_key(cmd_arg *arg, const char *key);
// aa-bb-cc-dd-ee-ff; newline unless key is null or begins with a space.
void cmd_arg_print_mac(cmd_arg *arg, const char *key, const uint8_t *mac);
// ip in host order as a.b.c.d; same newline rule.
void cmd_arg_print_ip(cmd_arg *arg, const char *key, uint32_t ip);

// How a secret is printed: exactly this, whatever it holds (an empty one
// stays empty), so neither its characters nor its length show.
#define CMD_ARG_MASK "********"
// CMD_ARG_MASK, or "" for an empty or missing secret.
const char *cmd_arg_secret_shown(const char *secret);
// Copies an argument text for logging with every value that a handler
// reads for key, pass, password or WPAPSK (quotes included) replaced by
// CMD_ARG_MASK. The copy's length.
size_t cmd_arg_mask_secrets(const char *text, char *out, size_t size);
// The same for one driver command "key=value", whose value runs to the end
// of the text (spaces included).
size_t cmd_arg_mask_command(const char *text, char *out, size_t size);

// Dispatches the record to the module it names; outcome in arg->result.
void cmd_arg_exec(cmd_arg *arg);

#endif
