// Driver replies taken from fuzz input. The targets link with
// -Wl,--wrap=ioctl,--wrap=open,--wrap=open64,--wrap=vsyslog (the system
// log is not reached either): every request the agent's
// own code makes of the wireless driver (on the shared ioctl socket), the
// flow driver or /dev/sdwan is answered here with the next bytes of the
// input, in order, as many as the request's buffer holds; when the input
// runs out, or its next byte is 0xFF, the request fails. /dev/kestflow and
// /dev/sdwan open as /dev/null. Nothing reaches a real driver.
#pragma once

#include <cstddef>
#include <cstdint>

void replies_start(const uint8_t *data, size_t size);
// The input left unused by the requests so far.
size_t replies_left();
// Requests answered since replies_start.
unsigned replies_answered();
