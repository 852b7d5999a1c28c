// Message layer of the controller link: the context record shared by the
// SAC client, the tasks and the report encoders, the data-frame table, and
// the encode/decode of the control messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sac/wire.h"

struct ipc_ctx;
struct sys_info;
struct wl_table;    // agent/inventory: wireless inventory
struct sdwan_info;  // agent/inventory (SD-WAN reader)
struct lan_addr;    // agent/inventory: ip, nm, gw, broadcast (uint32_t each, network order)

constexpr uint32_t SAC_TASK_TEXT_MAX = 119;   // answer characters sent
constexpr uint32_t SAC_TASK_RESP_LEN = 8 + 120;
constexpr uint32_t SAC_VD_MAX = 15;

// Encoder results.
enum sac_enc_result : int {
	SAC_ENC_LAST = 0,  // one payload of *len bytes, the last for this pass
	SAC_ENC_MORE = 1,  // one payload of *len bytes, call again for a further one
	SAC_ENC_NONE = 2,  // nothing to send now (*len meaningless)
};

// One per process; the SAC client owns it. Core thread only (inspection
// requests run under apd_lock, so they see it between callbacks).
struct sac_msg {
	sys_info *sys;
	wl_table *wl;              // null without radios or when loading failed
	sdwan_info *sdwan;         // null when absent
	const lan_addr *lan;       // first field: the local IPv4 address
	uint8_t *stabuf;           // station report buffer
	uint32_t stabuflen;
	uint32_t hdllen;           // next station entry to send
	int32_t reslen;            // station entries still to send
	uint8_t loaded;            // 1 while stabuf holds a partly sent list
	uint8_t ridx;              // radio and VAP where the next station frame starts
	uint8_t vidx;
	uint8_t ethclntload;       // 1 while ethclnt holds a partly sent list
	uint8_t *ethclnt;          // wired-client buffer; == stabuf without an inventory
	uint32_t ethbuflen;
	uint32_t ethreslen;        // byte offset of the next wired-client record
	uint32_t ethhdllen;        // bytes not yet consumed
	uint8_t cloudsw;           // copies of the client's settings
	uint8_t apmode;
	uint16_t cloudhb;          // cloud heartbeat / cloud data counters
	uint16_t clouddata;
	uint16_t lanvlan;
	uint32_t cfg;              // configuration magic of every header
	uint16_t seq;
	uint16_t cloudevnt;        // request mask of the last hello
	uint16_t cloudfreq;        // frequency of the last hello, 1 at start
	uint16_t taskRLen;         // pending task answer payload size, 0 = none
	uint16_t taskcnt;
	uint8_t taskNR;            // 1 while an answer waits
	uint8_t vdlen;             // verification length n (string + NUL, 0 = none)
	uint8_t mac[6];            // identity MAC (to the cloud)
	uint8_t lanmac[6];         // LAN MAC (to the SAC)
	const char *vd;            // the client's verification string
	uint8_t taskresp[SAC_TASK_RESP_LEN];
};

// Encoder contract: write one payload of at most `capacity` (1376) bytes
// into `out` (offset 24 of the transmit buffer), set *len, return a
// sac_enc_result. Keep positions between calls in sac_msg.
using sac_dfrm_encode_fn = int (*)(sac_msg *msg, uint8_t *out, uint32_t capacity, uint32_t *len);
using sac_dfrm_cb_fn = void (*)(sac_msg *msg);

struct sac_dfrm_txop {
	uint8_t type;
	const char *name;
	sac_dfrm_encode_fn func;
	sac_dfrm_cb_fn success;
	sac_dfrm_cb_fn fail;
	uint64_t cnt;
	uint64_t failcnt;
	uint64_t bytes;            // payload bytes sent
};
constexpr int SAC_DFRM_COUNT = 7;
// In order: cloud, ap, sta, task, ethclnt, sdwnetif, sdwacl.
extern sac_dfrm_txop sac_dfrm_txops[SAC_DFRM_COUNT];

// Encoders of the table. This folder: cloud heartbeat and task answer.
int sac_msg_encode_cloud(sac_msg *msg, uint8_t *out, uint32_t capacity, uint32_t *len);
int apd_sac_msg_encode_taskinfo(sac_msg *msg, uint8_t *out, uint32_t capacity, uint32_t *len);
void sac_msg_task_done(sac_msg *msg);
// agent/inventory: access point (type 2), station (3), wired-client (10).
int sac_msg_encode_rdinfo_frm(sac_msg *msg, uint8_t *out, uint32_t capacity, uint32_t *len);
int sac_msg_encode_stainfo_by_vap(sac_msg *msg, uint8_t *out, uint32_t capacity, uint32_t *len);
int apd_sac_msg_encode_ethclnt(sac_msg *msg, uint8_t *out, uint32_t capacity, uint32_t *len);
// SD-WAN reports (types 11, 12).
int sac_msg_encode_sdwan_netif_frm(sac_msg *msg, uint8_t *out, uint32_t capacity, uint32_t *len);
int sac_msg_encode_sdwan_acl_frm(sac_msg *msg, uint8_t *out, uint32_t capacity, uint32_t *len);

// Entry points of agent/inventory that the message layer calls.
wl_table *apd_wl_load();
void apd_wl_free();
sdwan_info *apd_sdwaninfo_load();
void apd_sdwaninfo_clear();
int apd_flow_init();                 // 0 or 11
void apd_flow_deinit();
// One flow driver request (group, op, data of len bytes): 0, or 19.
int apd_flow_ioctl(uint32_t group, uint32_t op, void *data, uint32_t len);
void apd_eth_load();
const lan_addr *apd_eth_get_addr();

// Message layer.
sac_msg *apd_sac_msg_init(uint8_t mem_mode);
// The context over an identity the caller loaded, with its station buffer
// only: no inventory, SD-WAN information, flow driver or MACs (tests and
// fuzzing). sac_msg_deinit releases it.
sac_msg *sac_msg_init_bare(uint8_t mem_mode, sys_info *sys);
void sac_msg_deinit();
sac_msg *sac_msg_get();
// Local address and directed broadcast of the LAN record (0 when none).
uint32_t sac_msg_local_ip(const sac_msg *msg);
uint32_t sac_msg_local_bcast(const sac_msg *msg);

void sac_msg_encode_hdr(sac_msg *msg, uint8_t *buf, uint8_t type, uint16_t len);
void sac_msg_set_cloud_mac(const sac_msg *msg, uint8_t *buf);
// Message type, or 255 when invalid; *plen = payload length.
uint8_t apd_sac_msg_decode_hdr(sac_msg *msg, const uint8_t *buf, size_t len, uint16_t *plen);
void apd_sac_msg_decode_sac_hello(sac_msg *msg, const uint8_t *payload, size_t plen);
// The SAC's address (network order) or 0.
uint32_t apd_sac_msg_decode_sac_disresp(sac_msg *msg, const uint8_t *payload, size_t plen);
// 1 when accepted, else 0.
int apd_sac_msg_decode_sac_joinresp(sac_msg *msg, const uint8_t *payload, size_t plen);
void apd_sac_msg_decode_datafrm(sac_msg *msg, uint8_t type, const uint8_t *frame,
				const uint8_t *payload, size_t plen);
// Payload length 12 + n, or 0 when it does not fit.
uint32_t sac_msg_encode_disreq(const sac_msg *msg, uint8_t *out, uint32_t capacity);
uint32_t sac_msg_encode_joinreq(const sac_msg *msg, uint32_t sacip, uint8_t *out,
				uint32_t capacity);

void sac_msg_set_task_resp(sac_msg *msg, const uint8_t *request, const char *text);
void sac_msg_inject_resp(const char *text);
void sac_msg_reload_wl();
void sac_msg_reload_sdwan();
void sac_msg_dump(ipc_ctx *ctx);

// Tasks.
void sac_msg_recv_task_req(sac_msg *msg, const uint8_t *frame, const uint8_t *payload,
			   size_t plen);
int os_popen_read(const char *command, char *buf, size_t len);

// The copy of a report that goes to the cloud: keys of VAP entries (type 2)
// and netif passwords (type 11) overwritten by '*', lengths unchanged.
void sac_msg_mask_cloud_copy(uint8_t type, uint8_t *payload, size_t plen);
