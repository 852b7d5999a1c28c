// Byte-order helpers for every wire format of the agent, and the field
// descriptions that fixed record layouts are written with. Big-endian unless
// a name says otherwise; the caller has checked that the bytes are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

inline void put_be16(uint8_t *p, uint16_t v)
{
	p[0] = uint8_t(v >> 8);
	p[1] = uint8_t(v);
}
inline void put_le16(uint8_t *p, uint16_t v)
{
	p[0] = uint8_t(v);
	p[1] = uint8_t(v >> 8);
}
inline void put_be32(uint8_t *p, uint32_t v)
{
	put_be16(p, uint16_t(v >> 16));
	put_be16(p + 2, uint16_t(v));
}
// A value kept in network order (IPv4 address), copied byte for byte.
inline void put_stored32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }
// An IPv4 address kept in network order, written last octet first (the
// dotted form read backwards), as some controller fields carry it.
inline void put_addr_reversed(uint8_t *p, uint32_t stored)
{
	uint8_t b[4];
	memcpy(b, &stored, 4);
	p[0] = b[3];
	p[1] = b[2];
	p[2] = b[1];
	p[3] = b[0];
}

inline uint16_t get_be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint16_t get_le16(const uint8_t *p) { return uint16_t(p[1] << 8 | p[0]); }
inline uint32_t get_be32(const uint8_t *p)
{
	return uint32_t(get_be16(p)) << 16 | get_be16(p + 2);
}
inline uint32_t get_stored32(const uint8_t *p)
{
	uint32_t v;
	memcpy(&v, p, 4);
	return v;
}
// The reverse of put_addr_reversed: the address in network order.
inline uint32_t get_addr_reversed(const uint8_t *p)
{
	uint8_t b[4] = {p[3], p[2], p[1], p[0]};
	return get_stored32(b);
}

// One field of a fixed record: its offset and its size in bytes.
struct wire_field {
	uint32_t off;
	uint32_t len;
	constexpr uint32_t end() const { return off + len; }
};

// True when the fields, in order, cover the record's `size` bytes with no
// gap and no overlap: a layout written from a byte table checks itself
// with static_assert(wire_fields_tile({...}, size)).
constexpr bool wire_fields_tile(std::initializer_list<wire_field> fields, uint32_t size)
{
	uint32_t at = 0;
	for (const wire_field &f : fields) {
		if (f.off != at || f.len == 0)
			return false;
		at = f.end();
	}
	return at == size;
}

// A big-endian number of 1, 2 or 4 bytes in field F of the record at rec;
// the field's own size picks the width, so a value never spills into the
// next field.
template <wire_field F>
inline void wire_put(uint8_t *rec, uint32_t v)
{
	static_assert(F.len == 1 || F.len == 2 || F.len == 4, "not a number field");
	if constexpr (F.len == 1)
		rec[F.off] = uint8_t(v);
	else if constexpr (F.len == 2)
		put_be16(rec + F.off, uint16_t(v));
	else
		put_be32(rec + F.off, v);
}

template <wire_field F>
inline uint32_t wire_get(const uint8_t *rec)
{
	static_assert(F.len == 1 || F.len == 2 || F.len == 4, "not a number field");
	if constexpr (F.len == 1)
		return rec[F.off];
	else if constexpr (F.len == 2)
		return get_be16(rec + F.off);
	else
		return get_be32(rec + F.off);
}
