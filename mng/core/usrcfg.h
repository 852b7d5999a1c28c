// Module "usrcfg": the saved configuration /etc/config/kiv.conf. It is
// written by "usrcfg set op=sync" (kivorn save) and replayed, line by line
// as set requests, at every start and by "usrcfg set op=reload" (kivorn
// reload). kiv.conf is not written before its start-up replay has read it.
#ifndef MNG_CORE_USRCFG_H
#define MNG_CORE_USRCFG_H

#include <cstdint>
#include <cstdio>

struct cmd_arg;

// Replay at start (on by default; ornmng -n turns it off).
void usrcfg_set_replay(bool on);

struct usrcfg_replay_result {
	int lines = 0;		// lines that named a request
	int failed = 0;		// of those and the malformed ones, not applied
	uint32_t last = 0;	// result of the last failed line (1: malformed)
};

// Replays a file of saved lines: every line is applied or reported (its
// number and why) in the log and, with a request, in its output. 0 when
// the file was read to its end, -1 (errno set) when it could not be.
int usrcfg_replay(const char *path, cmd_arg *out, usrcfg_replay_result *res);

// The same over an open stream, each "<module> set <args>" line handed to
// send (args writable, below CMD_ARG_TEXT_MAX with its NUL); send returns
// the line's result code. Lines that are blank or begin with '#' are
// skipped; a line with a NUL byte, one longer than a request can carry, one
// that is no set line and a usrcfg line fail alone.
using usrcfg_replay_send = uint32_t (*)(const char *module, char *args, void *ctx);
int usrcfg_replay_stream(FILE *f, usrcfg_replay_send send, void *ctx, cmd_arg *out,
			 usrcfg_replay_result *res);

// True while a change of this persisted module is not in kiv.conf because
// the last rewrite failed; its status says so until a rewrite succeeds.
bool usrcfg_unsaved(const char *module);

#endif
