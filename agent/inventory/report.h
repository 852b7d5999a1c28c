// The steps of the access point (type 2) and station (type 3) report
// encoders. The encoders themselves are entries of the data-frame table and
// are declared with it (sac/msg.h); the payloads' layout is
// inventory/report_layout.h.
#pragma once

#include <cstdint>

#include "inventory/report_layout.h"

struct wl_table;
// The VAP entries of radio r, written at `at` within `space` bytes: the
// bytes written, the number of entries in *count.
uint32_t sac_msg_encode_vapinfo_frm(const wl_table *t, int r, uint8_t *at, uint32_t space,
				    uint8_t *count);

struct sac_msg;
// Station records of the loaded list at `at` within `room` bytes; 0 when
// the list is used up (or ends at a zero MAC), 1 when the room ran out.
int sac_msg_encode_stainfo_fill(sac_msg *msg, const char *ifname, uint8_t *at, uint32_t room,
				uint16_t *records);
