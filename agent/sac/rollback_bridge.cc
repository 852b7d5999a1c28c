// The bridge layout as the kernel shows it in /sys/class/net, its text form
// in the snapshot, and the bridge requests that bring it back.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "sac/rollback_internal.h"

namespace {

std::vector<std::string> entries(const std::string &dir, bool *ok)
{
	std::vector<std::string> out;
	DIR *d = opendir(dir.c_str());
	if (!d) {
		if (ok)
			*ok = false;
		return out;
	}
	while (struct dirent *e = readdir(d)) {
		if (e->d_name[0] != '.')
			out.emplace_back(e->d_name);
	}
	closedir(d);
	std::sort(out.begin(), out.end());
	return out;
}

bool is_dir(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool has(const std::vector<std::string> &v, const std::string &s)
{
	return std::find(v.begin(), v.end(), s) != v.end();
}

const rb_bridge *find_bridge(const rb_layout &l, const std::string &name)
{
	for (const rb_bridge &b : l.bridges)
		if (b.name == name)
			return &b;
	return nullptr;
}

// The bridge that has ifname as a port, or null.
const rb_bridge *master_of(const rb_layout &l, const std::string &ifname)
{
	for (const rb_bridge &b : l.bridges)
		if (has(b.ports, ifname))
			return &b;
	return nullptr;
}

std::vector<std::string_view> split(std::string_view s, char sep)
{
	std::vector<std::string_view> out;
	while (!s.empty()) {
		size_t n = s.find(sep);
		std::string_view part = s.substr(0, n);
		if (!part.empty())
			out.push_back(part);
		if (n == std::string_view::npos)
			break;
		s.remove_prefix(n + 1);
	}
	return out;
}

}  // namespace

bool rb_layout_read(const char *sysnet, rb_layout *out)
{
	*out = {};
	bool ok = true;
	std::string base = sysnet;
	out->ifs = entries(base, &ok);
	if (!ok)
		return false;
	for (const std::string &n : out->ifs) {
		std::string dir = base + "/" + n;
		if (!is_dir(dir + "/bridge"))
			continue;
		out->bridges.push_back({n, entries(dir + "/brif", nullptr)});
	}
	return true;
}

std::string rb_layout_format(const rb_layout &l)
{
	std::string s;
	for (const std::string &n : l.ifs)
		s += "if " + n + "\n";
	for (const rb_bridge &b : l.bridges) {
		s += "br " + b.name;
		for (const std::string &p : b.ports)
			s += " " + p;
		s += "\n";
	}
	return s;
}

bool rb_layout_parse(std::string_view text, rb_layout *out)
{
	*out = {};
	for (std::string_view line : split(text, '\n')) {
		std::vector<std::string_view> w = split(line, ' ');
		if (w.size() == 2 && w[0] == "if") {
			out->ifs.emplace_back(w[1]);
		} else if (w.size() >= 2 && w[0] == "br") {
			rb_bridge b{std::string(w[1]), {}};
			for (size_t i = 2; i < w.size(); i++)
				b.ports.emplace_back(w[i]);
			std::sort(b.ports.begin(), b.ports.end());
			out->bridges.push_back(std::move(b));
		} else {
			return false;
		}
	}
	std::sort(out->ifs.begin(), out->ifs.end());
	std::sort(out->bridges.begin(), out->bridges.end(),
		  [](const rb_bridge &a, const rb_bridge &b) { return a.name < b.name; });
	return true;
}

std::vector<rb_step> rb_undo_plan(const rb_layout &snap, const rb_layout &now,
				  const std::vector<std::string> &touched)
{
	std::vector<rb_step> steps;
	auto named = [&](const std::string &n) { return has(touched, n); };

	// What the change added: bridges, and ports it put into a bridge.
	for (const rb_bridge &b : now.bridges) {
		const rb_bridge *was = find_bridge(snap, b.name);
		if (!was) {
			if (named(b.name))
				steps.push_back({"delbr", b.name, ""});
			continue;
		}
		for (const std::string &p : b.ports)
			if (named(p) && !has(was->ports, p))
				steps.push_back({"delif", b.name, p});
	}
	if (!steps.empty())
		return steps;

	// Bridges it removed.
	for (const rb_bridge &b : snap.bridges)
		if (named(b.name) && !find_bridge(now, b.name))
			steps.push_back({"addbr", b.name, ""});
	if (!steps.empty())
		return steps;

	// Ports it took out: every port of a bridge it named, and every
	// interface it named, back where it was.
	for (const rb_bridge &b : snap.bridges) {
		const rb_bridge *cur = find_bridge(now, b.name);
		if (!cur)
			continue;
		for (const std::string &p : b.ports) {
			if (has(cur->ports, p) || !(named(b.name) || named(p)))
				continue;
			// Still held by a bridge it did not name: that is not ours.
			if (master_of(now, p))
				continue;
			steps.push_back({"addif", b.name, p});
		}
	}
	return steps;
}
