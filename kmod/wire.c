// SPDX-License-Identifier: GPL-2.0
/*
 * The tunnel's wire formats. Builds in the kernel and on the host (unit
 * tests, fuzz targets): no kernel header beyond the types, every read
 * bounded by the length it is given.
 */
#ifdef __KERNEL__
#include <linux/string.h>
#else
#include <string.h>
#endif
#include "wire.h"

static void put16(u8 *p, u16 v)
{
	p[0] = v >> 8;
	p[1] = v;
}

static u16 get16(const u8 *p)
{
	return (u16)(p[0] << 8 | p[1]);
}

static void put_tag(u8 p[2], u16 tag)
{
	put16(p, tag);
}

void sdwan_wire_digest(const u8 hdr[SDWAN_HDR_LEN], u16 tag,
		       u8 out[SDWAN_DIGEST_LEN])
{
	u8 t[2];

	put_tag(t, tag);
	sdwan_md5(hdr, SDWAN_HDR_LEN, t, sizeof(t), out);
}

bool sdwan_wire_genuine(const u8 *p, size_t len, u16 tag)
{
	u8 d[SDWAN_DIGEST_LEN];
	u8 diff = 0;
	int i;

	if (len < SDWAN_CTRL_LEN)
		return false;
	sdwan_wire_digest(p, tag, d);
	for (i = 0; i < SDWAN_DIGEST_LEN; i++)
		diff |= d[i] ^ p[SDWAN_HDR_LEN + i];
	return !diff;
}

void sdwan_wire_ctrl_header(u8 *p, u8 type, u8 flag, const u8 session[2],
			    const u8 token[4], u16 tag)
{
	p[0] = type;
	p[1] = flag;
	memcpy(p + 2, session, 2);
	memcpy(p + 4, token, 4);
	sdwan_wire_digest(p, tag, p + SDWAN_HDR_LEN);
}

void sdwan_wire_xor_key(const char *user, size_t ulen, const char *pass,
			size_t plen, u8 key[SDWAN_KEY_LEN])
{
	u8 md5[16];

	sdwan_md5(user, ulen, pass, plen, md5);
	memcpy(key, md5, SDWAN_KEY_LEN);
	memset(md5, 0, sizeof(md5));
}

/* Eight bytes at a time: the key, turned to the phase, is one word. */
void sdwan_wire_scramble(u8 *p, size_t len, const u8 key[SDWAN_KEY_LEN],
			 size_t phase)
{
	u8 k[SDWAN_KEY_LEN];
	u64 kw, w;
	size_t i;

	for (i = 0; i < SDWAN_KEY_LEN; i++)
		k[i] = key[(i + phase) & (SDWAN_KEY_LEN - 1)];
	memcpy(&kw, k, sizeof(kw));
	for (i = 0; i + sizeof(w) <= len; i += sizeof(w)) {
		memcpy(&w, p + i, sizeof(w));
		w ^= kw;
		memcpy(p + i, &w, sizeof(w));
	}
	for (; i < len; i++)
		p[i] ^= k[i & (SDWAN_KEY_LEN - 1)];
}

void sdwan_wire_password_block(u16 tag, const char *user, size_t ulen,
			       const u8 pass_field[16], u8 out[16])
{
	u8 t[2], key[16];

	put_tag(t, tag);
	sdwan_md5(t, sizeof(t), user, ulen, key);
	sdwan_aes128_encrypt(key, pass_field, out);
	memset(key, 0, sizeof(key));
}

size_t sdwan_wire_auth_request(u8 *p, u16 tag, u8 encrypt, u16 mtu,
			       const char *user, size_t ulen,
			       const u8 pass_field[16])
{
	static const u8 zero[6];
	size_t off = SDWAN_CTRL_LEN;

	sdwan_wire_ctrl_header(p, SDWAN_T_AUTH_REQUEST, encrypt, zero, zero + 2,
			       tag);
	p[off++] = SDWAN_OPT_MTU;
	p[off++] = 4;
	put16(p + off, mtu);
	off += 2;
	p[off++] = SDWAN_OPT_USER;
	p[off++] = (u8)(ulen + 2);
	memcpy(p + off, user, ulen);
	off += ulen;
	p[off++] = SDWAN_OPT_PASSWORD;
	p[off++] = 18;
	sdwan_wire_password_block(tag, user, ulen, pass_field, p + off);
	off += 16;
	if (encrypt) {
		p[off++] = SDWAN_OPT_ENCRYPT;
		p[off++] = 3;
		p[off++] = encrypt;
	}
	return off;
}

void sdwan_wire_keepalive(u8 *p, u16 tag, const u8 session[2],
			  const u8 token[4], u64 now_us, u32 curdelay,
			  u32 mindelay, u32 maxdelay)
{
	sdwan_wire_ctrl_header(p, SDWAN_T_KEEPALIVE, 0, session, token, tag);
	/* The probe body is in the sender's own byte order. */
	memcpy(p + 24, &now_us, 8);
	memcpy(p + 32, &curdelay, 4);
	memcpy(p + 36, &mindelay, 4);
	memcpy(p + 40, &maxdelay, 4);
	memset(p + 44, 0, 4);
}

bool sdwan_wire_keepalive_stamp(const u8 *p, size_t len, u64 *stamp)
{
	if (len < SDWAN_CTRL_LEN + 8)
		return false;
	memcpy(stamp, p + SDWAN_CTRL_LEN, 8);
	return true;
}

/* Length field of each option of fixed size; 0 for the others. */
static u8 sdwan_opt_len(u8 type)
{
	switch (type) {
	case SDWAN_OPT_MTU:	return 4;
	case SDWAN_OPT_IP:	return 6;
	case SDWAN_OPT_DNS:	return 10;
	case SDWAN_OPT_GATEWAY:	return 6;
	case SDWAN_OPT_ENCRYPT:	return 3;
	case SDWAN_OPT_FLAG9:	return 3;
	default:		return 0;
	}
}

/* An IPv4 address no peer of the tunnel can have: unspecified, loopback,
 * multicast and above (255.255.255.255 included). */
static bool sdwan_bad_ip4(const u8 ip[4])
{
	return (!ip[0] && !ip[1] && !ip[2] && !ip[3]) || ip[0] == 127 ||
	       ip[0] >= 224;
}

/* The same for IPv6: ::, ::1 and multicast (ff00::/8). */
static bool sdwan_bad_ip6(const u8 ip[16])
{
	static const u8 zero[15];

	return ip[0] == 0xff || (!memcmp(ip, zero, 15) && ip[15] <= 1);
}

int sdwan_wire_accept_opts(const u8 *p, size_t len, struct sdwan_accept_opts *o)
{
	size_t off = 0;

	while (off < len) {
		u8 type, olen, want;
		const u8 *v;

		if (len - off < 2)
			return -1;
		type = p[off];
		olen = p[off + 1];
		want = sdwan_opt_len(type);
		if (olen < 2 || olen > len - off || (want && olen != want))
			return -1;
		v = p + off + 2;
		switch (type) {
		case SDWAN_OPT_MTU:
			o->mtu = get16(v);
			break;
		case SDWAN_OPT_IP:
			if (sdwan_bad_ip4(v))
				return -1;
			memcpy(o->ip, v, 4);
			break;
		case SDWAN_OPT_DNS:
			memcpy(o->dns0, v, 4);
			memcpy(o->dns1, v + 4, 4);
			break;
		case SDWAN_OPT_GATEWAY:
			memcpy(o->gateway, v, 4);
			break;
		case SDWAN_OPT_ENCRYPT:
			o->encrypt = v[0];
			break;
		case SDWAN_OPT_FLAG9:
			o->flag9 = v[0];
			break;
		default:
			off += olen;
			continue;
		}
		o->seen |= 1u << type;
		off += olen;
	}
	return 0;
}

size_t sdwan_wire_dns_name(u8 *p, size_t cap, const char *domain)
{
	size_t n = strlen(domain), i, lenpos = 0;

	if (cap < n + 2)
		return 0;
	/* Each dot becomes the length of the label after it. */
	for (i = 0; i < n; i++) {
		if (domain[i] == '.') {
			p[lenpos] = (u8)(i - lenpos);
			lenpos = i + 1;
		} else {
			p[i + 1] = (u8)domain[i];
		}
	}
	p[lenpos] = (u8)(n - lenpos);
	p[n + 1] = 0;
	return n + 2;
}

size_t sdwan_wire_dns_query(u8 *p, size_t cap, u16 id, const char *domain,
			    u16 qtype)
{
	size_t nl;

	if (cap < 16)
		return 0;
	nl = sdwan_wire_dns_name(p + 12, cap - 16, domain);
	if (!nl)
		return 0;
	put16(p, id);
	put16(p + 2, 0x0100);	/* recursion desired */
	put16(p + 4, 1);
	memset(p + 6, 0, 6);
	put16(p + 12 + nl, qtype);
	put16(p + 14 + nl, 1);
	return 16 + nl;
}

static u8 sdwan_lower(u8 c)
{
	return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

static bool sdwan_dns_id_asked(u16 id, const u16 *ids, size_t nids)
{
	size_t i;

	for (i = 0; i < nids; i++)
		if (ids[i] == id)
			return true;
	return false;
}

int sdwan_wire_dns_answer(const u8 *p, size_t len, const u16 *ids, size_t nids,
			  const char *domain, u16 qtype, u8 *addr)
{
	u8 name[SDWAN_DNS_NAME_MAX];
	size_t limit, q, off, nl, i;
	u16 flags, ancount, alen = qtype == SDWAN_QTYPE_AAAA ? 16 : 4;

	/* Only an answer to one of the netif's last queries: its ID, its question. */
	nl = sdwan_wire_dns_name(name, sizeof(name), domain);
	if (!nl || len < 12 + nl + 4 || !sdwan_dns_id_asked(get16(p), ids, nids) ||
	    get16(p + 4) != 1)
		return -1;
	flags = get16(p + 2);
	if (!(flags & 0x8000))		/* QR: a query, not an answer */
		return -1;
	for (i = 0; i < nl; i++)
		if (sdwan_lower(p[12 + i]) != sdwan_lower(name[i]))
			return -1;
	q = 12 + nl;
	if (get16(p + q) != qtype || get16(p + q + 2) != 1)
		return -1;
	/* An error (RCODE) says the records are not the name's addresses. */
	if (flags & 0x000f)
		return 0;
	/* Answers start no later than 16 bytes before the end. */
	limit = len - 16;

	ancount = get16(p + 6);
	/* Each answer starts with a 2-byte compressed name. */
	for (off = q + 4; ancount && off <= limit; ancount--) {
		u16 rdlen = get16(p + off + 10);

		if (get16(p + off + 2) == qtype && get16(p + off + 4) == 1 &&
		    rdlen == alen) {
			const u8 *a = p + off + 12;

			if (rdlen > len - off - 12)
				return 0;
			/* The first record is the address: an unusable one is
			 * not passed over for a later one. */
			if (alen == 4 ? sdwan_bad_ip4(a) : sdwan_bad_ip6(a))
				return 0;
			memcpy(addr, a, alen);
			return 1;
		}
		off += 12 + (size_t)rdlen;
	}
	return 0;
}

u32 sdwan_wire_sum(const u8 *p, size_t len, u32 sum)
{
	size_t i;

	for (i = 0; i + 1 < len; i += 2) {
		sum += get16(p + i);
		if (sum & 0x80000000u)
			sum = (sum & 0xffff) + (sum >> 16);
	}
	if (len & 1)
		sum += (u32)p[len - 1] << 8;
	return sum;
}

static u16 sdwan_fold(u32 sum)
{
	while (sum >> 16)
		sum = (sum & 0xffff) + (sum >> 16);
	return (u16)sum;
}

u16 sdwan_wire_udp_check(u32 sum)
{
	u16 c = (u16)~sdwan_fold(sum);

	return c ? c : 0xffff;
}

void sdwan_wire_eth(u8 *p, const u8 dst[6], const u8 src[6], u16 ethertype)
{
	memcpy(p, dst, 6);
	memcpy(p + 6, src, 6);
	put16(p + 12, ethertype);
}

void sdwan_wire_ip4(u8 *p, u16 tot_len, u16 id, const u8 saddr[4],
		    const u8 daddr[4])
{
	p[0] = 0x45;
	p[1] = 0;
	put16(p + 2, tot_len);
	put16(p + 4, id);
	put16(p + 6, 0x4000);	/* do not fragment */
	p[8] = 64;
	p[9] = 17;
	put16(p + 10, 0);
	memcpy(p + 12, saddr, 4);
	memcpy(p + 16, daddr, 4);
	put16(p + 10, (u16)~sdwan_fold(sdwan_wire_sum(p, SDWAN_IP4_HLEN, 0)));
}

void sdwan_wire_ip6(u8 *p, u16 payload_len, const u8 saddr[16],
		    const u8 daddr[16])
{
	p[0] = 0x60;
	p[1] = p[2] = p[3] = 0;
	put16(p + 4, payload_len);
	p[6] = 17;
	p[7] = 64;
	memcpy(p + 8, saddr, 16);
	memcpy(p + 24, daddr, 16);
}

static void sdwan_udp_fill(u8 *p, u16 sport, u16 dport, u16 udp_len)
{
	put16(p, sport);
	put16(p + 2, dport);
	put16(p + 4, udp_len);
	put16(p + 6, 0);
}

void sdwan_wire_udp4(u8 *p, u16 sport, u16 dport, u16 udp_len,
		     const u8 saddr[4], const u8 daddr[4], u32 payload_sum)
{
	u32 sum = payload_sum;

	sdwan_udp_fill(p, sport, dport, udp_len);
	sum = sdwan_wire_sum(saddr, 4, sum);
	sum = sdwan_wire_sum(daddr, 4, sum);
	sum += 17 + udp_len;
	sum = sdwan_wire_sum(p, SDWAN_UDP_HLEN, sum);
	put16(p + 6, sdwan_wire_udp_check(sum));
}

void sdwan_wire_udp6(u8 *p, u16 sport, u16 dport, u16 udp_len,
		     const u8 saddr[16], const u8 daddr[16], u32 payload_sum)
{
	u32 sum = payload_sum;

	sdwan_udp_fill(p, sport, dport, udp_len);
	sum = sdwan_wire_sum(saddr, 16, sum);
	sum = sdwan_wire_sum(daddr, 16, sum);
	sum += 17 + udp_len;
	sum = sdwan_wire_sum(p, SDWAN_UDP_HLEN, sum);
	put16(p + 6, sdwan_wire_udp_check(sum));
}
