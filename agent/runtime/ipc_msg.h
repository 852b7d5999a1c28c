// The 256-byte message of the inspection socket /tmp/.ornapd.sock, shared by
// ornapd and its client ornapctl. Host byte order throughout.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char *IPC_SOCK_PATH = "/tmp/.ornapd.sock";
constexpr size_t IPC_MSG_SIZE = 256;
constexpr size_t IPC_MSG_TEXT = 252;

// A request carries the command number in `type` and the payload length in
// `len`; a reply line carries its text and NUL in `text` and their length in
// `len`. Type 0 with length 0 ends a dump.
struct ipc_msg {
	uint16_t type;
	uint16_t len;
	char text[IPC_MSG_TEXT];
};
static_assert(sizeof(ipc_msg) == IPC_MSG_SIZE);
static_assert(offsetof(ipc_msg, text) == 4);

enum ipc_cmd : uint16_t {
	IPC_CMD_END = 0,
	IPC_CMD_DUMP = 1,
	IPC_CMD_LAN_ADD = 2,      // name[16], ip, nm, gw (network order)
	IPC_CMD_LAN_DEL = 3,      // name[16]
	IPC_CMD_SAC_IP = 4,       // IPv4 address (network order)
	IPC_CMD_SAC_DOMAIN = 5,   // text, at most 31 characters
	IPC_CMD_SAC_VERIFY = 6,   // text, at most 15 characters
	IPC_CMD_INJECT = 7,       // text
	IPC_CMD_RELOAD_WL = 8,
	IPC_CMD_RELOAD_SDWAN = 9,
	IPC_CMD_CLOUD = 10,       // byte
	IPC_CMD_IPV6 = 11,        // byte
	IPC_CMD_VAC_STATE = 12,   // byte
	IPC_CMD_VAC_COUNT = 13,
	IPC_CMD_VAC_CMD = 14,     // ap list[48], command[200]
	IPC_CMD_VAC_AP = 15,      // byte: non-zero online, 0 offline
	IPC_CMD_VAC_RADIO = 16,
	IPC_CMD_VAC_VAP = 17,
	IPC_CMD_VAC_STA = 18,     // byte: apid filter, 16 or more for all
	IPC_CMD_VAC_DEL = 19,     // byte: apid, 16 or more for all
	IPC_CMD_VAC_TASK = 20,
	IPC_CMD_VLAN = 21,        // unsigned 32-bit
	IPC_CMD_MODE = 22,        // byte
	IPC_CMD_AUTO = 23,        // byte
	IPC_CMD_ROLLBACK = 24,    // byte: 0 show, 1 confirm, 2 roll back
	IPC_CMD_MAX = 24,
};

// Length of the two text fields of IPC_CMD_VAC_CMD.
constexpr size_t IPC_VAC_LIST_LEN = 48;
constexpr size_t IPC_VAC_CMD_LEN = 200;
