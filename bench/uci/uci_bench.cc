// Time and heap calls of reading the largest real UCI package we hold, and
// of changing one option of it and committing it to a file.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "alloc_counter.h"
#include "uci.h"

namespace {

std::string largest_fixture()
{
	std::string dir = ORN_UCI_REAL_DIR, best;
	off_t best_size = -1;
	DIR *d = opendir(dir.c_str());
	if (!d)
		return best;
	while (dirent *e = readdir(d)) {
		std::string n = e->d_name;
		if (!n.ends_with(".wireless") && !n.ends_with(".network"))
			continue;
		struct stat st;
		std::string path = dir + "/" + n;
		if (stat(path.c_str(), &st) == 0 && st.st_size > best_size) {
			best_size = st.st_size;
			best = path;
		}
	}
	closedir(d);
	return best;
}

std::string slurp(const std::string &path)
{
	std::string out;
	FILE *f = std::fopen(path.c_str(), "rb");
	if (!f)
		return out;
	char buf[4096];
	size_t n;
	while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
		out.append(buf, n);
	std::fclose(f);
	return out;
}

void report_allocs(benchmark::State &state, const char *name, const alloc_counter &ac,
		   uint64_t before)
{
	if (ac.valid() && state.iterations() > 0)
		state.counters[name] =
			double(ac.allocations() - before) / double(state.iterations());
}

void parse_largest(benchmark::State &state, const std::string &path)
{
	std::string text = slurp(path);
	if (text.empty()) {
		state.SkipWithError("no UCI fixture found");
		return;
	}
	alloc_counter ac;
	uci::package p;
	uci::error err;
	uint64_t before = ac.allocations();
	for (auto _ : state) {
		if (uci::parse(text, p, err) != 0) {
			state.SkipWithError(err.message);
			break;
		}
		benchmark::DoNotOptimize(p.sections().data());
	}
	report_allocs(state, "allocs_per_parse", ac, before);
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void load_largest(benchmark::State &state, const std::string &path)
{
	alloc_counter ac;
	uci::package p;
	uci::error err;
	uint64_t before = ac.allocations();
	for (auto _ : state) {
		if (uci::load(path, p, err) != 0) {
			state.SkipWithError(err.message);
			break;
		}
		benchmark::DoNotOptimize(p.sections().data());
	}
	report_allocs(state, "allocs_per_load", ac, before);
}

// What ornmng does after a wireless change: load, set, commit. The file
// lives in /tmp; the fsync makes the figure depend on that file system.
void set_and_commit(benchmark::State &state, const std::string &path)
{
	char dir[] = "/tmp/orn-uci-bench-XXXXXX";
	if (!mkdtemp(dir)) {
		state.SkipWithError("no temporary folder");
		return;
	}
	std::string file = std::string(dir) + "/wireless";
	uci::package p;
	uci::error err;
	if (uci::load(path, p, err) != 0 || uci::commit(p, file, err) != 0) {
		state.SkipWithError(err.message);
		return;
	}
	alloc_counter ac;
	uint64_t before = ac.allocations();
	unsigned n = 0;
	for (auto _ : state) {
		char value[16];
		std::snprintf(value, sizeof value, "%u", n++ % 14 + 1);
		if (uci::load(file, p, err) != 0 || p.set("@[0]", "channel", value, err) != 0 ||
		    uci::commit(p, file, err) != 0) {
			state.SkipWithError(err.message);
			break;
		}
	}
	report_allocs(state, "allocs_per_commit", ac, before);
	unlink(file.c_str());
	rmdir(dir);
}

const bool registered = [] {
	std::string path = largest_fixture();
	benchmark::RegisterBenchmark("uci_parse_largest", parse_largest, path)
		->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("uci_load_largest", load_largest, path)
		->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("uci_set_commit_largest", set_and_commit, path)
		->Unit(benchmark::kMicrosecond);
	return true;
}();

} // namespace
