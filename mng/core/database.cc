// Module "database": the System V segment and its 16-slot bump allocator.
#include "database.h"

#include <fcntl.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmd_arg.h"
#include "debug.h"
#include "module.h"
#include "os.h"

namespace {

struct database_block {
	const char *name;	// nullptr = free slot
	uint32_t size;
	uint32_t offset;
	void *vaddr;
};

struct database_state {
	uint32_t size;
	int shm_id = -1;
	uint8_t *addr;
	uint32_t alloced;
	uint32_t free;
	database_block blocks[DATABASE_SLOTS];
} db;

// The id and creator of our segment, so that a start after a crash can
// remove what the dead daemon left (its segment outlives it). Empty: none.
std::string database_record;

bool database_record_read(int *id, pid_t *cpid)
{
	if (database_record.empty())
		return false;
	int fd = open(database_record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0)
		return false;
	// only a record we wrote: /tmp is open to everyone
	struct stat st;
	char buf[64] = {};
	bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
		  !(st.st_mode & 022) && read(fd, buf, sizeof(buf) - 1) > 0;
	close(fd);
	long long i, p;
	if (!ok || std::sscanf(buf, "shmid=%lld cpid=%lld", &i, &p) != 2 || i < 0 || p <= 0)
		return false;
	*id = int(i);
	*cpid = pid_t(p);
	return true;
}

void database_record_write(int id)
{
	if (database_record.empty())
		return;
	// never through a link someone else put in our place
	std::string tmp = database_record + ".new";
	unlink(tmp.c_str());
	int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (fd < 0) {
		MNG_LOG(DBG_ERR, "database record %s: %s", tmp.c_str(), std::strerror(errno));
		return;
	}
	char buf[64];
	int n = std::snprintf(buf, sizeof(buf), "shmid=%d cpid=%d\n", id, int(getpid()));
	bool ok = write(fd, buf, size_t(n)) == n;
	ok = close(fd) == 0 && ok;
	if (!ok || rename(tmp.c_str(), database_record.c_str()) != 0) {
		MNG_LOG(DBG_ERR, "database record %s: %s", database_record.c_str(),
			std::strerror(errno));
		unlink(tmp.c_str());
	}
}

// Removes the segment an earlier daemon of this device left when it died:
// the one its record names, created by that daemon's pid under our user,
// and no longer in use by it.
void database_remove_left()
{
	int id;
	pid_t cpid;
	if (!database_record_read(&id, &cpid))
		return;
	struct shmid_ds ds;
	if (shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_cpid == cpid &&
	    ds.shm_perm.cuid == geteuid() && cpid != getpid() &&
	    (ds.shm_nattch == 0 || (kill(cpid, 0) < 0 && errno == ESRCH))) {
		MNG_LOG(DBG_INFO, "database id <%d> of pid %d removed", id, int(cpid));
		shm_remove(id);
	}
	unlink(database_record.c_str());
}

} // namespace

int database_init(module_config *cfg)
{
	db = database_state{};
	db.size = cfg->dbsize ? cfg->dbsize : DATABASE_SIZE_DEFAULT;
	db.size = (db.size + 1023) & ~1023u;
	MNG_LOG(DBG_INFO, "database alloc size %u bytes", db.size);
	database_remove_left();
	db.shm_id = shm_create(db.size);
	if (db.shm_id < 0) {
		MNG_LOG(DBG_ERR, "database alloc failed");
		return MNG_ERR_NOMEM;
	}
	db.addr = static_cast<uint8_t *>(shm_attach(db.shm_id));
	if (!db.addr) {
		MNG_LOG(DBG_ERR, "database mapping failed");
		shm_remove(db.shm_id);
		db.shm_id = -1;
		return MNG_ERR_MAP;
	}
	std::memset(db.addr, 0, db.size);
	db.free = db.size;
	database_record_write(db.shm_id);
	MNG_LOG(DBG_INFO, "database id <%d> mapped at <%p>", db.shm_id, static_cast<void *>(db.addr));
	return 0;
}

void *database_init_alloc(const char *name, uint32_t size)
{
	if (!name || !name[0] || !size || !db.addr)
		return nullptr;
	uint32_t rounded = (size + 3) & ~3u;
	if (rounded < size || rounded > db.free)
		return nullptr;
	for (int i = 0; i < DATABASE_SLOTS; i++) {
		database_block &b = db.blocks[i];
		if (b.name)
			continue;
		MNG_LOG(DBG_INFO, "alloc db name <%s> size <%u>", name, rounded);
		b.name = name;
		b.size = rounded;
		b.offset = db.alloced;
		b.vaddr = db.addr + db.alloced;
		MNG_LOG(DBG_INFO, "alloc slot <%d> db name <%s> size <%u> offset <%u> virtual address <%p> ",
			i, name, b.size, b.offset, b.vaddr);
		db.alloced += rounded;
		db.free -= rounded;
		return b.vaddr;
	}
	return nullptr;
}

void database_free(const char *name)
{
	if (!name)
		return;
	for (auto &b : db.blocks) {
		if (b.name && !std::strcmp(b.name, name)) {
			b = {};
			return;
		}
	}
}

void database_record_at(const char *path)
{
	database_record = path ? path : "";
}

int database_shm_id()
{
	return db.shm_id;
}

void database_deinit(module_config *)
{
	for (auto &b : db.blocks)
		if (b.name)
			MNG_LOG(DBG_ERR, "database block %s not freed", b.name);
	if (db.addr)
		shm_detach(db.addr);
	db.addr = nullptr;
	if (db.shm_id >= 0) {
		shm_remove(db.shm_id);
		if (!database_record.empty())
			unlink(database_record.c_str());
	}
	db.shm_id = -1;
}

int database_cmd(cmd_arg *arg)
{
	if (arg->code == CMD_STATUS) {
		int n = cmd_arg_printf(arg, "size=%u\n", db.size);
		n += cmd_arg_printf(arg, "shmid=%d\n", db.shm_id);
		n += cmd_arg_printf(arg, "shmaddr=%p\n", static_cast<void *>(db.addr));
		n += cmd_arg_printf(arg, "alloced=%u\n", db.alloced);
		n += cmd_arg_printf(arg, "free=%u\n", db.free);
		arg->out_size = uint32_t(n) + 1;
	} else if (arg->code == CMD_SHOW) {
		for (auto &b : db.blocks)
			if (b.name)
				cmd_arg_printf(arg, "name=%s size=%u offset=%u vaddr=%p\n", b.name,
					       b.size, b.offset, b.vaddr);
	}
	return 0;
}

module_entry database_module = {MODULE_ID_DATABASE, -1, 0, "database", database_init,
				database_deinit, database_cmd, nullptr, nullptr};
