// Pieces of the configuration rollback: which command lines count, the
// snapshot on disk, and the bridge layout the undo brings back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// -- command lines (rollback_line.cc) ----------------------------------------

// True when the line, as the shell reads it, runs a kivorn call that changes
// configuration, whatever else it runs (a call inside a command
// substitution is not seen; a line with a quote left open runs nothing and
// is false). The names of bridges and interfaces that its "bridge set"
// calls give (and the VLAN interfaces they may create) are added to names.
bool rb_line_changes_config(std::string_view line, std::vector<std::string> *names);

// What ornmng's bridge module makes of a name: the number of all its
// digits, modulo 65536.
unsigned rb_name_digits(std::string_view name);

// -- bridge layout (rollback_bridge.cc) ---------------------------------------

struct rb_bridge {
	std::string name;
	std::vector<std::string> ports;  // sorted
};

struct rb_layout {
	std::vector<std::string> ifs;    // every interface, sorted
	std::vector<rb_bridge> bridges;  // sorted by name
};

// The interfaces and bridges under sysnet (/sys/class/net); false when the
// folder cannot be read.
bool rb_layout_read(const char *sysnet, rb_layout *out);
// Text form: "if NAME" and "br NAME PORT..." lines.
std::string rb_layout_format(const rb_layout &l);
bool rb_layout_parse(std::string_view text, rb_layout *out);

// One bridge request of the undo: op is addbr, delbr, addif or delif.
struct rb_step {
	std::string op, br, ifname;
	bool operator==(const rb_step &o) const
	{
		return op == o.op && br == o.br && ifname == o.ifname;
	}
};

// The next steps that bring the bridges and interfaces named in `touched`
// from `now` back to `snap`, one phase at a time: first what the change
// added (delbr, delif), then bridges it removed (addbr), then ports
// (addif). Empty once nothing is left to do. The caller reads the layout
// again after each phase, since a VLAN bridge's addbr brings its port.
std::vector<rb_step> rb_undo_plan(const rb_layout &snap, const rb_layout &now,
				  const std::vector<std::string> &touched);

// -- the snapshot on disk (rollback_store.cc) -----------------------------------

// Where things are; the device's paths unless a test points them elsewhere.
struct rb_paths {
	std::string dir;          // /etc/orn/rollback
	std::vector<std::string> files;  // saved configuration the change can touch
	std::string sysnet;       // /sys/class/net
};
const rb_paths &rb_paths_get();
void rb_paths_set(const rb_paths &p);

// The pending change as written to <dir>/pending.
struct rb_record {
	uint16_t task = 0;        // the last task of the change
	uint16_t first = 0;       // its first task (a second one joins the first)
	int64_t changed = 0;      // wall clock at the end of the last task
	int64_t deadline = 0;     // wall clock when it is rolled back
	uint32_t grace = 0;
	bool decided = false;     // rolled back; the replay still waits for ornmng
	std::vector<std::string> names;  // bridges and interfaces it named
};

// The last rollback, kept in <dir>/last.
struct rb_last {
	int64_t time = 0;
	uint16_t task = 0;
	uint32_t after = 0;       // seconds without the controller (grace)
	std::string how;          // "auto" or "hand"
	std::string result;       // "replayed", "replay failed N", ...
};

// 0 or an errno value. The copies and the layout go into <dir>/snap.new,
// which becomes <dir>/snap only when complete; the record is written next.
int rb_snapshot_take(const rb_record &rec, const rb_layout *layout);
// Puts every file of the snapshot back (a file that was missing is removed
// again): 0 or an errno value; the layout into *layout when one was kept.
int rb_snapshot_restore(rb_layout *layout, bool *have_layout);
// Removes the record and the snapshot.
void rb_snapshot_drop();

int rb_record_write(const rb_record &rec);
// false when there is no complete pending change (a half-written snapshot
// is removed).
bool rb_record_read(rb_record *rec);
std::string rb_record_format(const rb_record &rec);
bool rb_record_parse(std::string_view text, rb_record *rec);

int rb_last_write(const rb_last &last);
bool rb_last_read(rb_last *last);
