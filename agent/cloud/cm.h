// Cloud reporter: every two minutes one 76-byte UDP datagram to the cloud
// service on port 9050, its 64-byte body enciphered with AES-128 under the
// MD5 digest of its clear first eight bytes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t CM_PORT = 9050;
constexpr uint32_t CM_PERIOD = 120;
constexpr size_t CM_HEAD_LEN = 12;
constexpr size_t CM_BODY_LEN = 64;
constexpr size_t CM_REPORT_LEN = CM_HEAD_LEN + CM_BODY_LEN;  // 76
constexpr uint16_t CM_CODE = 1000;
constexpr size_t CM_PRD_MAX = 11;

struct cm_ctx {
	uint32_t seq;        // number of the last report sent, 0 at start
	uint32_t server;     // network order; 0: nothing is sent
	uint16_t body_len;   // 64
	uint8_t mac[6];      // identity MAC
	uint8_t *buf;        // CM_REPORT_LEN bytes
};

// The clear fields of one report.
struct cm_fields {
	uint32_t count;      // the flow driver's client count
	uint8_t mac[6];
	uint16_t ver;
	uint16_t sp;
	uint32_t date;
	uint32_t uptime;     // seconds since boot
	const char *prd;     // null: empty
	const char *sn;
	const char *rn;
};

// 0; 6 without memory; 9 when the identity MAC or the timer cannot be had.
int apd_cm_init();
void apd_cm_deinit();
cm_ctx *cm_get();
void cm_timer_handle(void *ctx);

// Writes the clear report (head with seq, body) into buf.
void cm_build_report(uint8_t *buf, uint32_t seq, const cm_fields &f);
// Enciphers the body of a built report in place: 0, or 11 when libcrypto
// fails. The cipher context it keeps goes with cm_crypto_release().
int cm_encrypt(uint8_t *buf);
void cm_crypto_release();
