// VAC tasks: the 16 slots and the per-access-point task states, submission
// from the inspection socket, the task request sent in reply to an access
// point, its answer, and the timeouts.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "inventory/report_layout.h"
#include "runtime/config.h"
#include "sac/task.h"
#include "sac/wire.h"
#include "text_copy.h"
#include "vac/vac.h"

namespace {

struct event_prefix {
	const char *prefix;
	uint8_t type;
};

constexpr event_prefix event_types[] = {
	{"kivorn addwlan", 1}, {"kivorn modwlan", 2}, {"kivorn delwlan", 3},
	{"kivorn modrd", 4},   {"kivorn upgrade", 5}, {"kivorn sysreboot", 6},
	{"kivorn sysreset", 7}, {"kivorn ledon", 9},  {"kivorn ledoff", 8},
	{"kivorn ledflash", 10},
};

// Appended to commands that change the wireless configuration; the length
// field counts one zero byte more than the line and its NUL.
constexpr char reload_line[] = "\nkivorn reload\n";
constexpr size_t RELOAD_LEN = sizeof reload_line;   // 16
constexpr size_t RELOAD_FIELD = 17;

bool needs_reload(uint8_t event) { return event >= 1 && event <= 4; }

// Every access point that still names the slot forgets it, so a later task
// in the same slot never reaches one it was not meant for.
void forget_slot(vac_ctx *ctx, uint8_t slot)
{
	for (int i = 0; i < VAC_AP_MAX; ++i)
		if (ctx->aps[i].pending_task == slot)
			ctx->aps[i].pending_task = VAC_TASK_NONE;
}

void assign(vac_ctx *ctx, vac_ap *ap, vac_task *t, uint8_t event)
{
	uint8_t old = ap->pending_task;
	if (old == t->taskid)
		return;
	if (old < VAC_TASK_NONE && ctx->task->slots[old].pending)
		ctx->task->slots[old].pending--;
	ap->pending_task = uint8_t(t->taskid);
	ap->pending_event = event;
	t->pending++;
}

// The number after a ',' as atoi reads it, cut to 8 bits.
uint8_t list_number(const char *p)
{
	while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
		p++;
	bool neg = *p == '-';
	if (*p == '-' || *p == '+')
		p++;
	uint32_t v = 0;
	for (; *p >= '0' && *p <= '9'; ++p)
		v = v * 10 + uint32_t(*p - '0');
	return uint8_t(neg ? 0u - v : v);
}

}  // namespace

int vac_init_task(vac_ctx *ctx)
{
	ctx->task = static_cast<vac_task_tables *>(calloc(1, sizeof(vac_task_tables)));
	if (!ctx->task) {
		VAC_DEBUG("malloc task pool failed!");
		return APD_ERR_NOMEM;
	}
	return 0;
}

uint8_t vac_parse_task_event_type(const char *cmd)
{
	for (const event_prefix &e : event_types)
		if (!strncmp(cmd, e.prefix, strlen(e.prefix)))
			return e.type;
	return 0;
}

bool vac_task_slot_in_use(const vac_ctx *ctx, uint8_t slot)
{
	return slot < VAC_TASK_SLOTS && (ctx->task->mask & (1u << slot));
}

void apd_vac_parse_cmd(vac_ctx *ctx, const char *list_in, const char *cmd_in)
{
	// Each field is read within its own bytes of the request.
	char list[48];
	size_t ln = text_copy(list, list_in);
	size_t cn = strnlen(cmd_in, VAC_TASK_CMD_MAX);
	if (ln < 2) {
		VAC_DEBUG("parse apidx len is short!");
		return;
	}
	if (cn < 2) {
		VAC_DEBUG("parse cmd str len is short!");
		return;
	}
	vac_task_tables *tt = ctx->task;
	int slot = 0;
	while (slot < VAC_TASK_SLOTS && (tt->mask & (1u << slot)))
		slot++;
	if (slot == VAC_TASK_SLOTS) {
		VAC_DEBUG("vac task pool is full!");
		return;
	}
	forget_slot(ctx, uint8_t(slot));
	tt->mask |= 1u << slot;
	vac_task *t = &tt->slots[slot];
	memset(t, 0, sizeof *t);
	t->taskid = uint16_t(slot);
	t->created = ctx->now();
	memcpy(t->command, cmd_in, cn);

	if (debug_level == 2) {
		char shown[VAC_TASK_CMD_LEN];
		sac_task_mask_secrets(t->command, cn, shown, sizeof shown);
		VAC_DEBUG("idx=%s, cmd=%s", list, shown);
	}
	uint8_t event = vac_parse_task_event_type(t->command);
	VAC_DEBUG("vac mgmt task event:%u", unsigned(event));

	if (!strncmp(list, ",-1", 3) || !strncmp(list, "-1", 2)) {
		for (int i = 0; i < ctx->ap_top; ++i)
			if (ctx->aps[i].flags & VAC_AP_ONLINE)
				assign(ctx, &ctx->aps[i], t, event);
	} else {
		for (const char *c = strchr(list, ','); c; c = strchr(c + 1, ',')) {
			uint8_t apid = list_number(c + 1);
			if (apid < VAC_AP_MAX && (ctx->aps[apid].flags & VAC_AP_ONLINE))
				assign(ctx, &ctx->aps[apid], t, event);
		}
	}
	VAC_DEBUG("vac task pool mask:%08x", unsigned(tt->mask));
}

bool vac_send_cmd_pkt(vac_ctx *ctx, vac_ap *ap)
{
	vac_task *t = &ctx->task->slots[ap->pending_task];
	size_t tl = strnlen(t->command, VAC_TASK_CMD_LEN - 1);
	bool reload = needs_reload(ap->pending_event);
	size_t cmdlen = tl + (reload ? RELOAD_FIELD : 1);
	size_t plen = TASK_HEAD_LEN + cmdlen;
	uint8_t *b = ctx->tbuf;
	memset(b, 0, VAC_BUF_LEN);
	// The configuration magic is the task's creation time; sequence 0.
	sac_hdr h = {};
	h.ip = htonl(ap->devip);
	h.cfg = t->created;
	h.len = uint16_t(plen);
	h.type = SAC_MSG_TASK_REQ;
	h.version = SAC_VERSION;
	memcpy(h.mac, ap->mac, 6);
	sac_hdr_put(b, VAC_BUF_LEN, h);
	uint8_t *p = b + SAC_HDR_LEN;
	int apid = vac_apid(ctx, ap);
	wire_put<TASK_APID>(p, uint32_t(apid));
	wire_put<TASK_ID>(p, t->taskid);
	wire_put<TASK_LEN>(p, uint32_t(cmdlen));
	memcpy(p + TASK_HEAD_LEN, t->command, tl);
	if (reload)
		memcpy(p + TASK_HEAD_LEN + tl, reload_line, RELOAD_LEN);

	size_t total = SAC_HDR_LEN + plen;
	long sent = ctx->send ? ctx->send(ctx->fd, htonl(ap->devip), ctx->sport, b, total) : -1;
	if (sent != long(total)) {
		VAC_DEBUG("vac send cmd failed:ip=%08x port=%04x len=%u slen=%u", unsigned(ap->devip),
			  unsigned(ctx->sport), unsigned(total), unsigned(sent < 0 ? 0 : sent));
		return false;
	}
	vac_task_state *ts = &ctx->task->states[apid];
	ts->time = ctx->now();
	ts->msgtype = ap->pending_event;
	ts->state = VAC_TASK_ST_SENT;
	memset(ts->reply, 0, sizeof ts->reply);
	ap->pending_task = VAC_TASK_NONE;
	if (t->pending)
		t->pending--;
	return true;
}

bool vac_parse_task_answer(vac_ctx *ctx, vac_ap *ap, const uint8_t *p, size_t len)
{
	if (len < TASK_HEAD_LEN)
		return false;
	int apid = vac_apid(ctx, ap);
	if (int(wire_get<TASK_APID>(p)) != apid)
		return false;
	vac_task_state *ts = &ctx->task->states[apid];
	ts->msgidx = uint16_t(wire_get<TASK_ID>(p));
	size_t n = wire_get<TASK_LEN>(p);
	if (n > len - TASK_HEAD_LEN)
		return false;
	const char *text = reinterpret_cast<const char *>(p + TASK_HEAD_LEN);
	if (n <= 1)
		ts->state = VAC_TASK_ST_EMPTY;
	else if (n <= 3)
		ts->state = !memcmp(text, "OK", 2) ? VAC_TASK_ST_OK : VAC_TASK_ST_FAILED;
	else
		ts->state = !memcmp(text, "OKOK", 4) ? VAC_TASK_ST_OK : VAC_TASK_ST_FAILED;
	text_copy_field(ts->reply, sizeof ts->reply, text, n);
	return true;
}

void vac_task_forget_ap(vac_ctx *ctx, vac_ap *ap)
{
	uint8_t slot = ap->pending_task;
	if (slot < VAC_TASK_NONE && ctx->task->slots[slot].pending)
		ctx->task->slots[slot].pending--;
	ap->pending_task = VAC_TASK_NONE;
	memset(&ctx->task->states[vac_apid(ctx, ap)], 0, sizeof ctx->task->states[0]);
}

void vac_task_timer(vac_ctx *ctx, uint32_t now)
{
	vac_task_tables *tt = ctx->task;
	for (int i = 0; i < VAC_AP_MAX; ++i) {
		vac_ap *ap = &ctx->aps[i];
		vac_task_state *ts = &tt->states[i];
		if (vac_mac_zero(ap->mac) || ap->pending_task >= VAC_TASK_NONE)
			continue;
		if (int64_t(now) >= int64_t(ts->time) + VAC_TASK_TIMEOUT) {
			ts->msgidx = ap->pending_task;
			ts->state = VAC_TASK_ST_TIMEOUT;
			memset(ts->reply, 0, sizeof ts->reply);
			strcpy(ts->reply, "timeout");
		}
	}
	for (uint8_t s = 0; s < VAC_TASK_SLOTS; ++s) {
		if (!(tt->mask & (1u << s)))
			continue;
		if (int64_t(now) >= int64_t(tt->slots[s].created) + VAC_TASK_TIMEOUT) {
			tt->mask &= ~(1u << s);
			memset(&tt->slots[s], 0, sizeof tt->slots[s]);
			forget_slot(ctx, s);
		}
	}
	for (int i = 0; i < VAC_AP_MAX; ++i) {
		vac_task_state *ts = &tt->states[i];
		if (ts->state && int64_t(now) >= int64_t(ts->time) + VAC_TASK_STATE_KEEP)
			memset(ts, 0, sizeof *ts);
	}
}
