// A device without inventory for programs that link the controller link
// without agent/inventory (its unit tests, fuzz targets and benchmarks): no
// radios, no SD-WAN information, no reports of those kinds, the real flow
// driver device, and the LAN record from the settings store.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "runtime/config.h"
#include "runtime/crb.h"
#include "sac/msg.h"
#include <kestflow.h>

namespace {
int flow_fd = -1;
uint32_t lan_fields[4];  // ip, nm, gw, broadcast
}  // namespace

wl_table *apd_wl_load() { return nullptr; }
void apd_wl_free() {}
sdwan_info *apd_sdwaninfo_load() { return nullptr; }
void apd_sdwaninfo_clear() {}

int apd_flow_init()
{
	if (flow_fd >= 0)
		return 0;
	flow_fd = open(KESTFLOW_DEV_PATH, O_RDWR | O_CLOEXEC);
	if (flow_fd < 0) {
		APD_DEBUG("%s is not exist", KESTFLOW_DEV_PATH);
		return APD_ERR_RUN;
	}
	return 0;
}

void apd_flow_deinit()
{
	if (flow_fd >= 0)
		close(flow_fd);
	flow_fd = -1;
}

int apd_flow_ioctl(uint32_t group, uint32_t op, void *data, uint32_t len)
{
	kestflow_arg arg = {};
	arg.data = reinterpret_cast<uintptr_t>(data);
	arg.len = len;
	arg.op = op;
	if (flow_fd < 0 || ioctl(flow_fd, KESTFLOW_REQ(group), &arg) < 0)
		return APD_ERR_DEVICE;
	return 0;
}

void apd_eth_load()
{
	lan_fields[0] = crb_get_addr("lan", "ip");
	lan_fields[1] = crb_get_addr("lan", "nm");
	lan_fields[2] = crb_get_addr("lan", "gw");
	lan_fields[3] = lan_fields[0] | ~lan_fields[1];
}

const lan_addr *apd_eth_get_addr() { return reinterpret_cast<const lan_addr *>(lan_fields); }

int sac_msg_encode_rdinfo_frm(sac_msg *, uint8_t *, uint32_t, uint32_t *) { return SAC_ENC_NONE; }
int sac_msg_encode_stainfo_by_vap(sac_msg *, uint8_t *, uint32_t, uint32_t *)
{
	return SAC_ENC_NONE;
}
int apd_sac_msg_encode_ethclnt(sac_msg *, uint8_t *, uint32_t, uint32_t *) { return SAC_ENC_NONE; }
int sac_msg_encode_sdwan_netif_frm(sac_msg *, uint8_t *, uint32_t, uint32_t *)
{
	return SAC_ENC_NONE;
}
int sac_msg_encode_sdwan_acl_frm(sac_msg *, uint8_t *, uint32_t, uint32_t *)
{
	return SAC_ENC_NONE;
}
