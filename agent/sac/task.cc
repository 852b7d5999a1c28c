// Tasks: a controller's command line run through the shell, its first
// output bytes kept as the single pending answer of the next heartbeat.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "inventory/report_layout.h"
#include "runtime/config.h"
#include "runtime/crb.h"
#include "sac/msg.h"
#include "sac/rollback.h"
#include "sac/task.h"
#include "text_copy.h"

namespace {

constexpr size_t TASK_OUT_LEN = 128;
static_assert(SAC_TASK_RESP_LEN == TASK_HEAD_LEN + SAC_TASK_TEXT_MAX + 1);

// Masked copy of a command line for the log: the value after each of
// these words, up to the next blank (or closing quote), is replaced by the
// secret mask.
constexpr const char *SECRET_KEYS[] = {"key=", "pass=", "password=", "wpapsk="};

bool starts_with_ci(const char *s, size_t n, const char *word)
{
	for (; *word; ++s, ++word, --n)
		if (n == 0 || tolower(static_cast<unsigned char>(*s)) != *word)
			return false;
	return true;
}

}  // namespace

size_t sac_task_mask_secrets(const char *src, size_t srclen, char *dst, size_t dstlen)
{
	if (!dst || dstlen == 0)
		return 0;
	size_t o = 0;
	size_t i = 0;
	auto put = [&](char c) {
		if (o + 1 < dstlen)
			dst[o++] = c;
	};
	while (i < srclen && src[i]) {
		size_t klen = 0;
		for (const char *k : SECRET_KEYS) {
			if (starts_with_ci(src + i, srclen - i, k)) {
				klen = strlen(k);
				break;
			}
		}
		if (!klen) {
			put(src[i++]);
			continue;
		}
		for (size_t j = 0; j < klen; ++j)
			put(src[i++]);
		char quote = 0;
		if (i < srclen && (src[i] == '"' || src[i] == '\'')) {
			quote = src[i];
			put(src[i++]);
		}
		size_t start = i;
		while (i < srclen && src[i] &&
		       (quote ? src[i] != quote : !isspace(static_cast<unsigned char>(src[i]))))
			++i;
		if (i > start)
			for (const char *m = APD_SECRET_MASK; *m; ++m)
				put(*m);
		if (quote && i < srclen && src[i] == quote)
			put(src[i++]);
	}
	dst[o] = '\0';
	return o;
}

bool sac_task_well_formed(const uint8_t *payload, size_t plen)
{
	if (!payload || plen < TASK_HEAD_LEN)
		return false;
	uint32_t cmdlen = wire_get<TASK_LEN>(payload);
	const char *cmd = reinterpret_cast<const char *>(payload + TASK_HEAD_LEN);
	return cmdlen != 0 && plen - TASK_HEAD_LEN >= cmdlen && strnlen(cmd, cmdlen) < cmdlen;
}

int os_popen_read(const char *command, char *buf, size_t len)
{
	if (!command || !command[0] || !buf || len == 0)
		return APD_ERR_INVAL;
	FILE *f = popen(command, "r");
	if (!f) {
		APD_PERROR("popen:");
		return APD_ERR_RUN;
	}
	size_t n = fread(buf, 1, len - 1, f);
	buf[n] = '\0';
	buf[len - 1] = '\0';
	pclose(f);
	return 0;
}

void sac_msg_set_task_resp(sac_msg *msg, const uint8_t *request, const char *text)
{
	uint8_t *resp = msg->taskresp;
	memset(resp, 0, TASK_HEAD_LEN);
	// apid and taskid as they arrived
	wire_put<TASK_APID>(resp, wire_get<TASK_APID>(request));
	wire_put<TASK_ID>(resp, wire_get<TASK_ID>(request));
	size_t cut = text_copy(reinterpret_cast<char *>(resp + TASK_HEAD_LEN),
			       sizeof msg->taskresp - TASK_HEAD_LEN, text);
	wire_put<TASK_LEN>(resp, uint32_t(cut + 1));
	msg->taskRLen = uint16_t(TASK_HEAD_LEN + cut + 1);
	msg->taskcnt = uint16_t(msg->taskcnt + 1);
	msg->taskNR = 1;
}

void sac_msg_inject_resp(const char *text)
{
	sac_msg *msg = sac_msg_get();
	if (!msg)
		return;
	static const uint8_t ids[4] = {0xff, 0x00, 0xff, 0x00};
	sac_msg_set_task_resp(msg, ids, text);
}

int apd_sac_msg_encode_taskinfo(sac_msg *msg, uint8_t *out, uint32_t capacity, uint32_t *len)
{
	const char *text = reinterpret_cast<const char *>(msg->taskresp + TASK_HEAD_LEN);
	if (msg->taskNR == 0 || msg->taskRLen > capacity) {
		APD_DEBUG("task %d [%u] %s buffer %d", int(msg->taskNR), unsigned(msg->taskRLen),
			  text, int(capacity));
		return SAC_ENC_NONE;
	}
	memcpy(out, msg->taskresp, msg->taskRLen);
	apd_log(APD_LOG_NOTICE, "response[%u]:%u:%u:%u:%s", unsigned(msg->taskRLen),
		unsigned(wire_get<TASK_ID>(msg->taskresp)), unsigned(wire_get<TASK_APID>(msg->taskresp)),
		unsigned(wire_get<TASK_LEN>(msg->taskresp)), text);
	*len = msg->taskRLen;
	return SAC_ENC_LAST;
}

void sac_msg_task_done(sac_msg *msg)
{
	msg->taskRLen = 0;
	msg->taskNR = 0;
	memset(msg->taskresp, 0, sizeof msg->taskresp);
}

void sac_msg_recv_task_req(sac_msg *msg, const uint8_t *frame, const uint8_t *payload,
			   size_t plen)
{
	if (!msg || !frame || !payload || plen < TASK_HEAD_LEN)
		return;
	uint16_t apid = uint16_t(wire_get<TASK_APID>(payload));
	uint16_t taskid = uint16_t(wire_get<TASK_ID>(payload));
	uint16_t cmdlen = uint16_t(wire_get<TASK_LEN>(payload));
	const char *cmd = reinterpret_cast<const char *>(payload + TASK_HEAD_LEN);
	size_t avail = plen - TASK_HEAD_LEN;

	static char shown[SAC_BUF_LEN];
	sac_task_mask_secrets(cmd, avail, shown, sizeof shown);
	apd_log(APD_LOG_NOTICE, "recv task:apid=%u taskid=%u cmdlen=%u cmds=%s", unsigned(apid),
		unsigned(taskid), unsigned(cmdlen), shown);
	APD_DEBUG("recv task:apid=%u taskid=%u cmdlen=%u cmds=%s", unsigned(apid),
		  unsigned(taskid), unsigned(cmdlen), shown);

	if (!sac_task_well_formed(payload, plen)) {
		sac_msg_set_task_resp(msg, payload, "bad cmdlen");
		return;
	}
	msg->cfg = get_be32(frame + 8);
	char num[16];
	snprintf(num, sizeof num, "%u", msg->cfg);
	crb_set("msg", "magic", num);

	char out[TASK_OUT_LEN] = {};
	bool watched = sac_rollback_task_begin(cmd, taskid);
	int err = os_popen_read(cmd, out, sizeof out);
	if (watched)
		sac_rollback_task_end(taskid);
	if (err) {
		snprintf(out, sizeof out, "call cmd failed %d", err);
	}
	sac_msg_set_task_resp(msg, payload, out);
}
