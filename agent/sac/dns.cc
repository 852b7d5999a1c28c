// The cloud service's name query (RFC 1035) and the parsing of its answer.
#include "sac/dns.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>

#include "runtime/bytes.h"

namespace {

constexpr size_t DNS_HDR = 12;

// Length of the encoded name starting at off (labels, or a pointer that
// ends it), or 0 when it runs past len.
size_t skip_name(const uint8_t *buf, size_t len, size_t off)
{
	size_t start = off;
	while (off < len) {
		uint8_t l = buf[off];
		if (l == 0)
			return off + 1 - start;
		if ((l & 0xc0) == 0xc0)
			return off + 2 <= len ? off + 2 - start : 0;
		if (l & 0xc0)
			return 0;
		off += 1 + size_t(l);
	}
	return 0;
}

bool name_eq(const uint8_t *a, const uint8_t *b, size_t n)
{
	for (size_t i = 0; i < n; ++i)
		if (tolower(a[i]) != tolower(b[i]))
			return false;
	return true;
}

bool usable(uint32_t ip)
{
	uint32_t h = ntohl(ip);
	return h != 0 && (h >> 24) != 127 && h < 0xe0000000u;
}

}  // namespace

size_t sac_dns_build_query(const char *host, uint16_t id, uint8_t *buf, size_t cap)
{
	if (!host || !buf)
		return 0;
	size_t n = strlen(host);
	// A final dot names the root, which the name's end encodes anyway.
	if (n > 1 && host[n - 1] == '.')
		--n;
	if (n == 0 || host[n - 1] == '.' || DNS_HDR + n + 2 + 4 > cap)
		return 0;
	memset(buf, 0, DNS_HDR);
	put_be16(buf, id);
	put_be16(buf + 2, 0x0100);
	put_be16(buf + 4, 1);
	size_t o = DNS_HDR;
	const char *p = host;
	const char *end = host + n;
	while (p < end) {
		const char *dot = static_cast<const char *>(memchr(p, '.', size_t(end - p)));
		size_t l = dot ? size_t(dot - p) : size_t(end - p);
		if (l == 0 || l > 63)
			return 0;
		buf[o++] = uint8_t(l);
		memcpy(buf + o, p, l);
		o += l;
		p += l;
		if (p < end)
			++p;
	}
	buf[o++] = 0;
	put_be16(buf + o, 1);
	put_be16(buf + o + 2, 1);
	return o + 4;
}

int sac_dns_parse_answer(const uint8_t *buf, size_t len, const uint8_t *query, size_t qlen,
			 uint32_t *ip)
{
	if (!buf || !query || qlen <= DNS_HDR + 4 || len < DNS_HDR)
		return -1;
	uint16_t flags = get_be16(buf + 2);
	if (get_be16(buf) != get_be16(query) || !(flags & 0x8000) || (flags & 0x000f) != 0 ||
	    get_be16(buf + 4) != 1)
		return -1;
	// The question must be the one asked: same name and type, class.
	size_t qbody = qlen - DNS_HDR;
	if (len < DNS_HDR + qbody || !name_eq(buf + DNS_HDR, query + DNS_HDR, qbody))
		return -1;
	size_t off = DNS_HDR + qbody;
	uint16_t ancount = get_be16(buf + 6);
	for (uint16_t i = 0; i < ancount; ++i) {
		size_t nl = skip_name(buf, len, off);
		if (nl == 0 || off + nl + 10 > len)
			break;
		off += nl;
		uint16_t type = get_be16(buf + off);
		uint16_t cls = get_be16(buf + off + 2);
		uint16_t rdlen = get_be16(buf + off + 8);
		off += 10;
		if (off + rdlen > len)
			break;
		if (type == 1 && cls == 1 && rdlen == 4) {
			uint32_t a = get_stored32(buf + off);
			if (usable(a)) {
				*ip = a;
				return 1;
			}
		}
		off += rdlen;
	}
	return 0;
}
