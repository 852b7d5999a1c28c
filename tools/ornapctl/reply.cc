// ornapctl: the text of a reply message, bounded by its field whatever its
// length says.
#include "reply.h"

#include <cstring>

bool ornapctl_reply_text(const ipc_msg &m, const char **text, size_t *n)
{
	if (m.type == IPC_CMD_END && m.len == 0)
		return true;
	size_t k = m.len ? m.len - 1u : 0u;
	if (k > IPC_MSG_TEXT - 1)
		k = IPC_MSG_TEXT - 1;
	*text = m.text;
	*n = strnlen(m.text, k);
	return false;
}
