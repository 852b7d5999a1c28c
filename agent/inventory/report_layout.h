// Byte layout of the access point (type 2), station (type 3), wired-client
// (type 10) and SD-WAN interface (type 11) report payloads and of the task
// request and answer (types 4 and 5): what the inventory's encoders write,
// what the virtual controller parses from other access points and what the
// cloud copy's masking walks. Every record is checked to cover its bytes
// exactly.
#pragma once

#include <cstdint>

#include "runtime/bytes.h"

// Access point report: a 64-byte head, then per radio a 12-byte block
// followed by its VAP entries.
constexpr wire_field RPT_AP_RADIOS = {0, 1};    // radio blocks that follow
constexpr wire_field RPT_AP_FLAGS = {1, 1};     // bit 0 cloud switch, bit 1 AP mode
constexpr wire_field RPT_AP_VER = {2, 2};
constexpr wire_field RPT_AP_SP = {4, 2};
constexpr wire_field RPT_AP_LANVLAN = {6, 2};
constexpr wire_field RPT_AP_DATE = {8, 4};
constexpr wire_field RPT_AP_UPTIME = {12, 4};
constexpr wire_field RPT_AP_PRD = {16, 16};     // texts end with their NUL inside
constexpr wire_field RPT_AP_SN = {32, 13};
constexpr wire_field RPT_AP_RN = {45, 19};
constexpr uint32_t RPT_AP_HEAD_LEN = 64;
static_assert(wire_fields_tile({RPT_AP_RADIOS, RPT_AP_FLAGS, RPT_AP_VER, RPT_AP_SP,
				RPT_AP_LANVLAN, RPT_AP_DATE, RPT_AP_UPTIME, RPT_AP_PRD, RPT_AP_SN,
				RPT_AP_RN},
			       RPT_AP_HEAD_LEN));

constexpr wire_field RPT_RADIO_IDX = {0, 1};
constexpr wire_field RPT_RADIO_STATUS = {1, 1};
constexpr wire_field RPT_RADIO_CHAN = {2, 1};
constexpr wire_field RPT_RADIO_TXPWR = {3, 1};
constexpr wire_field RPT_RADIO_VAPS = {4, 1};   // VAP entries behind the block
constexpr wire_field RPT_RADIO_FLOWCNT = {5, 1};
constexpr wire_field RPT_RADIO_NOISE = {6, 1};  // signed dBm
constexpr wire_field RPT_RADIO_PHYMODE = {7, 1};
constexpr wire_field RPT_RADIO_CHANUSE = {8, 1};
constexpr wire_field RPT_RADIO_RSVD = {9, 1};
constexpr wire_field RPT_RADIO_BITRATE = {10, 2};
constexpr uint32_t RPT_AP_RADIO_LEN = 12;
static_assert(wire_fields_tile({RPT_RADIO_IDX, RPT_RADIO_STATUS, RPT_RADIO_CHAN, RPT_RADIO_TXPWR,
				RPT_RADIO_VAPS, RPT_RADIO_FLOWCNT, RPT_RADIO_NOISE,
				RPT_RADIO_PHYMODE, RPT_RADIO_CHANUSE, RPT_RADIO_RSVD,
				RPT_RADIO_BITRATE},
			       RPT_AP_RADIO_LEN));

// VAP entry: 20 fixed bytes, the ESSID (s bytes with its NUL), then the
// key (k bytes with its NUL, k 0 when none is sent). The key therefore
// starts at entry + RPT_AP_VAP_FIXED + s; this is what a copy for the cloud
// must overwrite.
constexpr wire_field RPT_VAP_AUTHMODE = {0, 1};
constexpr wire_field RPT_VAP_SLEN = {1, 1};     // s
constexpr wire_field RPT_VAP_VLAN = {2, 2};
constexpr wire_field RPT_VAP_HIDDEN = {4, 1};
constexpr wire_field RPT_VAP_MAXSTA = {5, 1};
constexpr wire_field RPT_VAP_FLAGS = {6, 1};    // bit 0 client isolation
constexpr wire_field RPT_VAP_RSVD1 = {7, 1};
constexpr wire_field RPT_VAP_KICKRSSI = {8, 1};
constexpr wire_field RPT_VAP_REJECTRSSI = {9, 1};
constexpr wire_field RPT_VAP_RSVD2 = {10, 2};
constexpr wire_field RPT_VAP_IDX = {12, 1};
constexpr wire_field RPT_VAP_KLEN = {13, 1};    // k
constexpr wire_field RPT_VAP_BSSID = {14, 6};
constexpr uint32_t RPT_AP_VAP_FIXED = 20;
constexpr uint32_t RPT_AP_ESSID_BUF = 32;       // s is at most 32
static_assert(wire_fields_tile({RPT_VAP_AUTHMODE, RPT_VAP_SLEN, RPT_VAP_VLAN, RPT_VAP_HIDDEN,
				RPT_VAP_MAXSTA, RPT_VAP_FLAGS, RPT_VAP_RSVD1, RPT_VAP_KICKRSSI,
				RPT_VAP_REJECTRSSI, RPT_VAP_RSVD2, RPT_VAP_IDX, RPT_VAP_KLEN,
				RPT_VAP_BSSID},
			       RPT_AP_VAP_FIXED));

// Station report: one count byte (VAP blocks in this payload), then per VAP
// a 12-byte block and its 40-byte station records.
constexpr wire_field RPT_STA_BLOCKS = {0, 1};
constexpr uint32_t RPT_STA_HEAD_LEN = 1;
static_assert(wire_fields_tile({RPT_STA_BLOCKS}, RPT_STA_HEAD_LEN));

constexpr wire_field RPT_STAVAP_RIDX = {0, 1};
constexpr wire_field RPT_STAVAP_VIDX = {1, 1};
constexpr wire_field RPT_STAVAP_CNT = {2, 2};   // station records behind the block
constexpr wire_field RPT_STAVAP_TX = {4, 2};
constexpr wire_field RPT_STAVAP_RX = {6, 2};
constexpr wire_field RPT_STAVAP_MC_RX = {8, 1};
constexpr wire_field RPT_STAVAP_MC_TX = {9, 1};
constexpr wire_field RPT_STAVAP_STA_TX = {10, 1};
constexpr wire_field RPT_STAVAP_STA_RX = {11, 1};
constexpr uint32_t RPT_STA_VAP_LEN = 12;
static_assert(wire_fields_tile({RPT_STAVAP_RIDX, RPT_STAVAP_VIDX, RPT_STAVAP_CNT, RPT_STAVAP_TX,
				RPT_STAVAP_RX, RPT_STAVAP_MC_RX, RPT_STAVAP_MC_TX,
				RPT_STAVAP_STA_TX, RPT_STAVAP_STA_RX},
			       RPT_STA_VAP_LEN));

constexpr wire_field RPT_STA_RSSI = {0, 1};     // signed dBm
constexpr wire_field RPT_STA_FLAG = {1, 1};
constexpr wire_field RPT_STA_PHYMODE = {2, 1};
constexpr wire_field RPT_STA_EXTRA = {3, 1};    // byte 7 of the driver entry
constexpr wire_field RPT_STA_TXRATE = {4, 2};
constexpr wire_field RPT_STA_RXRATE = {6, 2};
constexpr wire_field RPT_STA_MAC = {8, 6};
constexpr wire_field RPT_STA_RSVD = {14, 2};
constexpr wire_field RPT_STA_IP = {16, 4};      // network order
constexpr wire_field RPT_STA_VALUE8 = {20, 4};
constexpr wire_field RPT_STA_INBPS = {24, 4};
constexpr wire_field RPT_STA_OUTBPS = {28, 4};
constexpr wire_field RPT_STA_TOTAL1 = {32, 4};
constexpr wire_field RPT_STA_TOTAL2 = {36, 4};
constexpr uint32_t RPT_STA_REC_LEN = 40;
static_assert(wire_fields_tile({RPT_STA_RSSI, RPT_STA_FLAG, RPT_STA_PHYMODE, RPT_STA_EXTRA,
				RPT_STA_TXRATE, RPT_STA_RXRATE, RPT_STA_MAC, RPT_STA_RSVD,
				RPT_STA_IP, RPT_STA_VALUE8, RPT_STA_INBPS, RPT_STA_OUTBPS,
				RPT_STA_TOTAL1, RPT_STA_TOTAL2},
			       RPT_STA_REC_LEN));

// Wired-client report: a 16-byte head, then 32-byte client records.
constexpr wire_field RPT_ETH_CNT = {0, 2};      // client records in this payload
constexpr wire_field RPT_ETH_RSVD = {2, 2};
constexpr wire_field RPT_ETH_WAN_RX = {4, 2};
constexpr wire_field RPT_ETH_WAN_TX = {6, 2};
constexpr wire_field RPT_ETH_LAN_TX = {8, 2};
constexpr wire_field RPT_ETH_LAN_RX = {10, 2};
constexpr wire_field RPT_ETH_WAN_MC_TX = {12, 1};
constexpr wire_field RPT_ETH_WAN_MC_RX = {13, 1};
constexpr wire_field RPT_ETH_STA_TX = {14, 1};
constexpr wire_field RPT_ETH_STA_RX = {15, 1};
constexpr uint32_t RPT_ETH_HEAD_LEN = 16;
static_assert(wire_fields_tile({RPT_ETH_CNT, RPT_ETH_RSVD, RPT_ETH_WAN_RX, RPT_ETH_WAN_TX,
				RPT_ETH_LAN_TX, RPT_ETH_LAN_RX, RPT_ETH_WAN_MC_TX,
				RPT_ETH_WAN_MC_RX, RPT_ETH_STA_TX, RPT_ETH_STA_RX},
			       RPT_ETH_HEAD_LEN));

constexpr wire_field RPT_CLNT_MAC = {0, 6};
constexpr wire_field RPT_CLNT_RSVD = {6, 2};
constexpr wire_field RPT_CLNT_VALUE8 = {8, 4};
constexpr wire_field RPT_CLNT_IP = {12, 4};     // network order
constexpr wire_field RPT_CLNT_INBPS = {16, 4};
constexpr wire_field RPT_CLNT_OUTBPS = {20, 4};
constexpr wire_field RPT_CLNT_TOTAL1 = {24, 4};
constexpr wire_field RPT_CLNT_TOTAL2 = {28, 4};
constexpr uint32_t RPT_ETH_REC_LEN = 32;
static_assert(wire_fields_tile({RPT_CLNT_MAC, RPT_CLNT_RSVD, RPT_CLNT_VALUE8, RPT_CLNT_IP,
				RPT_CLNT_INBPS, RPT_CLNT_OUTBPS, RPT_CLNT_TOTAL1,
				RPT_CLNT_TOTAL2},
			       RPT_ETH_REC_LEN));

// SD-WAN interface report: one count byte (netif blocks), then per netif a
// 32-byte head, its user name, password and server domain (u, p and d bytes,
// each with its NUL), a source list (count byte, 4-byte entries) and a route
// list (count byte, 16-byte entries).
constexpr wire_field RPT_NETIF_IDX = {0, 1};
constexpr wire_field RPT_NETIF_ENCRYPT = {1, 1};
constexpr wire_field RPT_NETIF_STATE = {2, 1};
constexpr wire_field RPT_NETIF_RSVD = {3, 1};
constexpr wire_field RPT_NETIF_BACKUP = {4, 1};
constexpr wire_field RPT_NETIF_RULE = {5, 1};
constexpr wire_field RPT_NETIF_AUTO = {6, 1};
constexpr wire_field RPT_NETIF_ULEN = {7, 1};   // u
constexpr wire_field RPT_NETIF_PLEN = {8, 1};   // p
constexpr wire_field RPT_NETIF_DLEN = {9, 1};   // d
constexpr wire_field RPT_NETIF_MTU = {10, 2};
constexpr wire_field RPT_NETIF_PEER_PORT = {12, 2};
constexpr wire_field RPT_NETIF_MY_PORT = {14, 2};
constexpr wire_field RPT_NETIF_PEER_IP = {16, 4};  // octets reversed
constexpr wire_field RPT_NETIF_MY_IP = {20, 4};    // octets reversed
constexpr wire_field RPT_NETIF_RXBYTES = {24, 4};
constexpr wire_field RPT_NETIF_TXBYTES = {28, 4};
constexpr uint32_t RPT_NETIF_HEAD_LEN = 32;
static_assert(wire_fields_tile({RPT_NETIF_IDX, RPT_NETIF_ENCRYPT, RPT_NETIF_STATE, RPT_NETIF_RSVD,
				RPT_NETIF_BACKUP, RPT_NETIF_RULE, RPT_NETIF_AUTO, RPT_NETIF_ULEN,
				RPT_NETIF_PLEN, RPT_NETIF_DLEN, RPT_NETIF_MTU, RPT_NETIF_PEER_PORT,
				RPT_NETIF_MY_PORT, RPT_NETIF_PEER_IP, RPT_NETIF_MY_IP,
				RPT_NETIF_RXBYTES, RPT_NETIF_TXBYTES},
			       RPT_NETIF_HEAD_LEN));

constexpr wire_field RPT_SRCIF_WIRELESS = {0, 1};  // 0 for an "eth" name
constexpr wire_field RPT_SRCIF_RADIO = {1, 1};     // digits as characters
constexpr wire_field RPT_SRCIF_VAP = {2, 1};
constexpr wire_field RPT_SRCIF_RSVD = {3, 1};
constexpr uint32_t RPT_SRCIF_LEN = 4;
static_assert(wire_fields_tile({RPT_SRCIF_WIRELESS, RPT_SRCIF_RADIO, RPT_SRCIF_VAP,
				RPT_SRCIF_RSVD},
			       RPT_SRCIF_LEN));

constexpr wire_field RPT_ROUTE_RSVD = {0, 1};
constexpr wire_field RPT_ROUTE_SMASK = {1, 1};
constexpr wire_field RPT_ROUTE_DMASK = {2, 1};
constexpr wire_field RPT_ROUTE_PROTO = {3, 1};
constexpr wire_field RPT_ROUTE_SPORT = {4, 2};
constexpr wire_field RPT_ROUTE_DPORT = {6, 2};
constexpr wire_field RPT_ROUTE_SNET = {8, 4};   // octets reversed
constexpr wire_field RPT_ROUTE_DNET = {12, 4};  // octets reversed
constexpr uint32_t RPT_ROUTE_LEN = 16;
static_assert(wire_fields_tile({RPT_ROUTE_RSVD, RPT_ROUTE_SMASK, RPT_ROUTE_DMASK, RPT_ROUTE_PROTO,
				RPT_ROUTE_SPORT, RPT_ROUTE_DPORT, RPT_ROUTE_SNET, RPT_ROUTE_DNET},
			       RPT_ROUTE_LEN));

// Task request (type 4) and answer (type 5): an 8-byte head, then the
// command line or the answer text, TASK_LEN bytes with its NUL.
constexpr wire_field TASK_APID = {0, 2};
constexpr wire_field TASK_ID = {2, 2};
constexpr wire_field TASK_LEN = {4, 2};
constexpr wire_field TASK_RSVD = {6, 2};
constexpr uint32_t TASK_HEAD_LEN = 8;       // the text starts here
static_assert(wire_fields_tile({TASK_APID, TASK_ID, TASK_LEN, TASK_RSVD}, TASK_HEAD_LEN));
