// The tunnel's wire formats as the server sees them: AUTH requests, the
// password block, keepalives, the scramble, the DNS query and the answers the
// module takes or refuses, AUTH accept options and the outer headers.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include "wire.h"
}

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint16_t kTag = 0x5357;

Bytes Md5(const Bytes& in) {
  Bytes out(16);
  unsigned int n = 16;
  EVP_Digest(in.data(), in.size(), out.data(), &n, EVP_md5(), nullptr);
  return out;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes AesDecrypt(const Bytes& key, const uint8_t* block) {
  Bytes out(16);
  int n = 0;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(c, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(c, 0);
  EVP_DecryptUpdate(c, out.data(), &n, block, 16);
  EVP_CIPHER_CTX_free(c);
  return out;
}

// RFC 1071 over the bytes; 0xFFFF when a header with its checksum is sound.
uint16_t OnesSum(const Bytes& b) {
  uint32_t s = 0;
  for (size_t i = 0; i < b.size(); i += 2)
    s += (b[i] << 8) | (i + 1 < b.size() ? b[i + 1] : 0);
  while (s >> 16) s = (s & 0xffff) + (s >> 16);
  return s;
}

Bytes AuthRequest(const std::string& user, const std::string& pass, uint8_t encrypt,
                  uint16_t mtu = 1436) {
  uint8_t field[32] = {};
  memcpy(field, pass.data(), std::min<size_t>(pass.size(), 31));
  Bytes p(user.size() + 54, 0xEE);
  size_t n = sdwan_wire_auth_request(p.data(), kTag, encrypt, mtu, user.data(),
                                     user.size(), field);
  p.resize(n);
  return p;
}

TEST(AuthRequest, SizesAndLayoutAsTheServerReadsThem) {
  struct Case {
    uint8_t encrypt;
    size_t len;
  } cases[] = {{0, 51}, {1, 54}, {3, 54}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encrypt);
    Bytes p = AuthRequest("bob", "pw", c.encrypt);
    ASSERT_EQ(p.size(), c.len);
    EXPECT_EQ(p[0], 0x13);
    EXPECT_EQ(p[1], c.encrypt);
    EXPECT_EQ(Bytes(p.begin() + 2, p.begin() + 8), Bytes(6, 0));
    // Digest: MD5 of the 8 header bytes and the tag, big-endian.
    EXPECT_EQ(Bytes(p.begin() + 8, p.begin() + 24),
              Md5(Cat(Bytes(p.begin(), p.begin() + 8), {0x53, 0x57})));
    EXPECT_EQ(Bytes(p.begin() + 24, p.begin() + 28), (Bytes{3, 4, 0x05, 0x9c}));
    EXPECT_EQ(Bytes(p.begin() + 28, p.begin() + 33), (Bytes{1, 5, 'b', 'o', 'b'}));
    EXPECT_EQ(p[33], 2);
    EXPECT_EQ(p[34], 18);
    if (c.encrypt) {
      EXPECT_EQ(Bytes(p.begin() + 51, p.end()), (Bytes{8, 3, c.encrypt}));
    }
    EXPECT_TRUE(sdwan_wire_genuine(p.data(), p.size(), kTag));
  }
}

TEST(AuthRequest, PasswordBlockDecipheredWithMd5OfTagAndUser) {
  struct Case {
    std::string pass, clear;
  } cases[] = {
      {"pw", std::string("pw") + std::string(14, '\0')},
      {"0123456789abcdef", "0123456789abcdef"},
      {"0123456789abcdefXYZ", "0123456789abcdef"},  // cut to 16 bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pass);
    Bytes p = AuthRequest("alice", c.pass, 0);
    Bytes key = Md5(Cat({0x53, 0x57}, Str("alice")));
    EXPECT_EQ(AesDecrypt(key, p.data() + 24 + 4 + 7 + 2), Str(c.clear));
  }
}

TEST(Digest, GenuineOnlyWhenDigestMatchesHeaderAndTag) {
  uint8_t p[24];
  const uint8_t session[2] = {0xab, 0xcd}, token[4] = {1, 2, 3, 4};
  sdwan_wire_ctrl_header(p, 0x12, 0, session, token, kTag);
  EXPECT_TRUE(sdwan_wire_genuine(p, 24, kTag));
  EXPECT_FALSE(sdwan_wire_genuine(p, 23, kTag));
  EXPECT_FALSE(sdwan_wire_genuine(p, 24, 0x1234));
  p[5] ^= 1;
  EXPECT_FALSE(sdwan_wire_genuine(p, 24, kTag));
}

TEST(Keepalive, FortyEightBytesWithHostOrderProbe) {
  uint8_t p[48];
  const uint8_t session[2] = {0, 7}, token[4] = {9, 8, 7, 6};
  sdwan_wire_keepalive(p, kTag, session, token, 0x0102030405060708ull, 11, 22, 33);
  EXPECT_EQ(p[0], 0x15);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(memcmp(p + 2, session, 2), 0);
  EXPECT_EQ(memcmp(p + 4, token, 4), 0);
  EXPECT_TRUE(sdwan_wire_genuine(p, 48, kTag));
  uint64_t ts;
  uint32_t cur, mn, mx, zero;
  memcpy(&ts, p + 24, 8);
  memcpy(&cur, p + 32, 4);
  memcpy(&mn, p + 36, 4);
  memcpy(&mx, p + 40, 4);
  memcpy(&zero, p + 44, 4);
  EXPECT_EQ(ts, 0x0102030405060708ull);
  EXPECT_EQ(cur, 11u);
  EXPECT_EQ(mn, 22u);
  EXPECT_EQ(mx, 33u);
  EXPECT_EQ(zero, 0u);
  uint64_t back = 0;
  EXPECT_TRUE(sdwan_wire_keepalive_stamp(p, 32, &back));
  EXPECT_EQ(back, ts);
  EXPECT_FALSE(sdwan_wire_keepalive_stamp(p, 31, &back));
}

TEST(Scramble, KeyIsMd5OfUserAndPasswordAndUndoesItself) {
  uint8_t key[8];
  sdwan_wire_xor_key("alice", 5, "Secr3t", 6, key);
  Bytes md5 = Md5(Str("aliceSecr3t"));
  EXPECT_EQ(Bytes(key, key + 8), Bytes(md5.begin(), md5.begin() + 8));
  Bytes inner(100);
  for (size_t i = 0; i < inner.size(); i++) inner[i] = uint8_t(i * 7);
  Bytes s = inner;
  sdwan_wire_scramble(s.data(), s.size(), key, 0);
  for (size_t i = 0; i < inner.size(); i++) ASSERT_EQ(s[i], inner[i] ^ key[i % 8]) << i;
  // In two pieces, the second continuing the key where the first ended.
  sdwan_wire_scramble(s.data(), 13, key, 0);
  sdwan_wire_scramble(s.data() + 13, s.size() - 13, key, 13);
  EXPECT_EQ(s, inner);
}

TEST(Scramble, EveryLengthPhaseAndAlignment) {
  // The word-wise loop against the definition: byte i takes key[(i + phase) % 8].
  const uint8_t key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  Bytes buf(64 + 8);
  for (size_t off = 0; off < 8; off++)
    for (size_t len = 0; len <= 64; len++)
      for (size_t phase = 0; phase < 8; phase++) {
        for (size_t i = 0; i < buf.size(); i++) buf[i] = uint8_t(i * 31 + 5);
        Bytes orig = buf;
        sdwan_wire_scramble(buf.data() + off, len, key, phase);
        for (size_t i = 0; i < buf.size(); i++) {
          bool in = i >= off && i < off + len;
          uint8_t want = in ? uint8_t(orig[i] ^ key[(i - off + phase) % 8]) : orig[i];
          ASSERT_EQ(buf[i], want) << "off " << off << " len " << len << " phase " << phase
                                  << " byte " << i;
        }
      }
}

TEST(DnsQuery, ShortDomainInLabelForm) {
  uint8_t p[256];
  ASSERT_EQ(sdwan_wire_dns_query(p, sizeof(p), 0xbeef, "a.bc", SDWAN_QTYPE_A), 22u);
  EXPECT_EQ(Bytes(p, p + 22), (Bytes{0xbe, 0xef, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 1, 'a',
                                     2, 'b', 'c', 0, 0, 1, 0, 1}));
  ASSERT_EQ(sdwan_wire_dns_query(p, sizeof(p), 1, "sdwan.example.net", SDWAN_QTYPE_AAAA),
            18u + 17);
  EXPECT_EQ(Bytes(p + 12, p + 31), (Bytes{5, 's', 'd', 'w', 'a', 'n', 7, 'e', 'x', 'a', 'm',
                                          'p', 'l', 'e', 3, 'n', 'e', 't', 0}));
  EXPECT_EQ(p[31], 0);
  EXPECT_EQ(p[32], 28);
  EXPECT_EQ(sdwan_wire_dns_query(p, 21, 1, "a.bc", SDWAN_QTYPE_A), 0u);
}

// A reply to the query (id, "srv.example", qtype) with the given answers.
struct Rr {
  uint16_t type, cls;
  Bytes rdata;
};

Bytes Reply(uint16_t id, const std::string& qname, uint16_t qtype, const std::vector<Rr>& an,
            size_t cut = 0) {
  Bytes p(512);
  size_t n = sdwan_wire_dns_query(p.data(), p.size(), id, qname.c_str(), qtype);
  p.resize(n);
  p[2] = 0x81;
  p[3] = 0x80;
  p[7] = uint8_t(an.size());
  for (const auto& r : an) {
    Bytes rr = {0xc0, 0x0c, uint8_t(r.type >> 8), uint8_t(r.type), uint8_t(r.cls >> 8),
                uint8_t(r.cls), 0, 0, 0, 60, uint8_t(r.rdata.size() >> 8),
                uint8_t(r.rdata.size())};
    p = Cat(Cat(p, rr), r.rdata);
  }
  p.resize(p.size() - cut);
  return p;
}

// The reply with its flags word (QR, opcode, RCODE ...) replaced.
Bytes WithFlags(Bytes r, uint16_t flags) {
  r[2] = uint8_t(flags >> 8);
  r[3] = uint8_t(flags);
  return r;
}

// The netif's last query IDs, the newest first; 77 among them.
constexpr uint16_t kIds[] = {80, 79, 77, 78};

TEST(DnsAnswer, WhatTheModuleTakes) {
  const Bytes a = {192, 0, 2, 7};
  const Bytes cname = {3, 'w', 'w', 'w', 0xc0, 0x0c};
  Bytes v6(16, 0);
  v6[0] = 0x20;
  v6[1] = 0x01;
  v6[15] = 9;
  Bytes v6any(16, 0), v6loop(16, 0), v6mcast(16, 0);
  v6loop[15] = 1;
  v6mcast[0] = 0xff;
  v6mcast[1] = 0x02;
  v6mcast[15] = 1;
  struct Case {
    const char* name;
    Bytes reply;
    uint16_t qtype;
    int want;
    Bytes addr;
  } cases[] = {
      {"plain A", Reply(77, "srv.example", 1, {{1, 1, a}}), 1, 1, a},
      {"CNAME then A", Reply(77, "srv.example", 1, {{5, 1, cname}, {1, 1, a}}), 1, 1, a},
      {"CNAME only", Reply(77, "srv.example", 1, {{5, 1, cname}}), 1, 0, {}},
      {"no answers", Reply(77, "srv.example", 1, {}), 1, 0, {}},
      {"A of another class", Reply(77, "srv.example", 1, {{1, 3, a}}), 1, 0, {}},
      {"A with 5 bytes", Reply(77, "srv.example", 1, {{1, 1, Cat(a, {0})}}), 1, 0, {}},
      {"name in other case", Reply(77, "SRV.Example", 1, {{1, 1, a}}), 1, 1, a},
      {"newest query's id", Reply(80, "srv.example", 1, {{1, 1, a}}), 1, 1, a},
      {"id of no recent query", Reply(76, "srv.example", 1, {{1, 1, a}}), 1, -1, {}},
      {"another name", Reply(77, "srv.exampla", 1, {{1, 1, a}}), 1, -1, {}},
      {"longer name", Reply(77, "srv.example.net", 1, {{1, 1, a}}), 1, -1, {}},
      {"another question type", Reply(77, "srv.example", 28, {{1, 1, a}}), 1, -1, {}},
      // A query (QR 0) that carries a record is no answer.
      {"QR 0", WithFlags(Reply(77, "srv.example", 1, {{1, 1, a}}), 0x0100), 1, -1, {}},
      // An error answer's records are not the name's addresses.
      {"NXDOMAIN with an A", WithFlags(Reply(77, "srv.example", 1, {{1, 1, a}}), 0x8183), 1,
       0, {}},
      {"SERVFAIL with an A", WithFlags(Reply(77, "srv.example", 1, {{1, 1, a}}), 0x8182), 1,
       0, {}},
      {"authoritative answer", WithFlags(Reply(77, "srv.example", 1, {{1, 1, a}}), 0x8580), 1,
       1, a},
      {"A 0.0.0.0", Reply(77, "srv.example", 1, {{1, 1, {0, 0, 0, 0}}}), 1, 0, {}},
      {"A 127.0.0.1", Reply(77, "srv.example", 1, {{1, 1, {127, 0, 0, 1}}}), 1, 0, {}},
      {"A 127.255.0.9", Reply(77, "srv.example", 1, {{1, 1, {127, 255, 0, 9}}}), 1, 0, {}},
      {"A 224.0.0.1", Reply(77, "srv.example", 1, {{1, 1, {224, 0, 0, 1}}}), 1, 0, {}},
      {"A 240.0.0.1", Reply(77, "srv.example", 1, {{1, 1, {240, 0, 0, 1}}}), 1, 0, {}},
      {"A 255.255.255.255", Reply(77, "srv.example", 1, {{1, 1, {255, 255, 255, 255}}}), 1, 0,
       {}},
      {"A 223.255.255.254", Reply(77, "srv.example", 1, {{1, 1, {223, 255, 255, 254}}}), 1, 1,
       {223, 255, 255, 254}},
      // The first A record decides: an unusable one is not passed over.
      {"loopback then usable A",
       Reply(77, "srv.example", 1, {{1, 1, {127, 0, 0, 1}}, {1, 1, a}}), 1, 0, {}},
      {"AAAA", Reply(77, "srv.example", 28, {{5, 1, cname}, {28, 1, v6}}), 28, 1, v6},
      {"AAAA ::", Reply(77, "srv.example", 28, {{28, 1, v6any}}), 28, 0, {}},
      {"AAAA ::1", Reply(77, "srv.example", 28, {{28, 1, v6loop}}), 28, 0, {}},
      {"AAAA ff02::1", Reply(77, "srv.example", 28, {{28, 1, v6mcast}}), 28, 0, {}},
      // The AAAA record's data crosses the end: not taken, not read.
      {"AAAA cut", Reply(77, "srv.example", 28, {{28, 1, v6}}, 4), 28, 0, {}},
      // A record after the last one the length allows.
      {"A cut", Reply(77, "srv.example", 1, {{5, 1, cname}, {1, 1, a}}, 1), 1, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly the reply's bytes on the heap, so a read past them is caught.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[c.reply.size()]);
    memcpy(buf.get(), c.reply.data(), c.reply.size());
    uint8_t addr[16] = {};
    EXPECT_EQ(sdwan_wire_dns_answer(buf.get(), c.reply.size(), kIds, 4, "srv.example",
                                    c.qtype, addr),
              c.want);
    if (c.want == 1) {
      EXPECT_EQ(Bytes(addr, addr + c.addr.size()), c.addr);
    }
  }
}

TEST(DnsAnswer, OnlyTheQueriesInUseCount) {
  // Slots the netif has not filled yet hold no query: an answer with the ID
  // 0 of an empty slot is not taken.
  const uint16_t ids[4] = {77, 0, 0, 0};
  Bytes r0 = Reply(0, "srv.example", 1, {{1, 1, {192, 0, 2, 7}}});
  Bytes r77 = Reply(77, "srv.example", 1, {{1, 1, {192, 0, 2, 7}}});
  uint8_t addr[4];
  EXPECT_EQ(sdwan_wire_dns_answer(r0.data(), r0.size(), ids, 1, "srv.example", 1, addr), -1);
  EXPECT_EQ(sdwan_wire_dns_answer(r77.data(), r77.size(), ids, 1, "srv.example", 1, addr), 1);
  EXPECT_EQ(sdwan_wire_dns_answer(r77.data(), r77.size(), ids, 0, "srv.example", 1, addr), -1);
}

TEST(DnsAnswer, EveryTruncationIsSafe) {
  Bytes r = Reply(5, "srv.example", 1, {{5, 1, {1, 'x', 0}}, {1, 1, {10, 0, 0, 1}}});
  const uint16_t id = 5;
  for (size_t n = 0; n <= r.size(); n++) {
    std::unique_ptr<uint8_t[]> buf(new uint8_t[n ? n : 1]);
    memcpy(buf.get(), r.data(), n);
    uint8_t addr[4];
    int got = sdwan_wire_dns_answer(buf.get(), n, &id, 1, "srv.example", 1, addr);
    EXPECT_EQ(got == 1, n == r.size()) << n;
  }
}

struct OptCase {
  const char* name;
  Bytes opts;
  int result;
  uint32_t seen;
};

TEST(AcceptOptions, LengthsAndValues) {
  const OptCase cases[] = {
      {"4, 3, 8", {4, 6, 10, 200, 0, 2, 3, 4, 0x05, 0x78, 8, 3, 1}, 0,
       1u << 4 | 1u << 3 | 1u << 8},
      {"all six", {3, 4, 5, 0x78, 4, 6, 10, 0, 0, 2, 5, 10, 8, 8, 8, 8, 0, 0, 0, 0, 6, 6, 10, 0,
                   0, 1, 8, 3, 0, 9, 3, 7},
       0, 1u << 3 | 1u << 4 | 1u << 5 | 1u << 6 | 1u << 8 | 1u << 9},
      {"none", {}, 0, 0},
      {"unknown type skipped", {7, 2, 42, 5, 1, 2, 3, 8, 3, 1}, 0, 1u << 8},
      {"option 4 of length 5", {4, 5, 10, 0, 0, 2}, -1, 0},
      {"option 3 of length 3 after 8", {8, 3, 1, 3, 3, 5}, -1, 1u << 8},
      {"unknown type of length 1", {7, 1, 3, 4, 5, 0x78}, -1, 0},
      {"header crosses the end", {8, 3, 1, 9}, -1, 1u << 8},
      {"value crosses the end", {4, 6, 10, 0, 0}, -1, 0},
      {"unknown value crosses the end", {7, 9, 1, 2}, -1, 0},
      {"address 0", {4, 6, 0, 0, 0, 0}, -1, 0},
      {"address loopback", {3, 4, 5, 0x78, 4, 6, 127, 0, 0, 1}, -1, 1u << 3},
      {"address multicast", {4, 6, 224, 0, 0, 1}, -1, 0},
      {"address broadcast", {4, 6, 255, 255, 255, 255}, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<uint8_t[]> buf(new uint8_t[c.opts.size() + 1]);
    if (!c.opts.empty()) memcpy(buf.get(), c.opts.data(), c.opts.size());
    sdwan_accept_opts o = {};
    EXPECT_EQ(sdwan_wire_accept_opts(buf.get(), c.opts.size(), &o), c.result);
    EXPECT_EQ(o.seen, c.seen);
  }
  sdwan_accept_opts o = {};
  const OptCase& all = cases[1];
  ASSERT_EQ(sdwan_wire_accept_opts(all.opts.data(), all.opts.size(), &o), 0);
  EXPECT_EQ(o.mtu, 1400);
  EXPECT_EQ(Bytes(o.ip, o.ip + 4), (Bytes{10, 0, 0, 2}));
  EXPECT_EQ(Bytes(o.dns0, o.dns0 + 4), (Bytes{8, 8, 8, 8}));
  EXPECT_EQ(Bytes(o.dns1, o.dns1 + 4), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Bytes(o.gateway, o.gateway + 4), (Bytes{10, 0, 0, 1}));
  EXPECT_EQ(o.encrypt, 0);
  EXPECT_EQ(o.flag9, 7);
}

TEST(OuterHeaders, Ipv4AndUdpChecksumsVerify) {
  const uint8_t src[4] = {10, 1, 0, 2}, dst[4] = {10, 1, 0, 1};
  for (size_t plen : {0, 1, 51, 54, 108}) {
    SCOPED_TRACE(plen);
    Bytes pkt(20 + 8 + plen);
    for (size_t i = 0; i < plen; i++) pkt[28 + i] = uint8_t(0xa5 ^ i);
    sdwan_wire_ip4(pkt.data(), uint16_t(pkt.size()), 0x1234, src, dst);
    sdwan_wire_udp4(pkt.data() + 20, 60001, 8700, uint16_t(8 + plen), src, dst,
                    sdwan_wire_sum(pkt.data() + 28, plen, 0));
    EXPECT_EQ(pkt[0], 0x45);
    EXPECT_EQ((pkt[6] << 8) | pkt[7], 0x4000);
    EXPECT_EQ(pkt[8], 64);
    EXPECT_EQ(pkt[9], 17);
    EXPECT_EQ((pkt[4] << 8) | pkt[5], 0x1234);
    EXPECT_EQ(OnesSum(Bytes(pkt.begin(), pkt.begin() + 20)), 0xffff);
    Bytes pseudo = {10, 1, 0, 2, 10, 1, 0, 1, 0, 17, uint8_t((8 + plen) >> 8),
                    uint8_t(8 + plen)};
    EXPECT_EQ(OnesSum(Cat(pseudo, Bytes(pkt.begin() + 20, pkt.end()))), 0xffff);
    EXPECT_EQ((pkt[20] << 8) | pkt[21], 60001);
    EXPECT_EQ((pkt[22] << 8) | pkt[23], 8700);
  }
}

TEST(OuterHeaders, Ipv6PseudoHeaderAndEthernet) {
  uint8_t s[16] = {0x20, 0x01, 0x0d, 0xb8}, d[16] = {0x20, 0x01, 0x0d, 0xb8};
  s[15] = 2;
  d[15] = 1;
  Bytes pkt(14 + 40 + 8 + 24, 0x5a);
  const uint8_t mac_d[6] = {2, 0, 0, 0, 0, 1}, mac_s[6] = {2, 0, 0, 0, 0, 2};
  sdwan_wire_eth(pkt.data(), mac_d, mac_s, 0x86dd);
  sdwan_wire_ip6(pkt.data() + 14, 32, s, d);
  sdwan_wire_udp6(pkt.data() + 54, 60101, 53, 32, s, d, sdwan_wire_sum(pkt.data() + 62, 24, 0));
  EXPECT_EQ(Bytes(pkt.begin(), pkt.begin() + 14),
            (Bytes{2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2, 0x86, 0xdd}));
  EXPECT_EQ(pkt[14], 0x60);
  EXPECT_EQ((pkt[18] << 8) | pkt[19], 32);
  EXPECT_EQ(pkt[20], 17);
  EXPECT_EQ(pkt[21], 64);
  Bytes pseudo = Cat(Cat(Bytes(s, s + 16), Bytes(d, d + 16)), {0, 0, 0, 32, 0, 0, 0, 17});
  EXPECT_EQ(OnesSum(Cat(pseudo, Bytes(pkt.begin() + 54, pkt.end()))), 0xffff);
}

TEST(OuterHeaders, UdpChecksumZeroGoesOutAsAllOnes) {
  EXPECT_EQ(sdwan_wire_udp_check(0xffff), 0xffff);
  EXPECT_EQ(sdwan_wire_udp_check(0x1fffe), 0xffff);
  EXPECT_EQ(sdwan_wire_udp_check(0x0001), 0xfffe);
}

}  // namespace
