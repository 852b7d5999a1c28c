// The cloud report's bytes and its encipherment.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cloud/cm.h"

namespace {

cm_fields sample()
{
	cm_fields f = {};
	f.count = 70000;
	const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
	memcpy(f.mac, mac, 6);
	f.ver = 0x0201;
	f.sp = 0x0503;
	f.date = 20230709;
	f.uptime = 0x01020304;
	f.prd = "KIV-ABCDEFGHIJK";  // 15 characters
	f.sn = "SN1234567890";
	f.rn = "RN12345678901234567";  // 19: one too many for the field
	return f;
}

std::vector<uint8_t> decipher(const uint8_t *report)
{
	uint8_t key[16];
	unsigned klen = 0;
	EXPECT_EQ(EVP_Digest(report, 8, key, &klen, EVP_md5(), nullptr), 1);
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	EVP_DecryptInit_ex(c, EVP_aes_128_ecb(), nullptr, key, nullptr);
	EVP_CIPHER_CTX_set_padding(c, 0);
	std::vector<uint8_t> body(CM_BODY_LEN);
	int n = 0, tail = 0;
	EVP_DecryptUpdate(c, body.data(), &n, report + CM_HEAD_LEN, int(CM_BODY_LEN));
	EVP_DecryptFinal_ex(c, body.data() + n, &tail);
	EVP_CIPHER_CTX_free(c);
	EXPECT_EQ(size_t(n + tail), CM_BODY_LEN);
	return body;
}

TEST(CloudReport, ClearLayout)
{
	uint8_t r[CM_REPORT_LEN];
	memset(r, 0xEE, sizeof r);
	cm_build_report(r, 7, sample());
	const uint8_t head[] = {'A', 'P', 'C', 0, 0, 0, 0, 7, 0x03, 0xE8, 0, 64};
	EXPECT_EQ(memcmp(r, head, sizeof head), 0);
	// 70000 cut to 16 bits is 4464 (0x1170)
	EXPECT_EQ(r[12], 0x11);
	EXPECT_EQ(r[13], 0x70);
	const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
	EXPECT_EQ(memcmp(r + 14, mac, 6), 0);
	const uint8_t nums[] = {0x02, 0x01, 0x05, 0x03, 0x01, 0x34, 0xB2, 0x35, 1, 2, 3, 4};
	EXPECT_EQ(memcmp(r + 20, nums, sizeof nums), 0);
	EXPECT_STREQ(reinterpret_cast<char *>(r + 32), "KIV-ABCDEFG");
	EXPECT_EQ(r[43], 0);
	EXPECT_STREQ(reinterpret_cast<char *>(r + 44), "SN1234567890");
	EXPECT_EQ(std::string(reinterpret_cast<char *>(r + 57)), "RN1234567890123456");
	EXPECT_EQ(r[75], 0);
}

TEST(CloudReport, MissingTextsAreEmpty)
{
	uint8_t r[CM_REPORT_LEN];
	memset(r, 0xEE, sizeof r);
	cm_build_report(r, 1, cm_fields{});
	for (size_t k = 12; k < CM_REPORT_LEN; ++k)
		EXPECT_EQ(r[k], 0) << k;
}

TEST(CloudReport, BodyDeciphersWithTheDigestOfTheHead)
{
	uint8_t r[CM_REPORT_LEN];
	cm_build_report(r, 1, sample());
	uint8_t clear[CM_REPORT_LEN];
	memcpy(clear, r, sizeof r);
	ASSERT_EQ(cm_encrypt(r), 0);
	EXPECT_EQ(memcmp(r, clear, CM_HEAD_LEN), 0);
	EXPECT_NE(memcmp(r + CM_HEAD_LEN, clear + CM_HEAD_LEN, CM_BODY_LEN), 0);
	std::vector<uint8_t> body = decipher(r);
	EXPECT_EQ(memcmp(body.data(), clear + CM_HEAD_LEN, CM_BODY_LEN), 0);
}

TEST(CloudReport, SameBodyUnderAnotherSequenceNumberDiffers)
{
	uint8_t a[CM_REPORT_LEN], b[CM_REPORT_LEN];
	cm_build_report(a, 1, sample());
	cm_build_report(b, 2, sample());
	ASSERT_EQ(cm_encrypt(a), 0);
	ASSERT_EQ(cm_encrypt(b), 0);
	// every one of the four blocks changes with the key
	for (size_t blk = 0; blk < 4; ++blk)
		EXPECT_NE(memcmp(a + CM_HEAD_LEN + 16 * blk, b + CM_HEAD_LEN + 16 * blk, 16), 0)
			<< blk;
}

}  // namespace
