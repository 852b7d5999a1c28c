// The deployment's settings of ornapd in /etc/ornapd.conf: KEY=value lines
// and '#' comments, read by one table of keys. A bad value, an unknown key
// or a line that is not KEY=value is logged and ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr const char *APD_CONF_FILE = "/etc/ornapd.conf";
// The cloud host name's name query must fit 128 bytes: 12 + (n + 2) + 4.
constexpr size_t APD_CONF_HOST_LEN = 111;

struct apd_conf {
	char cloud_host[APD_CONF_HOST_LEN];  // CLOUD_HOST, empty: none
	uint32_t cloud_dns;                   // CLOUD_DNS, network order, 0: none
	uint32_t cloud_report_ip;             // CLOUD_REPORT_IP, network order, 0: none
};

// Clears *out and reads the lines of f; `name` names the file in the log.
void apd_conf_parse(FILE *f, const char *name, apd_conf *out);
// The same from a file; a missing file leaves everything unset, silently.
void apd_conf_load(const char *path, apd_conf *out);
// The process's settings, read from APD_CONF_FILE on the first call (the
// main thread, while the modules start).
const apd_conf *apd_conf_get();
