// The agent's state as the inspection handlers and the SAC receive path
// find it after start, built without sockets, timers or platform, and the
// one call a fuzz target must never make for real: the targets link with
// -Wl,--wrap=popen so the shell is not reached (a task's command "cannot be
// run"), and with nolog.cc.
#pragma once

#include <cstdint>

#include "sac/client.h"
#include "vac/vac.h"

// The LAN address of the state (192.168.1.1/24), network order.
constexpr uint32_t FUZZ_LOCAL_IP = 0x0101a8c0;
// Identity and LAN MAC of the state.
extern const uint8_t fuzz_mac[6];
extern const uint8_t fuzz_lanmac[6];

// Everything released and built again: settings store empty, SAC client in
// DISCOVERY with port 5247, heartbeat 10, timeout 3 and no controller, the
// message layer bare (no radios), the LAN record, the VAC's tables with its
// processing on.
sac_ctx *fuzz_agent_reset();
