// ornapctl's reading of one reply message of ornapd.
#ifndef ORNAPCTL_REPLY_H
#define ORNAPCTL_REPLY_H

#include <cstddef>

#include "runtime/ipc_msg.h"

// true for the end marker of a dump; otherwise the text to print, which
// lies inside the message's text field (*n may be 0).
bool ornapctl_reply_text(const ipc_msg &m, const char **text, size_t *n);

#endif
