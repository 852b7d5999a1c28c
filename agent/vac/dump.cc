// The VAC's inspection commands 12 to 20: processing switch, submission,
// deletion and the seven dumps of its tables.
#include <arpa/inet.h>

#include "runtime/core.h"
#include "runtime/ipc.h"
#include "runtime/sysinfo.h"
#include "vac/vac.h"

namespace {

struct dotted {
	char s[INET_ADDRSTRLEN];
	explicit dotted(uint32_t net) { inet_ntop(AF_INET, &net, s, sizeof s); }
};

}  // namespace

void vac_dump_count(vac_ctx *ctx, ipc_ctx *ipc)
{
	ipc_printf_type(ipc, IPC_CMD_VAC_COUNT, "state count full\n");
	ipc_printf_type(ipc, IPC_CMD_VAC_COUNT, "%u %u %u\n", unsigned(ctx->state),
			unsigned(ctx->ap_count), unsigned(ctx->full));
}

void vac_dump_online_ap(vac_ctx *ctx, ipc_ctx *ipc)
{
	ipc_printf_type(ipc, IPC_CMD_VAC_AP,
			"apid devmac devip devtype version devsn devrn stanum birth cfgtime ltime\n");
	for (int i = 0; i < VAC_AP_MAX; ++i) {
		const vac_ap *ap = &ctx->aps[i];
		if (vac_mac_zero(ap->mac) || !(ap->flags & VAC_AP_ONLINE))
			continue;
		const uint8_t *m = ap->mac;
		char ver[32];
		sys_version_str(ver, ap->date, ap->version, ap->release);
		ipc_printf_type(ipc, IPC_CMD_VAC_AP,
				"%u %02x:%02x:%02x:%02x:%02x:%02x %s %s %s %s %s %u %u %u %u\n",
				unsigned(i), m[0], m[1], m[2], m[3], m[4], m[5],
				dotted(htonl(ap->devip)).s, vac_product_name(vac_ap_product(ap)), ver,
				ap->devsn, ap->devrn, unsigned(ap->stanum), unsigned(ap->birth),
				unsigned(ap->cfgtime), unsigned(ap->ltime));
	}
}

void vac_dump_offline_ap(vac_ctx *ctx, ipc_ctx *ipc)
{
	ipc_printf_type(ipc, IPC_CMD_VAC_AP, "apid devmac devip devtype version birth cfgtime ltime\n");
	for (int i = 0; i < VAC_AP_MAX; ++i) {
		const vac_ap *ap = &ctx->aps[i];
		if (vac_mac_zero(ap->mac) || (ap->flags & VAC_AP_ONLINE) || ap->devip == 0)
			continue;
		const uint8_t *m = ap->mac;
		char ver[32];
		sys_version_str(ver, ap->date, ap->version, ap->release);
		ipc_printf_type(ipc, IPC_CMD_VAC_AP,
				"%u %02x:%02x:%02x:%02x:%02x:%02x %s %s %s %u %u %u\n", unsigned(i),
				m[0], m[1], m[2], m[3], m[4], m[5], dotted(htonl(ap->devip)).s,
				vac_product_name(vac_ap_product(ap)), ver, unsigned(ap->birth),
				unsigned(ap->cfgtime), unsigned(ap->ltime));
	}
}

void vac_dump_radio(vac_ctx *ctx, ipc_ctx *ipc)
{
	ipc_printf_type(ipc, IPC_CMD_VAC_RADIO,
			"apid ridx status noise chan txpwr wlcnt flowcnt mode stacnt chanuse bitrate\n");
	for (int i = 0; i < VAC_AP_MAX; ++i) {
		const vac_ap *ap = &ctx->aps[i];
		if (vac_mac_zero(ap->mac))
			continue;
		for (int r = 0; r < ap->radio_count && r < VAC_RADIO_MAX; ++r) {
			const vac_radio &rd = ap->radios[r];
			if (rd.chan < 1 || rd.chan > 165)
				continue;
			ipc_printf_type(ipc, IPC_CMD_VAC_RADIO, "%u %u %u %d %u %u %u %u %u %u %u %u\n",
					unsigned(i), unsigned(rd.ridx), unsigned(rd.status),
					int(rd.noise), unsigned(rd.chan), unsigned(rd.txpwr),
					unsigned(rd.wlcnt), unsigned(rd.flowcnt), unsigned(rd.mode),
					unsigned(rd.stacnt), unsigned(rd.chanuse), unsigned(rd.bitrate));
		}
	}
}

void vac_dump_vap(vac_ctx *ctx, ipc_ctx *ipc)
{
	ipc_printf_type(ipc, IPC_CMD_VAC_VAP,
			"apid ridx widx ssid vlan authmode key stanum hide isolate maxsta\n");
	for (int i = 0; i < VAC_AP_MAX; ++i) {
		const vac_ap *ap = &ctx->aps[i];
		if (vac_mac_zero(ap->mac))
			continue;
		for (int r = 0; r < VAC_RADIO_MAX; ++r) {
			const vac_radio &rd = ap->radios[r];
			if (!rd.status)
				continue;
			for (int w = 0; w < VAC_VAP_MAX; ++w) {
				const vac_vap &v = rd.vaps[w];
				if (!v.ssid[0])
					continue;
				ipc_printf_type(ipc, IPC_CMD_VAC_VAP, "%u %u %u %.31s %u %u %s %u %u %u %u\n",
						unsigned(i), unsigned(r), unsigned(w), v.ssid,
						unsigned(v.vlan), unsigned(v.authmode),
						v.authmode ? apd_secret_shown(v.key) : "NONE", unsigned(v.stanum),
						unsigned(v.hide), unsigned(v.isolate), unsigned(v.maxsta));
			}
		}
	}
}

void vac_dump_sta(vac_ctx *ctx, ipc_ctx *ipc, uint8_t filter)
{
	ipc_printf_type(ipc, IPC_CMD_VAC_STA,
			"apid staid mac ip ssid rssi ridx widx mode txrate rxrate inbps outbps  jumpap  "
			"jumpwifi ltime\n");
	for (int i = 0; i < ctx->sta_top; ++i) {
		const vac_sta *st = &ctx->stas[i];
		if (!st->inuse || vac_mac_zero(st->mac) || st->ip == 0)
			continue;
		if (filter < VAC_AP_MAX && st->apid != filter)
			continue;
		const char *ssid = "eth";
		if (st->wireless)
			ssid = ctx->aps[st->apid].radios[st->ridx].vaps[st->widx].ssid;
		const uint8_t *m = st->mac;
		ipc_printf_type(ipc, IPC_CMD_VAC_STA,
				"%u %u %02x:%02x:%02x:%02x:%02x:%02x %s %.31s %d %u %u %u %u %u %u %u "
				"%u %u %u\n",
				unsigned(st->apid), unsigned(i), m[0], m[1], m[2], m[3], m[4], m[5],
				dotted(st->ip).s, ssid, int(st->rssi), unsigned(st->ridx),
				unsigned(st->widx), unsigned(st->mode), unsigned(st->txrate),
				unsigned(st->rxrate), unsigned(st->inbps), unsigned(st->outbps),
				unsigned(st->jumpap), unsigned(st->jumpwifi), unsigned(st->ltime));
	}
}

void vac_dump_task(vac_ctx *ctx, ipc_ctx *ipc)
{
	ipc_printf_type(ipc, IPC_CMD_VAC_TASK, "apid msgidx taskid msgtype state reply\n");
	for (int i = 0; i < VAC_AP_MAX; ++i) {
		const vac_task_state &ts = ctx->task->states[i];
		if (!ts.state)
			continue;
		ipc_printf_type(ipc, IPC_CMD_VAC_TASK, "%u %u %u %u %u %.39s\n", unsigned(i),
				unsigned(ts.msgidx), unsigned(ctx->aps[i].pending_task),
				unsigned(ts.msgtype), unsigned(ts.state), ts.reply);
	}
}

namespace {

// Inspection operations; each runs with apd_lock held.
int ipc_state(ipc_ctx *, const ipc_msg *req)
{
	vac_set_state(vac_get(), ipc_req_u8(req, 0));
	return 0;
}

int ipc_count(ipc_ctx *ipc, const ipc_msg *)
{
	vac_dump_count(vac_get(), ipc);
	return 0;
}

int ipc_submit(ipc_ctx *, const ipc_msg *req)
{
	apd_vac_parse_cmd(vac_get(), req->text, req->text + IPC_VAC_LIST_LEN);
	return 0;
}

int ipc_ap(ipc_ctx *ipc, const ipc_msg *req)
{
	if (ipc_req_u8(req, 0))
		vac_dump_online_ap(vac_get(), ipc);
	else
		vac_dump_offline_ap(vac_get(), ipc);
	return 0;
}

int ipc_radio(ipc_ctx *ipc, const ipc_msg *)
{
	vac_dump_radio(vac_get(), ipc);
	return 0;
}

int ipc_vap(ipc_ctx *ipc, const ipc_msg *)
{
	vac_dump_vap(vac_get(), ipc);
	return 0;
}

int ipc_sta(ipc_ctx *ipc, const ipc_msg *req)
{
	vac_dump_sta(vac_get(), ipc, ipc_req_u8(req, 0));
	return 0;
}

int ipc_del(ipc_ctx *, const ipc_msg *req)
{
	vac_del_ap(vac_get(), ipc_req_u8(req, 0));
	return 0;
}

int ipc_task(ipc_ctx *ipc, const ipc_msg *)
{
	vac_dump_task(vac_get(), ipc);
	return 0;
}

}  // namespace

IPC_COMMAND(IPC_CMD_VAC_STATE, ipc_state);
IPC_COMMAND(IPC_CMD_VAC_COUNT, ipc_count);
IPC_COMMAND(IPC_CMD_VAC_CMD, ipc_submit);
IPC_COMMAND(IPC_CMD_VAC_AP, ipc_ap);
IPC_COMMAND(IPC_CMD_VAC_RADIO, ipc_radio);
IPC_COMMAND(IPC_CMD_VAC_VAP, ipc_vap);
IPC_COMMAND(IPC_CMD_VAC_STA, ipc_sta);
IPC_COMMAND(IPC_CMD_VAC_DEL, ipc_del);
IPC_COMMAND(IPC_CMD_VAC_TASK, ipc_task);
