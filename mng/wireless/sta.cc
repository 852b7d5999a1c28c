// Module "sta": snapshot, semaphore and commands.
#include "sta.h"

#include <fcntl.h>
#include <semaphore.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bss.h"
#include "cmd_arg.h"
#include "database.h"
#include "debug.h"
#include "driver.h"
#include "kestflow.h"
#include "mac_text.h"
#include "module.h"
#include "os.h"
#include "proc.h"
#include "sta_flow.h"
#include "wlutil.h"

namespace {

constexpr size_t FLOW_REC = sizeof(kestflow_client);

struct sta_state {
	sem_t *sem = SEM_FAILED;
	int groups = 0;
	uint32_t limit = 0;
	uint32_t size = 0;
	uint8_t *block = nullptr;
	uint8_t *buf = nullptr;
	uint32_t buflen = 0;
	bool timer = false;
	uint8_t total = 0;
} ss;

const char *const phy_names[] = {
	"AUTO",	      "11A",	    "11B",	  "11G",	"11NG_HT20",  "11NG_HT40",
	"11NA_HT20",  "11NA_HT40",  "11AC_VHT20", "11AC_VHT40", "11AC_VHT80", "11AC_VHT160",
	"11AXG_HE20", "11AXG_HE40", "11AXA_HE20", "11AXA_HE40", "11AXA_HE80", "11AXA_HE160",
};

uint16_t get16(const uint8_t *p)
{
	uint16_t v;
	std::memcpy(&v, p, 2);
	return v;
}

bool mac_zero(const uint8_t *m)
{
	static const uint8_t zero[6] = {};
	return !std::memcmp(m, zero, 6);
}

void fill_flow(sta_rec &s, const kestflow_client &c)
{
	std::memcpy(s.ip, c.ip, 4);
	s.uptime = c.value8;
	s.rxbps = c.inrate * 8;
	s.txbps = c.outrate * 8;
	s.rxbytes = static_cast<uint32_t>(c.total1 / 10);
	s.txbytes = static_cast<uint32_t>(c.total2 / 10);
}

// Stations of one BSS into recs (room for max); the count taken.
uint32_t sync_wireless(int radio, int bss, sta_rec *recs, uint32_t max)
{
	char ifn[WL_IFNAME_SIZE];
	wl_ifname(ifn, sizeof(ifn), unsigned(radio), unsigned(bss));
	std::memset(ss.buf, 0, ss.buflen);
	int got = wl_stainfo(ifn, ss.buf, static_cast<uint16_t>(ss.buflen));
	if (got < 0) {
		MNG_LOG(DBG_DRV, "get stainfo from mtk wlan driver error!");
		return 0;
	}
	uint32_t n = get16(ss.buf);
	if (n > ss.limit) {
		MNG_LOG(DBG_ERR, "%s load sta num error:%u", ifn, n);
		return 0;
	}
	// never past what the driver returned or the buffer holds
	uint32_t returned = got >= int(STA_DRV_HDR) ? uint32_t(got - STA_DRV_HDR) / STA_DRV_ENTRY : 0;
	uint32_t fits = (ss.buflen - STA_DRV_HDR) / STA_DRV_ENTRY;
	uint32_t take = n < returned ? n : returned;
	take = take < fits ? take : fits;
	uint32_t count = 0;
	for (uint32_t k = 0; k < take && count < max; k++) {
		const uint8_t *e = ss.buf + STA_DRV_HDR + STA_DRV_ENTRY * k;
		if (mac_zero(e + 1))
			break;
		sta_rec &s = recs[count++];
		s.rssi = static_cast<int8_t>(e[13]);
		s.phymode = sta_phymode_code(e[8], e[9]);
		std::memcpy(s.mac, e + 1, 6);
		s.txrate = get16(e + 20);
		s.rxrate = get16(e + 22);
		kestflow_client c;
		std::memset(&c, 0, sizeof(c));
		std::memcpy(c.mac, s.mac, 6);
		sta_flow_get(&c);	// a client the flow driver does not know stays 0
		fill_flow(s, c);
	}
	return count;
}

uint32_t sync_wired(sta_rec *recs, uint32_t max)
{
	std::memset(ss.buf, 0, ss.buflen);
	if (sta_flow_list(ss.buf, ss.buflen) < 0) {
		MNG_LOG(DBG_ERR, "load eth clnt failed!");
		return 0;
	}
	uint32_t count = 0;
	for (size_t off = 0; off + FLOW_REC <= ss.buflen && count < max; off += FLOW_REC) {
		kestflow_client c;
		std::memcpy(&c, ss.buf + off, FLOW_REC);
		if (mac_zero(c.mac))
			break;
		sta_rec &s = recs[count++];
		std::memcpy(s.mac, c.mac, 6);
		fill_flow(s, c);
		if (off + 2 * FLOW_REC > ss.buflen) {
			MNG_LOG(DBG_ERR, "eth clnt buf is too small!");
			break;
		}
	}
	return count;
}

bool sem_take()
{
	timespec ts;
	clock_gettime(CLOCK_REALTIME, &ts);
	ts.tv_sec += 1;
	int r;
	while ((r = sem_timedwait(ss.sem, &ts)) < 0 && errno == EINTR) {
	}
	return r == 0;
}

} // namespace

uint8_t sta_phymode_code(uint8_t b, uint8_t w)
{
	if (b & 0x80)
		return w == 2 ? 16 : w == 1 ? 15 : 14;
	if (b & 0x40)
		return w == 1 ? 13 : 12;
	if (b & 0x20)
		return w == 2 ? 10 : w == 1 ? 9 : 8;
	if (b & 0x10)
		return w == 1 ? 7 : 6;
	if (b & 0x08)
		return w == 1 ? 5 : 4;
	if (b & 0x01)
		return 1;
	if (b & 0x04)
		return 3;
	if (b & 0x02)
		return 2;
	return 0;
}

const char *sta_phymode_name(unsigned code)
{
	return code < sizeof(phy_names) / sizeof(phy_names[0]) ? phy_names[code] : "AUTO";
}

void sta_timer_sync(void *)
{
	if (!ss.block || ss.sem == SEM_FAILED)
		return;
	uint16_t mask = bss_up_mask();
	if (!sem_take()) {
		// a reader holds the lock too long: keep the old snapshot
		MNG_LOG(DBG_ERR, "sta semaphore busy, sync skipped");
		return;
	}
	std::memset(ss.block, 0, ss.size);
	uint32_t free = ss.size, pos = 0;
	uint8_t total = 0;
	for (int i = 0; i < ss.groups; i++) {
		if (free < sizeof(sta_group_hdr)) {
			MNG_LOG(DBG_ERR, "sta database too small!");
			break;
		}
		free -= sizeof(sta_group_hdr);
		bool wired = i == ss.groups - 1;
		sta_group_hdr h {};
		h.type = wired ? 2 : i < 8 ? 0 : 1;
		h.bss = wired ? 0 : static_cast<uint8_t>(i < 8 ? i : i - 8);
		auto *recs = reinterpret_cast<sta_rec *>(ss.block + pos + sizeof(sta_group_hdr));
		uint32_t room = free / sizeof(sta_rec);
		uint32_t count = 0;
		if (wired)
			count = sync_wired(recs, room);
		else if (i < 16 && (mask >> i & 1))
			count = sync_wireless(h.type, h.bss, recs, room);
		h.count = static_cast<uint16_t>(count);
		std::memcpy(ss.block + pos, &h, sizeof(h));
		pos += sizeof(sta_group_hdr) + uint32_t(sizeof(sta_rec)) * count;
		free -= uint32_t(sizeof(sta_rec)) * count;
		total = static_cast<uint8_t>(total + count);
	}
	sem_post(ss.sem);
	ss.total = total;
}

const uint8_t *sta_block(uint32_t *size, int *groups)
{
	if (size)
		*size = ss.size;
	if (groups)
		*groups = ss.groups;
	return ss.block;
}

unsigned sta_last_total()
{
	return ss.total;
}

int sta_init(module_config *cfg)
{
	ss = sta_state {};
	if (cfg->rdcnt > 2 || cfg->bsscnt > BSS_PER_RADIO) {
		MNG_LOG(DBG_ERR, "rd or bss cnt conf error");
		return -1;
	}
	// a name left by a daemon that crashed would carry its count over
	sem_unlink(STA_SEM_NAME);
	ss.sem = sem_open(STA_SEM_NAME, O_CREAT, 0644, 1);
	if (ss.sem == SEM_FAILED) {
		MNG_LOG(DBG_ERR, "init shared mem semaphore failed!");
		return MNG_ERR_SYSTEM;
	}
	ss.groups = (cfg->rdcnt * cfg->bsscnt + 1) & 0xff;
	ss.limit = cfg->stacnt ? cfg->stacnt : 128;
	ss.size = ((uint32_t(ss.groups) + 9 * ss.limit) % 16384) * 4;
	ss.block = static_cast<uint8_t *>(database_init_alloc("sta", ss.size));
	if (!ss.block) {
		MNG_LOG(DBG_ERR, "alloc sta size %d failed", int(ss.size));
		return MNG_ERR_NOMEM;
	}
	ss.buflen = cfg->wifi6 ? 65532 : 4096;
	ss.buf = static_cast<uint8_t *>(std::malloc(ss.buflen));
	if (!ss.buf) {
		MNG_LOG(DBG_ERR, "alloc wl sta size %u failed", ss.buflen);
		return MNG_ERR_NOMEM;
	}
	sta_flow_open();
	if (proc_timer_add("stainfo", 3, sta_timer_sync, nullptr))
		return MNG_ERR_SYSTEM;
	ss.timer = true;
	return 0;
}

void sta_deinit(module_config *)
{
	if (ss.timer)
		proc_timer_del("stainfo");
	std::free(ss.buf);
	if (ss.block)
		database_free("sta");
	if (ss.sem != SEM_FAILED) {
		sem_close(ss.sem);
		sem_unlink(STA_SEM_NAME);
	}
	sta_flow_close();
	ss = sta_state {};
}

namespace {

struct sta_args {
	long ridx = -1, widx = -1;
	int op = 0;
	char mac[18] = "";
	bool have_mac = false;
};

constexpr cmd_arg_word sta_ops[] = {{"kick", 1}, {"stacnt", 2}, {"stainfo", 3}};

#define STA_KEY(name, type, member) cmd_key(name, type, CMD_ARG_FIELD(sta_args, member))
// set names the operation "op", show "type"; only set takes a station
constexpr cmd_arg_key sta_set_keys[] = {
	STA_KEY("op", CMD_ARG_WORD, op).in(sta_ops, 0),
	STA_KEY("ridx", CMD_ARG_DEC, ridx),
	STA_KEY("widx", CMD_ARG_DEC, widx),
	STA_KEY("mac", CMD_ARG_CUT, mac).flag(offsetof(sta_args, have_mac)),
};
constexpr cmd_arg_key sta_show_keys[] = {
	STA_KEY("type", CMD_ARG_WORD, op).in(sta_ops, 0),
	STA_KEY("ridx", CMD_ARG_DEC, ridx),
	STA_KEY("widx", CMD_ARG_DEC, widx),
};
#undef STA_KEY

void group_count(cmd_arg *arg, long ridx, long widx)
{
	if (ridx < 0 && widx < 0) {
		cmd_arg_printf(arg, "sta total cnt:%u\n", ss.total);
		return;
	}
	unsigned n = 0;
	uint32_t pos = 0;
	for (int i = 0; ss.block && i < ss.groups && pos + sizeof(sta_group_hdr) <= ss.size; i++) {
		sta_group_hdr h;
		std::memcpy(&h, ss.block + pos, sizeof(h));
		if (h.type == ridx && h.bss == widx) {
			n = h.count;
			break;
		}
		pos += uint32_t(sizeof(sta_group_hdr) + sizeof(sta_rec) * h.count);
	}
	cmd_arg_printf(arg, "sta total cnt:%u\n", n);
}

void kick(long ridx, long widx, const char *mac)
{
	uint8_t m[6];
	if (!mac || mac_read(mac, mac_mode::parts, m).status != mac_status::ok)
		return;
	char ifn[WL_IFNAME_SIZE];
	wl_ifname(ifn, sizeof(ifn), unsigned(ridx), unsigned(widx));
	wl_kick(ifn, m);
}

void run(cmd_arg *arg, int op, long ridx, long widx, const char *mac)
{
	switch (op) {
	case 1:
		if (ridx >= 0 && widx >= 0)
			kick(ridx, widx, mac);
		break;
	case 2:
		group_count(arg, ridx, widx);
		break;
	case 3:
		sta_print_table(arg, ridx, widx);
		break;
	default:
		cmd_arg_set_result(arg, CMD_RES_BAD);
	}
}

} // namespace

int sta_cmd(cmd_arg *arg)
{
	if (arg->code == CMD_STATUS) {
		cmd_arg_printf(arg, "load sta num:%u\n", ss.total);
		return 0;
	}
	if (arg->code != CMD_SHOW && arg->code != CMD_SET)
		return 0;
	bool set = arg->code == CMD_SET;
	sta_args a;
	if (set)
		cmd_arg_parse(arg, sta_set_keys, &a);
	else
		cmd_arg_parse(arg, sta_show_keys, &a);
	long ridx = a.ridx, widx = a.widx;
	if (set && (ridx < 0 || ridx > 1 || widx < 0 || widx > 8)) {
		cmd_arg_set_result(arg, CMD_RES_RANGE);
		return 0;
	}
	run(arg, a.op, ridx, widx, a.have_mac ? a.mac : nullptr);
	return 0;
}

module_entry sta_module = {MODULE_ID_STA, -1, 0, "sta", sta_init, sta_deinit, sta_cmd, nullptr,
			   nullptr};
