// /etc/ornapd.conf over arbitrary bytes: the reader keeps every setting
// inside its field, and a cloud host it takes is one the name query can
// carry.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/conf.h"
#include "sac/dns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
	if (!f)
		return 0;
	apd_conf c;
	apd_conf_parse(f, "/etc/ornapd.conf", &c);
	fclose(f);
	if (!memchr(c.cloud_host, 0, sizeof c.cloud_host))
		abort();
	uint8_t q[128];
	if (c.cloud_host[0] && sac_dns_build_query(c.cloud_host, 1, q, sizeof q) == 0)
		abort();
	return 0;
}
