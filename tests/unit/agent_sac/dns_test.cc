// The cloud name query and the checks its answer must pass.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "sac/dns.h"
#include "runtime/bytes.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes query(const char *host, uint16_t id)
{
	bytes q(128);
	size_t n = sac_dns_build_query(host, id, q.data(), q.size());
	q.resize(n);
	return q;
}

void add16(bytes &b, uint16_t v)
{
	b.push_back(uint8_t(v >> 8));
	b.push_back(uint8_t(v));
}

void add_a(bytes &b, uint16_t type, uint16_t cls, bytes data, bool pointer = true)
{
	if (pointer) {
		b.push_back(0xc0);
		b.push_back(12);
	} else {
		b.insert(b.end(), {1, 'x', 0});
	}
	add16(b, type);
	add16(b, cls);
	b.insert(b.end(), {0, 0, 0, 60});
	add16(b, uint16_t(data.size()));
	b.insert(b.end(), data.begin(), data.end());
}

// A response to q: header flags, counts, the question echoed, answers.
bytes response(const bytes &q, uint16_t flags = 0x8180, uint16_t an = 1)
{
	bytes r(q);
	put_be16(r.data() + 2, flags);
	put_be16(r.data() + 6, an);
	return r;
}

uint32_t ip(const char *t) { return inet_addr(t); }

TEST(SacDnsQuery, WireForm)
{
	bytes q = query("cloud.orn.test", 0x1234);
	const uint8_t want[] = {0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0,
				5, 'c', 'l', 'o', 'u', 'd', 3, 'o', 'r', 'n', 4, 't', 'e', 's', 't', 0,
				0, 1, 0, 1};
	ASSERT_EQ(sizeof want, q.size());  // 12 + (14 + 2) + 4
	EXPECT_EQ(0, memcmp(want, q.data(), q.size()));
	// A final dot names the root: the same query.
	EXPECT_EQ(q, query("cloud.orn.test.", 0x1234));
	for (const char *bad : {"", "a..b", ".a", "a..", ".", "x", "x."}) {
		uint8_t b[128];
		size_t n = sac_dns_build_query(bad, 1, b, sizeof b);
		EXPECT_EQ(std::string(bad)[0] == 'x' ? 19u : 0u, n) << bad;
	}
	std::string label64(64, 'a');
	uint8_t b[128];
	EXPECT_EQ(0u, sac_dns_build_query(label64.c_str(), 1, b, sizeof b));
	std::string fits(110, 'a');
	for (size_t i = 50; i < fits.size(); i += 50)
		fits[i] = '.';
	EXPECT_EQ(128u, sac_dns_build_query(fits.c_str(), 1, b, sizeof b));
	fits += "a";
	EXPECT_EQ(0u, sac_dns_build_query(fits.c_str(), 1, b, sizeof b));
}

TEST(SacDnsAnswer, Checks)
{
	bytes q = query("cloud.orn.test", 0x0102);
	struct tcase {
		const char *name;
		bytes r;
		int want;
		const char *addr;
	};
	auto ok = [&]() {
		bytes r = response(q);
		add_a(r, 1, 1, {192, 168, 1, 2});
		return r;
	};
	std::vector<tcase> cases;
	cases.push_back({"sound", ok(), 1, "192.168.1.2"});
	{
		bytes r = ok();
		r[1] ^= 1;
		cases.push_back({"other id", r, -1, nullptr});
	}
	cases.push_back({"not a response (QR 0)", [&] { bytes r = ok(); r[2] = 0x01; return r; }(), -1, nullptr});
	cases.push_back({"rcode 3", [&] { bytes r = ok(); r[3] = 0x83; return r; }(), -1, nullptr});
	cases.push_back({"two questions", [&] { bytes r = ok(); r[5] = 2; return r; }(), -1, nullptr});
	cases.push_back({"other name", [&] { bytes r = ok(); r[13] = 'k'; return r; }(), -1, nullptr});
	cases.push_back({"name in other case", [&] { bytes r = ok(); r[13] = 'C'; return r; }(), 1, "192.168.1.2"});
	cases.push_back({"type AAAA asked", [&] { bytes r = ok(); r[29] = 28; return r; }(), -1, nullptr});
	cases.push_back({"header only", bytes(q.begin(), q.begin() + 12), -1, nullptr});
	{
		bytes r = response(q, 0x8180, 0);
		cases.push_back({"no answers", r, 0, nullptr});
	}
	{
		bytes r = response(q, 0x8180, 3);
		add_a(r, 5, 1, {3, 'x', 'y', 'z', 0});  // CNAME
		add_a(r, 1, 1, {127, 0, 0, 1});          // loopback passed over
		add_a(r, 1, 1, {10, 9, 8, 7}, false);    // name in label form
		cases.push_back({"cname, loopback, then A", r, 1, "10.9.8.7"});
	}
	for (const char *bad : {"0.0.0.0", "127.1.2.3", "224.0.0.1", "255.255.255.255"}) {
		bytes r = response(q);
		uint32_t a = ip(bad);
		uint8_t ab[4];
		memcpy(ab, &a, 4);
		add_a(r, 1, 1, {ab[0], ab[1], ab[2], ab[3]});
		cases.push_back({bad, r, 0, nullptr});
	}
	{
		bytes r = ok();
		r.resize(r.size() - 2);
		cases.push_back({"data cut", r, 0, nullptr});
	}
	{
		bytes r = response(q, 0x8180, 50);
		add_a(r, 1, 2, {1, 2, 3, 4});
		cases.push_back({"count beyond the data", r, 0, nullptr});
	}
	for (const tcase &c : cases) {
		uint32_t got = 0;
		EXPECT_EQ(c.want, sac_dns_parse_answer(c.r.data(), c.r.size(), q.data(), q.size(), &got))
			<< c.name;
		if (c.addr) {
			EXPECT_EQ(ip(c.addr), got) << c.name;
		}
	}
}

}  // namespace
