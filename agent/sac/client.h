// SAC client: finds, joins and watches the controller, sends the reports on
// every heartbeat, and looks up the cloud service's address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "runtime/conf.h"
#include "runtime/config.h"
#include "sac/msg.h"

struct ipc_ctx;

enum sac_state : uint16_t {
	SAC_SM_DISCOVERY = 1,
	SAC_SM_JOIN = 2,
	SAC_SM_RUN = 3,
};

constexpr size_t SAC_DM_LEN = 32;     // domain, up to 31 characters
constexpr size_t SAC_VD_LEN = 16;     // verification string, up to 15
constexpr size_t SAC_CLOUD_HOST_LEN = APD_CONF_HOST_LEN;
constexpr size_t SAC_DNS_BUF_LEN = 128;

struct sac_ctx {
	uint16_t port;
	uint16_t hbprd;
	uint16_t to;
	uint16_t lanvlan;
	uint8_t tmwork;
	uint8_t miss;
	uint16_t sm;
	int32_t udpsock;
	int32_t cloudsock;
	uint16_t tocnt;
	uint16_t autodisc;         // `auto`
	uint32_t sacip;            // network order
	uint8_t *rbuf;
	uint8_t *tbuf;
	sac_msg *msg;
	char sacdm[SAC_DM_LEN];
	char sacvd[SAC_VD_LEN];
	uint8_t cloudsw;
	uint8_t apmode;
	uint16_t cloudto;          // heartbeats before the cloud is looked up again
	uint32_t cloudip;          // network order
	uint32_t hb;
	uint32_t scnt, sbytes;
	uint32_t rcnt, rbytes;
	uint32_t discnt;
	uint32_t disticks;
	uint32_t joincnt;
	uint32_t cloud_scnt, cloud_rcnt, cloud_sbytes, cloud_rbytes;
	// Deployment settings from /etc/ornapd.conf and the last name query.
	char cloudhost[SAC_CLOUD_HOST_LEN];
	uint32_t clouddns;         // resolver, network order; 0: no queries
	uint8_t dnsquery[SAC_DNS_BUF_LEN];  // the last query sent
	uint32_t dnsqlen;          // its length, 0 before the first
};

int apd_sac_init(const apd_cfg *cfg);
// The client's state and its two buffers from cfg, in DISCOVERY, without
// sockets, timer or message layer: 0, 3 or 6. apd_sac_init starts with it;
// tests and fuzzing set ctx->msg themselves. sac_deinit releases it.
int sac_state_init(const apd_cfg *cfg);
void sac_deinit();
sac_ctx *sac_get();
// "DISCOVERY", "JOIN", "RUN" or "UNKOWN" (sic, as the dump reads).
const char *sac_sm_name(uint16_t sm);

void sac_handle_hb_timer(void *ctx);
void sac_handle_recv(void *ctx);
// The receive path after the socket read, over the datagram in ctx->rbuf:
// got is the read's result, src the sender (network order), sport its port.
void sac_handle_datagram(sac_ctx *ctx, ssize_t got, uint32_t src, uint16_t sport);
// State DISCOVERY; from JOIN or RUN the discovery broadcasts start again.
void sac_enter_discovery(sac_ctx *ctx);
void sac_handle_dns_response(void *ctx);
void sac_save_cfg(sac_ctx *ctx);
void sac_call_data_txfunc(sac_ctx *ctx);
void sac_send_dns_request(sac_ctx *ctx);

// Setters of the inspection commands 4, 5, 6, 10, 21, 22, 23.
void sac_set_ip(uint32_t ip);
void sac_set_domain(const char *dm);
void sac_set_verify(const char *vd);
void sac_set_cloud(uint8_t on);
void sac_set_vlan(uint32_t vlan);
void sac_set_mode(uint8_t mode);
void sac_set_auto(uint8_t on);
void sac_dump(ipc_ctx *ctx);

// Whether the cloud may receive a frame of this type now.
bool sac_judge_request_data_mask(const sac_msg *msg, uint8_t type);
// Unicast address a peer may name as itself: not 0, 127/8, 224/3, nor bcast.
bool sac_addr_unicast(uint32_t ip, uint32_t bcast);
