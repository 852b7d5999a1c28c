// The cloud report's bytes: the clear head, the body, and the body's
// encipherment (key: MD5 of the magic and the sequence number, AES-128 on
// four independent blocks).
#include <arpa/inet.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>

#include "cloud/cm.h"
#include "runtime/bytes.h"
#include "runtime/config.h"

namespace {

constexpr uint8_t CM_MAGIC[4] = {'A', 'P', 'C', '\0'};
constexpr size_t CM_KEY_SRC_LEN = 8;

// Text into a field of cap bytes, cut to at most max characters, terminated.
void put_text(uint8_t *p, size_t cap, size_t max, const char *s)
{
	size_t n = s ? strnlen(s, max < cap - 1 ? max : cap - 1) : 0;
	memcpy(p, s ? s : "", n);
	p[n] = '\0';
}

}  // namespace

void cm_build_report(uint8_t *buf, uint32_t seq, const cm_fields &f)
{
	memset(buf, 0, CM_REPORT_LEN);
	memcpy(buf, CM_MAGIC, 4);
	put_be32(buf + 4, seq);
	put_be16(buf + 8, CM_CODE);
	put_be16(buf + 10, uint16_t(CM_BODY_LEN));
	put_be16(buf + 12, uint16_t(f.count));
	memcpy(buf + 14, f.mac, 6);
	put_be16(buf + 20, f.ver);
	put_be16(buf + 22, f.sp);
	put_be32(buf + 24, f.date);
	put_be32(buf + 28, f.uptime);
	put_text(buf + 32, 12, CM_PRD_MAX, f.prd);
	put_text(buf + 44, 13, 12, f.sn);
	put_text(buf + 57, 19, 18, f.rn);
}

int cm_encrypt(uint8_t *buf)
{
	uint8_t key[EVP_MAX_MD_SIZE];
	unsigned klen = 0;
	if (EVP_Digest(buf, CM_KEY_SRC_LEN, key, &klen, EVP_md5(), nullptr) != 1 || klen != 16)
		return APD_ERR_RUN;
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	int ok = c && EVP_EncryptInit_ex(c, EVP_aes_128_ecb(), nullptr, key, nullptr) == 1 &&
		 EVP_CIPHER_CTX_set_padding(c, 0) == 1;
	uint8_t *body = buf + CM_HEAD_LEN;
	uint8_t out[CM_BODY_LEN];
	int n = 0, tail = 0;
	ok = ok && EVP_EncryptUpdate(c, out, &n, body, int(CM_BODY_LEN)) == 1 &&
	     EVP_EncryptFinal_ex(c, out + n, &tail) == 1 && size_t(n + tail) == CM_BODY_LEN;
	EVP_CIPHER_CTX_free(c);
	OPENSSL_cleanse(key, sizeof key);
	if (!ok)
		return APD_ERR_RUN;
	memcpy(body, out, CM_BODY_LEN);
	return APD_OK;
}
