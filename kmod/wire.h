/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The tunnel's wire formats: the 8-byte header and its digest, AUTH options,
 * the password block, keepalives, the scramble, the module's DNS query and
 * answer, and the outer Ethernet, IPv4, IPv6 and UDP headers.
 *
 * Nothing here depends on the kernel: the host's unit tests and fuzz targets
 * build this file too. MD5 and AES-128 come from the build: crypto.c in the
 * module, libcrypto on the host. Addresses are byte arrays in network order;
 * ports and lengths are host-order numbers written big-endian.
 */
#ifndef SDWAN_WIRE_H
#define SDWAN_WIRE_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define SDWAN_HDR_LEN		8
#define SDWAN_DIGEST_LEN	16
#define SDWAN_CTRL_LEN		(SDWAN_HDR_LEN + SDWAN_DIGEST_LEN)
#define SDWAN_KEEPALIVE_LEN	48
#define SDWAN_KEY_LEN		8

/* Packet types (byte 0 of the tunnel header). */
#define SDWAN_T_AUTH_REJECT	0x11
#define SDWAN_T_AUTH_ACCEPT	0x12
#define SDWAN_T_AUTH_REQUEST	0x13
#define SDWAN_T_DATA		0x14
#define SDWAN_T_KEEPALIVE	0x15
#define SDWAN_T_KEEPALIVE_REPLY	0x16
#define SDWAN_T_CLOSE		0x17
#define SDWAN_T_DATA_SCRAMBLED	0x18

/* AUTH options: type, length (the 2 header bytes included), value. */
#define SDWAN_OPT_USER		1
#define SDWAN_OPT_PASSWORD	2
#define SDWAN_OPT_MTU		3
#define SDWAN_OPT_IP		4
#define SDWAN_OPT_DNS		5
#define SDWAN_OPT_GATEWAY	6
#define SDWAN_OPT_ENCRYPT	8
#define SDWAN_OPT_FLAG9		9

#define SDWAN_ETH_HLEN		14
#define SDWAN_IP4_HLEN		20
#define SDWAN_IP6_HLEN		40
#define SDWAN_UDP_HLEN		8
#define SDWAN_DNS_PORT		53
#define SDWAN_QTYPE_A		1
#define SDWAN_QTYPE_AAAA	28
/* Label form of the longest domain a netif holds (63 characters). */
#define SDWAN_DNS_NAME_MAX	66

/* Provided by the build (kernel crypto library or libcrypto). */
void sdwan_md5(const void *a, size_t alen, const void *b, size_t blen,
	       u8 out[16]);
void sdwan_aes128_encrypt(const u8 key[16], const u8 in[16], u8 out[16]);

/* The protocol tag as it travels: two bytes, big-endian. */
void sdwan_wire_digest(const u8 hdr[SDWAN_HDR_LEN], u16 tag,
		       u8 out[SDWAN_DIGEST_LEN]);
/* A control packet (payload of len bytes) whose bytes 8..23 are the digest
 * of its header. */
bool sdwan_wire_genuine(const u8 *p, size_t len, u16 tag);
/* Header and digest at p (24 bytes). */
void sdwan_wire_ctrl_header(u8 *p, u8 type, u8 flag, const u8 session[2],
			    const u8 token[4], u16 tag);

/* First 8 bytes of MD5(user, password): the scramble key. */
void sdwan_wire_xor_key(const char *user, size_t ulen, const char *pass,
			size_t plen, u8 key[SDWAN_KEY_LEN]);
/* XOR byte i with key[(i + phase) % 8]; the same call undoes it. */
void sdwan_wire_scramble(u8 *p, size_t len, const u8 key[SDWAN_KEY_LEN],
			 size_t phase);
/* The first 16 bytes of the 32-byte password field, AES-128 under
 * MD5(tag, user). */
void sdwan_wire_password_block(u16 tag, const char *user, size_t ulen,
			       const u8 pass_field[16], u8 out[16]);

/* The AUTH request payload (48 + U bytes, 51 + U with encrypt) into p,
 * which holds at least ulen + 54 bytes; returns its length. */
size_t sdwan_wire_auth_request(u8 *p, u16 tag, u8 encrypt, u16 mtu,
			       const char *user, size_t ulen,
			       const u8 pass_field[16]);

/* The 48-byte keepalive; the probe values in host byte order. */
void sdwan_wire_keepalive(u8 *p, u16 tag, const u8 session[2],
			  const u8 token[4], u64 now_us, u32 curdelay,
			  u32 mindelay, u32 maxdelay);
/* The timestamp echoed at offset 24 of a keepalive reply of len bytes;
 * false when the packet is too short to hold it. */
bool sdwan_wire_keepalive_stamp(const u8 *p, size_t len, u64 *stamp);

/* Options of an AUTH accept, each stored as soon as it is read. */
struct sdwan_accept_opts {
	u32 seen;		/* bit n: option n was read and stored */
	u16 mtu;
	u8 ip[4];
	u8 dns0[4];
	u8 dns1[4];
	u8 gateway[4];
	u8 encrypt;
	u8 flag9;
};
/* Options from p to p + len. Returns 0, or -1 at the first malformed one:
 * a known type of another length, an unknown type shorter than 2, an option
 * that crosses the end, or an address for the netif that is 0, loopback or
 * multicast and above. Options before it keep their stored values. */
int sdwan_wire_accept_opts(const u8 *p, size_t len, struct sdwan_accept_opts *o);

/* The question name of domain in label form into p (cap bytes); returns
 * its length (L + 2), or 0 when it does not fit. */
size_t sdwan_wire_dns_name(u8 *p, size_t cap, const char *domain);
/* The DNS query into p (cap bytes, at least 18 + L); returns 18 + L or 0. */
size_t sdwan_wire_dns_query(u8 *p, size_t cap, u16 id, const char *domain,
			    u16 qtype);
/* A DNS answer of len bytes (the UDP payload) to one of the netif's last
 * queries (their ids[0..nids), the domain, qtype): the first answer of that
 * type, class IN and the address's length (4 for A, 16 for AAAA) is copied
 * to addr. Returns 1 when found, 0 when the reply holds none, reports an
 * error (RCODE) or gives an address no server can have (0.0.0.0, 127/8,
 * 224.0.0.0 and above; ::, ::1, multicast), -1 when it is not an answer
 * (QR 0) to one of those queries. */
int sdwan_wire_dns_answer(const u8 *p, size_t len, const u16 *ids, size_t nids,
			  const char *domain, u16 qtype, u8 *addr);

/* One's complement sum of big-endian 16-bit words added to sum (unfolded);
 * an odd last byte counts as its high half. */
u32 sdwan_wire_sum(const u8 *p, size_t len, u32 sum);
/* Folds and complements a sum; 0 goes out as 0xFFFF (UDP). */
u16 sdwan_wire_udp_check(u32 sum);

void sdwan_wire_eth(u8 *p, const u8 dst[6], const u8 src[6], u16 ethertype);
/* IPv4 header with DF, TTL 64, protocol UDP and its checksum. */
void sdwan_wire_ip4(u8 *p, u16 tot_len, u16 id, const u8 saddr[4],
		    const u8 daddr[4]);
void sdwan_wire_ip6(u8 *p, u16 payload_len, const u8 saddr[16],
		    const u8 daddr[16]);
/* UDP header of a datagram of udp_len bytes; payload_sum is
 * sdwan_wire_sum() over the bytes after the UDP header. */
void sdwan_wire_udp4(u8 *p, u16 sport, u16 dport, u16 udp_len,
		     const u8 saddr[4], const u8 daddr[4], u32 payload_sum);
void sdwan_wire_udp6(u8 *p, u16 sport, u16 dport, u16 udp_len,
		     const u8 saddr[16], const u8 daddr[16], u32 payload_sum);

#ifdef __cplusplus
}
#endif

#endif /* SDWAN_WIRE_H */
