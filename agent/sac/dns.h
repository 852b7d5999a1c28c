// The cloud service's name query and the parsing of its answer.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t SAC_DNS_PORT = 53;

// Standard query (ID `id`, recursion desired, one question `host` type A
// class IN) into buf: its length, or 0 when the name is empty, has an empty
// or over-long label, or the query does not fit cap. A final dot (the root)
// is allowed and changes nothing.
size_t sac_dns_build_query(const char *host, uint16_t id, uint8_t *buf, size_t cap);

// The address of the first usable A record of a response to `query` (the
// bytes sent): the ID, QR, RCODE 0, one question equal to the one asked;
// addresses 0, 127/8 and 224.0.0.0 and above are passed over.
// 1 with *ip set (network order); 0 for a sound response with no usable
// address; -1 for a datagram that is not the answer to that query.
int sac_dns_parse_answer(const uint8_t *buf, size_t len, const uint8_t *query, size_t qlen,
			 uint32_t *ip);
