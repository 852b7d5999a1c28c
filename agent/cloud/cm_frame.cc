// The cloud report's bytes: the clear head, the body, and the body's
// encipherment (key: MD5 of the magic and the sequence number, AES-128 on
// four independent blocks).
// MD5(): an EVP digest allocates a context on every call, and a report goes
// out every two minutes for the device's life.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstdio>
#include <cstring>

#include "cloud/cm.h"
#include "runtime/bytes.h"
#include "runtime/config.h"

namespace {

constexpr uint8_t CM_MAGIC[4] = {'A', 'P', 'C', '\0'};
constexpr size_t CM_KEY_SRC_LEN = 8;

// One cipher context for every report: set up for AES-128-ECB once, it takes
// each report's key without allocating.
EVP_CIPHER_CTX *cm_cipher;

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
	if (!cm_cipher) {
		cm_cipher = EVP_CIPHER_CTX_new();
		if (!cm_cipher || EVP_EncryptInit_ex(cm_cipher, EVP_aes_128_ecb(), nullptr, nullptr,
						     nullptr) != 1) {
			cm_crypto_release();
			return APD_ERR_RUN;
		}
	}
	uint8_t key[MD5_DIGEST_LENGTH];
	MD5(buf, CM_KEY_SRC_LEN, key);
	uint8_t *body = buf + CM_HEAD_LEN;
	uint8_t out[CM_BODY_LEN];
	int n = 0, tail = 0;
	int ok = EVP_EncryptInit_ex(cm_cipher, nullptr, nullptr, key, nullptr) == 1 &&
		 EVP_CIPHER_CTX_set_padding(cm_cipher, 0) == 1 &&
		 EVP_EncryptUpdate(cm_cipher, out, &n, body, int(CM_BODY_LEN)) == 1 &&
		 EVP_EncryptFinal_ex(cm_cipher, out + n, &tail) == 1 &&
		 size_t(n + tail) == CM_BODY_LEN;
	OPENSSL_cleanse(key, sizeof key);
	if (!ok)
		return APD_ERR_RUN;
	memcpy(body, out, CM_BODY_LEN);
	return APD_OK;
}

void cm_crypto_release()
{
	EVP_CIPHER_CTX_free(cm_cipher);
	cm_cipher = nullptr;
}
