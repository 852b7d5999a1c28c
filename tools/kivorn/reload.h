// kivorn reload's reading of a saved configuration: one request per
// "<module> set key=value ..." line.
#ifndef KIVORN_RELOAD_H
#define KIVORN_RELOAD_H

#include <cstdio>

// Sends one line's request; its exit status (0 success). *stop set: the
// daemon cannot be used, read no further.
using kivorn_reload_send = int (*)(const char *module, const char *args, bool *stop, void *ctx);

// Reads f line by line: empty lines and "#" comments are skipped, CR and LF
// removed; every other line must be "<module> set ..." (the rest goes out
// as it stands) and no longer than 2046 characters. Problems are reported
// on err. The exit status: 0, or that of the last line that failed (1 for
// a line that is not a set line).
int kivorn_reload_stream(FILE *f, kivorn_reload_send send, void *ctx, FILE *err);

#endif
