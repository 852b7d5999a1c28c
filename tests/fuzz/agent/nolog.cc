// Linked into fuzz targets with -Wl,--wrap=vsyslog: the agent's log lines
// are formatted, as vsyslog would, and dropped, so fuzzing never writes to
// the host's system log.
#include <cstdarg>
#include <cstdio>

extern "C" void __wrap_vsyslog(int, const char *fmt, va_list ap)
{
	char line[1024];
	vsnprintf(line, sizeof line, fmt, ap);
}
