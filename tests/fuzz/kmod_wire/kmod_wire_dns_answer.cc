// A DNS reply as the module's receive path takes it, for the queries the
// netif sent: the first byte picks the question type and the netif's last
// query IDs, the rest is the reply.
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" {
#include "wire.h"
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint16_t qtype = data[0] & 1 ? SDWAN_QTYPE_AAAA : SDWAN_QTYPE_A;
  size_t n = size - 1;
  // The reply alone on the heap: any read past it is caught.
  std::unique_ptr<uint8_t[]> buf(new uint8_t[n ? n : 1]);
  memcpy(buf.get(), data + 1, n);
  // Up to four last query IDs, the reply's own the oldest of them unless
  // bit 1 says otherwise.
  uint16_t id = n >= 2 ? uint16_t(buf[0] << 8 | buf[1]) : 0;
  size_t nids = 1 + ((data[0] >> 2) & 3);
  uint16_t ids[4] = {uint16_t(id + 1), uint16_t(id + 2), uint16_t(id + 3), 0};
  ids[nids - 1] = data[0] & 2 ? uint16_t(id + 4) : id;
  uint8_t addr[16];
  int r = sdwan_wire_dns_answer(buf.get(), n, ids, nids, "srv.example", qtype, addr);
  if (r < -1 || r > 1) __builtin_trap();
  return 0;
}
