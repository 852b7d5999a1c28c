// The 24-byte "APHB" header of every controller datagram and the message
// types it names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/bytes.h"

constexpr size_t SAC_HDR_LEN = 24;
constexpr size_t SAC_BUF_LEN = 1400;                    // one datagram, receive and transmit
constexpr size_t SAC_PAYLOAD_MAX = SAC_BUF_LEN - SAC_HDR_LEN;  // 1376
constexpr uint8_t SAC_VERSION = 0x13;
constexpr uint8_t SAC_MAGIC[4] = {'A', 'P', 'H', 'B'};
constexpr uint8_t SAC_TYPE_INVALID = 255;

enum sac_msg_type : uint8_t {
	SAC_MSG_HELLO = 1,        // SAC/cloud -> agent hello; agent -> cloud heartbeat
	SAC_MSG_AP = 2,           // access point report
	SAC_MSG_STA = 3,          // station report
	SAC_MSG_TASK_REQ = 4,
	SAC_MSG_TASK_RESP = 5,
	SAC_MSG_DISC_REQ = 6,     // broadcast
	SAC_MSG_DISC_RESP = 7,
	SAC_MSG_JOIN_REQ = 8,
	SAC_MSG_JOIN_RESP = 9,
	SAC_MSG_ETHCLNT = 10,     // wired-client report
	SAC_MSG_SDWNETIF = 11,    // SD-WAN interface report
	SAC_MSG_SDWACL = 12,      // SD-WAN access-list report
};

// The header's fields as values: `ip` as stored (network order), the rest
// as numbers in host order.
struct sac_hdr {
	uint32_t ip;
	uint32_t cfg;
	uint16_t seq;   // little-endian on the wire
	uint16_t len;   // payload bytes
	uint8_t type;
	uint8_t version;
	uint8_t mac[6];
};

// Writes the 24 header bytes; false (nothing written) when cap < 24.
bool sac_hdr_put(uint8_t *buf, size_t cap, const sac_hdr &h);
// Reads the 24 header bytes; false when len < 24 (nothing read). The magic
// is checked by the caller with sac_hdr_magic_ok (its own debug line).
bool sac_hdr_get(const uint8_t *buf, size_t len, sac_hdr *h);
bool sac_hdr_magic_ok(const uint8_t *buf, size_t len);
