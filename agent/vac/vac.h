// Virtual controller (VAC): serves up to 16 access points of the same family
// on UDP 8065, keeps their radios, VAPs and stations, ages them out and hands
// them management tasks in its replies.
//
// Threads: vac_handle_recv and vac_timer_handle run on the core thread, the
// inspection operations on the ipc thread; both run under apd_lock. Each hash
// table has its own mutex besides, held only while a chain is searched or
// changed, never while another is taken.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

struct ipc_ctx;

constexpr uint16_t VAC_PORT = 8065;
constexpr size_t VAC_BUF_LEN = 1400;
constexpr uint32_t VAC_TIMER_PERIOD = 5;
constexpr int VAC_AP_MAX = 16;
constexpr int VAC_STA_MAX = 1024;
constexpr int VAC_RADIO_MAX = 2;
constexpr int VAC_VAP_MAX = 8;
constexpr uint32_t VAC_AP_TIMEOUT = 30;   // seconds without an accepted message
constexpr uint32_t VAC_STA_TIMEOUT = 30;
constexpr uint32_t VAC_VAP_TIMEOUT = 15;
constexpr int VAC_PRODUCT_COUNT = 14;

constexpr int VAC_TASK_SLOTS = 16;
constexpr uint8_t VAC_TASK_NONE = 16;     // pending task of an access point: none
constexpr uint32_t VAC_TASK_TIMEOUT = 30;
constexpr uint32_t VAC_TASK_STATE_KEEP = 45;
constexpr size_t VAC_TASK_CMD_LEN = 208;
constexpr size_t VAC_TASK_CMD_MAX = 199;  // characters taken from a request
constexpr size_t VAC_TASK_REPLY_LEN = 40;

// vac_ap flags: bits 2 to 7 hold the product index.
constexpr uint8_t VAC_AP_ONLINE = 0x01;
constexpr uint8_t VAC_AP_ANNOUNCED = 0x02;

// Results of parsing one datagram (for callers that want to know).
enum vac_rx_result : int {
	VAC_RX_OFF = 0,        // processing switched off
	VAC_RX_INVALID = 1,    // header checks failed
	VAC_RX_HELLO = 2,      // discovery request answered
	VAC_RX_FULL = 3,       // no free access point record
	VAC_RX_REJECTED = 4,   // payload rejected, nothing sent
	VAC_RX_ACCEPTED = 5,   // accepted, hello or task sent
};

enum vac_task_st : uint8_t {
	VAC_TASK_ST_NONE = 0,
	VAC_TASK_ST_SENT = 1,
	VAC_TASK_ST_TIMEOUT = 2,
	VAC_TASK_ST_EMPTY = 3,
	VAC_TASK_ST_FAILED = 4,
	VAC_TASK_ST_OK = 5,
};

struct vac_vap {
	uint16_t vlan;
	uint8_t hide;
	uint8_t maxsta;
	uint32_t uptime;        // time of the last accepted entry
	uint8_t authmode;
	uint8_t widx;
	uint8_t stanum;         // counted by the VAC
	uint8_t isolate;
	uint8_t keylen;
	uint8_t ssidlen;        // 0: the VAP is absent
	uint8_t bssid[6];
	char ssid[32];
	char key[32];
};

struct vac_radio {
	uint8_t ridx;
	uint8_t status;
	int8_t noise;
	uint8_t chan;
	uint8_t txpwr;
	uint8_t wlcnt;
	uint8_t flowcnt;
	uint8_t mode;
	uint8_t stacnt;         // counted by the VAC
	uint8_t chanuse;
	uint16_t bitrate;
	vac_vap vaps[VAC_VAP_MAX];
};

// One access point; its position in the table is its apid.
struct vac_ap {
	vac_ap *link;           // hash chain or free list
	uint8_t flags;
	uint8_t radio_count;
	uint8_t mac[6];
	uint32_t devip;         // host order
	uint32_t ltime;
	uint32_t birth;
	uint16_t version;
	uint16_t release;
	uint8_t stanum;
	uint8_t reserved;
	uint8_t pending_task;   // slot to deliver, VAC_TASK_NONE = none
	uint8_t pending_event;
	uint32_t date;
	uint32_t cfgtime;
	uint32_t uptime;
	char devsn[13];
	char devrn[19];
	vac_radio radios[VAC_RADIO_MAX];
};

// One station or wired client; its position is its staid.
struct vac_sta {
	vac_sta *link;
	int8_t rssi;
	uint8_t flag;
	uint8_t mode;
	uint8_t extra;
	uint16_t txrate;
	uint16_t rxrate;
	uint32_t ip;            // network order
	uint8_t ridx;
	uint8_t widx;
	uint8_t mac[6];
	uint8_t inuse;
	uint8_t wireless;
	uint16_t apid;
	uint32_t ltime;
	uint16_t jumpap;
	uint16_t jumpwifi;
	uint32_t inbps;
	uint32_t outbps;
	uint32_t total1;
	uint32_t total2;
};

struct vac_task {
	uint32_t created;
	uint16_t pending;       // access points still to receive it
	uint16_t taskid;
	char command[VAC_TASK_CMD_LEN];
};

struct vac_task_state {
	uint32_t time;          // when the request was sent
	uint16_t msgidx;
	uint8_t msgtype;
	uint8_t state;          // vac_task_st
	char reply[VAC_TASK_REPLY_LEN];
};

// Task tables, one block.
struct vac_task_tables {
	uint32_t mask;          // in-use bit per slot
	vac_task slots[VAC_TASK_SLOTS];
	vac_task_state states[VAC_AP_MAX];
};

// Hands one datagram to the network: bytes sent, or -1.
using vac_send_fn = long (*)(int fd, uint32_t ip, uint16_t port, const uint8_t *buf,
			     size_t len);
using vac_clock_fn = uint32_t (*)();

struct vac_ctx {
	int fd = -1;
	uint16_t port;
	uint16_t sport;         // source port of the last datagram
	uint8_t tmwork;         // timer registered
	uint8_t fdwork;         // socket registered
	uint8_t seen;           // a valid datagram arrived since start
	uint8_t state;          // processing switch
	uint32_t period;
	uint8_t *rbuf;
	uint8_t *tbuf;
	uint32_t full;          // access point reports that found no free record

	// tables
	vac_ap *aps;
	vac_ap **ap_online;     // VAC_AP_MAX chains
	vac_ap **ap_offline;    // VAC_AP_MAX chains
	vac_ap *ap_free;
	int ap_top;             // records below this index have been taken at least once
	int ap_count;
	vac_sta **sta_hash;     // VAC_STA_MAX chains
	vac_sta *stas;
	vac_sta *sta_free;
	int sta_top;
	int sta_count;
	pthread_mutex_t online_lock;
	pthread_mutex_t offline_lock;
	pthread_mutex_t sta_lock;
	uint8_t locks;          // mutexes created
	vac_task_tables *task;

	vac_send_fn send;
	vac_clock_fn now;
};

// The one context of the process.
vac_ctx *vac_get();

// 0, or 25 on any failure (everything released again).
int apd_vac_init(uint8_t on);
void apd_vac_deinit();
// Mutexes, tables and task tables only, no socket, buffers or timer (tests,
// fuzzing and benchmarks bring their own buffers): 0, or the table that
// could not be allocated.
enum vac_init_step : int {
	VAC_INIT_APTABLE = 1,
	VAC_INIT_OFFAP = 2,
	VAC_INIT_STA = 3,
	VAC_INIT_TASK = 4,
};
int vac_init_tables(vac_ctx *ctx);
void vac_deinit_tables(vac_ctx *ctx);

void vac_handle_recv(void *arg);
void vac_timer_handle(void *arg);
// The receive path after the socket read: src in network order, sport in
// host order.
int vac_handle_datagram(vac_ctx *ctx, const uint8_t *buf, size_t len, uint32_t src,
			uint16_t sport);

uint32_t vac_hash(const uint8_t *mac, uint32_t size);

// Table operations, each under its table's mutex.
vac_ap *vac_ap_lookup(vac_ctx *ctx, bool online, const uint8_t *mac);
void vac_ap_insert(vac_ctx *ctx, bool online, vac_ap *ap);
bool vac_ap_remove(vac_ctx *ctx, bool online, vac_ap *ap);
vac_sta *vac_sta_lookup(vac_ctx *ctx, const uint8_t *mac);
void vac_sta_insert(vac_ctx *ctx, vac_sta *sta);
bool vac_sta_remove(vac_ctx *ctx, vac_sta *sta);
// Free lists: a cleared record, or null when none is left.
vac_ap *vac_ap_alloc(vac_ctx *ctx);
void vac_ap_release(vac_ctx *ctx, vac_ap *ap);
vac_sta *vac_sta_alloc(vac_ctx *ctx);
void vac_sta_release(vac_ctx *ctx, vac_sta *sta);
// With every record taken: the record offline longest, emptied (with its
// stations and task state) for the access point `mac`; null when every
// record is online.
vac_ap *vac_ap_take_offline(vac_ctx *ctx, const uint8_t *mac);
inline int vac_apid(const vac_ctx *ctx, const vac_ap *ap) { return int(ap - ctx->aps); }
inline bool vac_mac_zero(const uint8_t *mac)
{
	return !(mac[0] | mac[1] | mac[2] | mac[3] | mac[4] | mac[5]);
}

// Product table.
const char *vac_product_name(uint8_t idx);
uint8_t vac_product_class(uint8_t idx);
// Index of the exact name among the products, 0 when not found.
uint8_t vac_product_lookup(const char *name);
inline uint8_t vac_ap_product(const vac_ap *ap) { return uint8_t(ap->flags >> 2); }

// Payload parsers: true when accepted. len is the payload length, never
// more than the bytes received.
bool vac_parse_apinfo(vac_ctx *ctx, vac_ap *ap, const uint8_t *p, size_t len);
bool vac_parse_wlan_stainfo(vac_ctx *ctx, vac_ap *ap, const uint8_t *p, size_t len);
bool vac_parse_ethclnt(vac_ctx *ctx, vac_ap *ap, const uint8_t *p, size_t len);
bool vac_parse_task_answer(vac_ctx *ctx, vac_ap *ap, const uint8_t *p, size_t len);

// Replies; false when the datagram was not sent whole.
bool vac_reply_hello(vac_ctx *ctx, const uint8_t *hdr);
bool vac_send_cmd_pkt(vac_ctx *ctx, vac_ap *ap);

// Tasks and inspection.
int vac_init_task(vac_ctx *ctx);
uint8_t vac_parse_task_event_type(const char *cmd);
// list: 48 bytes of access point list text, cmd: 200 bytes of command text.
void apd_vac_parse_cmd(vac_ctx *ctx, const char *list, const char *cmd);
bool vac_task_slot_in_use(const vac_ctx *ctx, uint8_t slot);
// The access point's pending task and task state are dropped.
void vac_task_forget_ap(vac_ctx *ctx, vac_ap *ap);
void vac_task_timer(vac_ctx *ctx, uint32_t now);
void vac_set_state(vac_ctx *ctx, uint8_t on);
void vac_del_ap(vac_ctx *ctx, uint8_t a);

void vac_dump_count(vac_ctx *ctx, ipc_ctx *ipc);
void vac_dump_online_ap(vac_ctx *ctx, ipc_ctx *ipc);
void vac_dump_offline_ap(vac_ctx *ctx, ipc_ctx *ipc);
void vac_dump_radio(vac_ctx *ctx, ipc_ctx *ipc);
void vac_dump_vap(vac_ctx *ctx, ipc_ctx *ipc);
void vac_dump_sta(vac_ctx *ctx, ipc_ctx *ipc, uint8_t filter);
void vac_dump_task(vac_ctx *ctx, ipc_ctx *ipc);
