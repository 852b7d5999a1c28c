// Client side of ornmng's command socket: one request record, arguments and
// output in a System V segment that the client creates and removes.
#ifndef KIVORN_CLIENT_H
#define KIVORN_CLIENT_H

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t KIVORN_SEG_SIZE = 64 * 1024;

struct kivorn_reply {
	uint32_t result = 0;
	uint32_t out_size = 0;
	uint32_t out_used = 0;
	std::string out;	// the NUL-terminated text at the start of the segment
};

// Failures of kivorn_request.
constexpr int KIVORN_UNREACHABLE = -1;	// no daemon, or no answer
constexpr int KIVORN_REFUSED = -2;	// the daemon does not serve this user

// 0 when a reply arrived (its outcome in reply->result), else a failure
// above with *err set.
int kivorn_request(const char *module, uint32_t code, const char *args, kivorn_reply *reply,
		   std::string *err, size_t seg_size = KIVORN_SEG_SIZE);

// Reads a reply record (CMD_ARG_WIRE_SIZE bytes) and the output at the
// start of the segment (seg_size bytes, not necessarily terminated). 0.
int kivorn_read_reply(const uint8_t *wire, const char *seg, size_t seg_size, kivorn_reply *reply);

// Joins "key=value" words with single spaces, quoting values that hold
// spaces (their " and \ escaped). false (and *err) when it is too long.
bool kivorn_join_args(int argc, char **argv, std::string *text, std::string *err);

// One line for a non-zero result code.
const char *kivorn_result_text(uint32_t result);

#endif
