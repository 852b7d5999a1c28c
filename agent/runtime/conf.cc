// The reader of /etc/ornapd.conf: one table names every key, how its value
// is read and where it goes; whatever the table does not take is logged.
#include "runtime/conf.h"

#include <arpa/inet.h>

#include <cstdarg>
#include <cstring>

#include "runtime/config.h"

namespace {

constexpr size_t CONF_LINE_MAX = 255;

// A value parser: true when the text is a value of its kind (stored then).
using conf_parse_fn = bool (*)(const char *text, apd_conf *out);

struct conf_key {
	const char *name;     // as written in the file
	const char *what;     // as named in the log
	const char *expects;  // what a good value is
	conf_parse_fn parse;
};

bool parse_addr(const char *text, uint32_t *out)
{
	in_addr a;
	if (inet_pton(AF_INET, text, &a) != 1 || a.s_addr == 0)
		return false;
	*out = a.s_addr;
	return true;
}

// Labels of 1 to 63 visible characters; a final dot names the root.
bool host_ok(const char *text)
{
	size_t n = strlen(text);
	if (n == 0 || n >= APD_CONF_HOST_LEN)
		return false;
	size_t label = 0;
	for (size_t i = 0; i < n; ++i) {
		unsigned char c = static_cast<unsigned char>(text[i]);
		if (c == '.') {
			if (label == 0)
				return false;
			label = 0;
		} else if (c > ' ' && c < 0x7f) {
			if (++label > 63)
				return false;
		} else {
			return false;
		}
	}
	return true;
}

bool parse_cloud_host(const char *text, apd_conf *out)
{
	if (!host_ok(text))
		return false;
	strcpy(out->cloud_host, text);
	return true;
}

bool parse_cloud_dns(const char *text, apd_conf *out) { return parse_addr(text, &out->cloud_dns); }

bool parse_report_ip(const char *text, apd_conf *out)
{
	return parse_addr(text, &out->cloud_report_ip);
}

constexpr conf_key keys[] = {
	{"CLOUD_HOST", "cloud host", "a host name", parse_cloud_host},
	{"CLOUD_DNS", "cloud dns", "an address", parse_cloud_dns},
	{"CLOUD_REPORT_IP", "cloud report ip", "an address", parse_report_ip},
};

void warn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void warn(const char *fmt, ...)
{
	char text[CONF_LINE_MAX + 96];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof text, fmt, ap);
	va_end(ap);
	APD_DEBUG("%s", text);
	apd_log(APD_LOG_WARNING, "%s", text);
}

void take_line(char *line, const char *name, unsigned no, apd_conf *out)
{
	if (line[0] == '#' || line[strspn(line, " \t")] == '\0')
		return;
	char *eq = strchr(line, '=');
	if (!eq) {
		warn("%s line %u is not KEY=value, ignored", name, no);
		return;
	}
	*eq = '\0';
	const char *value = eq + 1;
	for (const conf_key &k : keys) {
		if (strcmp(line, k.name) != 0)
			continue;
		// An empty value leaves the setting unset.
		if (value[0] && !k.parse(value, out))
			warn("%s %s is not %s, ignored", k.what, value, k.expects);
		return;
	}
	warn("%s line %u: unknown key %s, ignored", name, no, line);
}

apd_conf g_conf;
bool g_conf_loaded;

}  // namespace

void apd_conf_parse(FILE *f, const char *name, apd_conf *out)
{
	memset(out, 0, sizeof *out);
	if (!f)
		return;
	char line[CONF_LINE_MAX + 2];
	unsigned no = 0;
	while (fgets(line, sizeof line, f)) {
		++no;
		size_t n = strlen(line);
		bool whole = n && line[n - 1] == '\n';
		if (!whole && !feof(f)) {
			warn("%s line %u is longer than %zu characters, ignored", name, no,
			     CONF_LINE_MAX);
			int c;
			while ((c = fgetc(f)) != EOF && c != '\n')
				;
			continue;
		}
		if (whole)
			line[--n] = '\0';
		if (n && line[n - 1] == '\r')
			line[--n] = '\0';
		take_line(line, name, no, out);
	}
}

void apd_conf_load(const char *path, apd_conf *out)
{
	FILE *f = path ? fopen(path, "re") : nullptr;
	apd_conf_parse(f, path, out);
	if (f)
		fclose(f);
}

const apd_conf *apd_conf_get()
{
	if (!g_conf_loaded) {
		apd_conf_load(APD_CONF_FILE, &g_conf);
		g_conf_loaded = true;
	}
	return &g_conf;
}
