// Tasks: helpers beside the entry points declared in msg.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies at most srclen bytes of src into dst (always terminated) with the
// values of key=, pass=, password= and WPAPSK= shown as the secret mask
// (an empty value stays empty). Returns the length written.
size_t sac_task_mask_secrets(const char *src, size_t srclen, char *dst, size_t dstlen);

// A task request payload whose command text ends within cmdlen bytes and
// cmdlen within the payload.
bool sac_task_well_formed(const uint8_t *payload, size_t plen);
