// Message layer: the context's start and stop, headers, and the control
// messages (hello, discovery, join) in both directions.
#include "sac/msg.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "runtime/config.h"
#include "runtime/core.h"
#include "runtime/crb.h"
#include "runtime/ipc.h"
#include "runtime/sysinfo.h"
#include <kestflow.h>

namespace {

sac_msg g_msg;
bool g_msg_live;
bool g_flow_open;

struct buf_sizes {
	uint32_t sta;
	uint32_t eth;
};

buf_sizes sizes_for(uint8_t mem_mode)
{
	if (mem_mode == 0)
		return {4096, 4096};
	if (mem_mode == 2)
		return {65536, 1024};
	return {32768, 1024};
}

// Verification data and status of a discovery or join response.
bool check_resp(const sac_msg *msg, const uint8_t *p, size_t plen)
{
	uint16_t vlen = get_le16(p + 2);
	const char *want = msg->vd ? msg->vd : "";
	const char *got = reinterpret_cast<const char *>(p + 12);
	size_t room = plen - 12;
	size_t glen = strnlen(got, room);
	// A string that runs to the end of the datagram without its NUL is
	// not the string we sent.
	bool got_ok = (room == 0 && want[0] == '\0') || glen < room;
	if (vlen != msg->vdlen || !got_ok || (room > 0 && strcmp(got, want) != 0)) {
		APD_DEBUG("sac check verify data failed");
		return false;
	}
	return get_be16(p) == 1;
}

uint32_t encode_req(const sac_msg *msg, uint32_t sacip, uint8_t *out, uint32_t capacity)
{
	uint32_t n = msg->vdlen;
	if (!out || capacity < 12 + n)
		return 0;
	put_be16(out, 1);
	put_be16(out + 2, uint16_t(n));
	put_stored32(out + 4, sacip);
	put_stored32(out + 8, sac_msg_local_ip(msg));
	if (n)
		memcpy(out + 12, msg->vd, n);
	return 12 + n;
}

// The context cleared, with its station buffer of the mode's size.
sac_msg *msg_start(uint8_t mem_mode)
{
	sac_msg *msg = &g_msg;
	memset(msg, 0, sizeof *msg);
	g_msg_live = true;
	uint32_t size = sizes_for(mem_mode).sta;
	msg->stabuf = static_cast<uint8_t *>(calloc(1, size));
	if (!msg->stabuf) {
		APD_DEBUG("alloc %d wlbuffsize failed", int(size));
		sac_msg_deinit();
		return nullptr;
	}
	msg->stabuflen = size;
	return msg;
}

}  // namespace

sac_msg *sac_msg_get() { return g_msg_live ? &g_msg : nullptr; }

uint32_t sac_msg_local_ip(const sac_msg *msg)
{
	if (!msg || !msg->lan)
		return 0;
	uint32_t f[4];
	memcpy(f, static_cast<const void *>(msg->lan), sizeof f);
	return f[0];
}

uint32_t sac_msg_local_bcast(const sac_msg *msg)
{
	if (!msg || !msg->lan)
		return 0;
	uint32_t f[4];
	memcpy(f, static_cast<const void *>(msg->lan), sizeof f);
	return f[3];
}

sac_msg *apd_sac_msg_init(uint8_t mem_mode)
{
	sac_msg *msg = msg_start(mem_mode);
	if (!msg)
		return nullptr;
	buf_sizes sz = sizes_for(mem_mode);
	msg->sys = sys_load();
	if (!msg->sys) {
		APD_DEBUG("load sys failed");
		sac_msg_deinit();
		return nullptr;
	}
	if (msg->sys->maxrdcnt != 0)
		msg->wl = apd_wl_load();
	if (msg->wl) {
		msg->ethclnt = static_cast<uint8_t *>(calloc(1, sz.eth));
		if (!msg->ethclnt) {
			APD_DEBUG("alloc %u ethbuffsize failed", sz.eth);
			sac_msg_deinit();
			return nullptr;
		}
		msg->ethbuflen = sz.eth;
	} else {
		msg->ethclnt = msg->stabuf;
		msg->ethbuflen = msg->stabuflen;
	}
	msg->sdwan = apd_sdwaninfo_load();
	if (apd_flow_init() != 0) {
		APD_DEBUG("flow init failed");
		sac_msg_deinit();
		return nullptr;
	}
	g_flow_open = true;
	uint32_t v6 = crb_get_num("lan", "ipv6_sw");
	if (apd_flow_ioctl(KESTFLOW_GRP_IF, KESTFLOW_IF_IPV6, &v6, sizeof v6) != 0) {
		APD_DEBUG("flow set ipv6 forward failed");
		sac_msg_deinit();
		return nullptr;
	}
	if (sys_get_ifmac(msg->mac, 6, SYS_IF_IDENTITY) != 0 ||
	    sys_get_ifmac(msg->lanmac, 6, SYS_IF_LAN) != 0) {
		sac_msg_deinit();
		return nullptr;
	}
	msg->cfg = crb_get_num("msg", "magic");
	msg->cloudfreq = 1;
	return msg;
}

sac_msg *sac_msg_init_bare(uint8_t mem_mode, sys_info *sys)
{
	sac_msg *msg = msg_start(mem_mode);
	if (!msg)
		return nullptr;
	msg->ethclnt = msg->stabuf;
	msg->ethbuflen = msg->stabuflen;
	msg->sys = sys;
	msg->cfg = crb_get_num("msg", "magic");
	msg->cloudfreq = 1;
	return msg;
}

void sac_msg_deinit()
{
	sac_msg *msg = &g_msg;
	if (g_flow_open)
		apd_flow_deinit();
	g_flow_open = false;
	if (msg->sys)
		sys_unload();
	if (msg->wl)
		apd_wl_free();
	if (msg->sdwan)
		apd_sdwaninfo_clear();
	if (msg->ethclnt && msg->ethclnt != msg->stabuf)
		free(msg->ethclnt);
	free(msg->stabuf);
	memset(msg, 0, sizeof *msg);
	g_msg_live = false;
}

void sac_msg_encode_hdr(sac_msg *msg, uint8_t *buf, uint8_t type, uint16_t len)
{
	sac_hdr h = {};
	h.ip = sac_msg_local_ip(msg);
	h.cfg = msg->cfg;
	h.seq = msg->seq;
	h.len = len;
	h.type = type;
	h.version = SAC_VERSION;
	memcpy(h.mac, msg->lanmac, 6);
	sac_hdr_put(buf, SAC_HDR_LEN, h);
	msg->seq = uint16_t(msg->seq + 1);
}

void sac_msg_set_cloud_mac(const sac_msg *msg, uint8_t *buf) { memcpy(buf + 18, msg->mac, 6); }

uint8_t apd_sac_msg_decode_hdr(sac_msg *msg, const uint8_t *buf, size_t len, uint16_t *plen)
{
	sac_hdr h;
	if (!sac_hdr_get(buf, len, &h))
		return SAC_TYPE_INVALID;
	if (!sac_hdr_magic_ok(buf, len)) {
		APD_DEBUG("tag not match");
		return SAC_TYPE_INVALID;
	}
	if (memcmp(h.mac, msg->mac, 6) != 0 && memcmp(h.mac, msg->lanmac, 6) != 0) {
		APD_DEBUG("wrong peer in frm %02x:%02x:%02x:%02x:%02x:%02x", h.mac[0], h.mac[1],
			  h.mac[2], h.mac[3], h.mac[4], h.mac[5]);
		return SAC_TYPE_INVALID;
	}
	if (h.len > len - SAC_HDR_LEN) {
		APD_DEBUG("frm len %u, hdr len %zu, buf len %u too short", unsigned(h.len),
			  SAC_HDR_LEN, unsigned(len));
		return SAC_TYPE_INVALID;
	}
	msg->seq = uint16_t(msg->seq + 1);
	if (plen)
		*plen = h.len;
	return h.type;
}

void apd_sac_msg_decode_sac_hello(sac_msg *msg, const uint8_t *payload, size_t plen)
{
	if (!payload || plen < 4)
		return;
	msg->cloudevnt = get_be16(payload);
	uint16_t freq = get_be16(payload + 2);
	msg->cloudfreq = freq ? freq : 1;
	APD_DEBUG("cloud set freq:%u request type:%u", unsigned(msg->cloudfreq),
		  unsigned(msg->cloudevnt));
}

uint32_t apd_sac_msg_decode_sac_disresp(sac_msg *msg, const uint8_t *payload, size_t plen)
{
	if (!payload || plen < 12) {
		APD_DEBUG("len %u is smaller than %zu", unsigned(plen), size_t(12));
		return 0;
	}
	if (!check_resp(msg, payload, plen))
		return 0;
	return get_addr_reversed(payload + 4);
}

int apd_sac_msg_decode_sac_joinresp(sac_msg *msg, const uint8_t *payload, size_t plen)
{
	if (!payload || plen < 12) {
		APD_DEBUG("len %d is smaller than %zu", int(plen), size_t(12));
		return 0;
	}
	return check_resp(msg, payload, plen) ? 1 : 0;
}

void apd_sac_msg_decode_datafrm(sac_msg *msg, uint8_t type, const uint8_t *frame,
				const uint8_t *payload, size_t plen)
{
	if (type == SAC_MSG_TASK_REQ && plen >= 8) {
		sac_msg_recv_task_req(msg, frame, payload, plen);
		return;
	}
	APD_DEBUG("not support type %d", int(type));
}

uint32_t sac_msg_encode_disreq(const sac_msg *msg, uint8_t *out, uint32_t capacity)
{
	return encode_req(msg, 0, out, capacity);
}

uint32_t sac_msg_encode_joinreq(const sac_msg *msg, uint32_t sacip, uint8_t *out,
				uint32_t capacity)
{
	return encode_req(msg, sacip, out, capacity);
}

int sac_msg_encode_cloud(sac_msg *msg, uint8_t *, uint32_t, uint32_t *len)
{
	if (msg->cloudevnt != 0)
		return SAC_ENC_NONE;
	*len = 0;
	return SAC_ENC_LAST;
}

void sac_msg_reload_wl()
{
	sac_msg *msg = sac_msg_get();
	if (!msg)
		return;
	if (msg->wl)
		apd_wl_free();
	msg->wl = nullptr;
	// A rebuilt list invalidates the station cursors.
	msg->loaded = 0;
	msg->ridx = msg->vidx = 0;
	if (msg->sys && msg->sys->maxrdcnt != 0)
		msg->wl = apd_wl_load();
}

void sac_msg_reload_sdwan()
{
	sac_msg *msg = sac_msg_get();
	if (!msg)
		return;
	if (msg->sdwan)
		apd_sdwaninfo_clear();
	msg->sdwan = apd_sdwaninfo_load();
}

void sac_msg_dump(ipc_ctx *ctx)
{
	const sac_msg *m = &g_msg;
	ipc_printf(ctx, "sac msg:\n");
	ipc_printf(ctx,
		   "sys=%p,wl=%p,stabuf=%p,stabuflen=%u,reslen=%d,hdllen=%u,loaded=%u,ridx=%u,"
		   "vidx=%u\n",
		   static_cast<const void *>(m->sys), static_cast<const void *>(m->wl),
		   static_cast<const void *>(m->stabuf), m->stabuflen, int(m->reslen), m->hdllen,
		   unsigned(m->loaded), unsigned(m->ridx), unsigned(m->vidx));
	ipc_printf(ctx, "ethclnt=%p,ethbuflen=%u,ethreslen=%u,ethhdllen=%u,ethclntload=%u\n",
		   static_cast<const void *>(m->ethclnt), m->ethbuflen, m->ethreslen, m->ethhdllen,
		   unsigned(m->ethclntload));
	ipc_printf(ctx, "cfg=%u,seq=%u,taskRLen=%u,taskNR=%u,taskcnt=%u\n", m->cfg,
		   unsigned(m->seq), unsigned(m->taskRLen), unsigned(m->taskNR),
		   unsigned(m->taskcnt));
	ipc_printf(ctx, "cloudhb=%u,clouddata=%u,cloudevnt=%u,cloudfreq=%u\n",
		   unsigned(m->cloudhb), unsigned(m->clouddata), unsigned(m->cloudevnt),
		   unsigned(m->cloudfreq));
	ipc_printf(ctx, "mac=%02x:%02x:%02x:%02x:%02x:%02x,lanvlan=%u\n", m->mac[0], m->mac[1],
		   m->mac[2], m->mac[3], m->mac[4], m->mac[5], unsigned(m->lanvlan));
	// The area is NUL-terminated: text at most 119 characters in 120 bytes.
	ipc_printf(ctx, "taskresp=%s\n", reinterpret_cast<const char *>(m->taskresp));
}
