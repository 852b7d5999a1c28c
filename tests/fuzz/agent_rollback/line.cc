// A controller's task command line as the rollback reads it: a line taken
// for configuration names only usable interface names; the record it
// would be written into reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sac/rollback_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string_view line(reinterpret_cast<const char *>(data), size);
	std::vector<std::string> names;
	bool config = rb_line_changes_config(line, &names);
	if (!config && !names.empty())
		abort();
	rb_record rec;
	rec.deadline = 1;
	rec.names = names;
	rb_record back;
	if (!rb_record_parse(rb_record_format(rec), &back) || back.names != names)
		abort();
	return 0;
}
