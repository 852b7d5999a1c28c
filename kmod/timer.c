// SPDX-License-Identifier: GPL-2.0
/*
 * The timer: one delayed work item for all netifs, on the system work queue,
 * first run SDWAN_TIMER_PERIOD jiffies after load and then the same period
 * after the end of each run. Each run learns the next hop's link-layer
 * address of every net with netifs and moves every netif's state machine on.
 * The table lock is held for the whole run but around a netif's address
 * setup, which sleeps.
 */
#include <linux/etherdevice.h>
#include <linux/delay.h>
#include <linux/inetdevice.h>
#include <linux/moduleparam.h>
#include <linux/rtnetlink.h>
#include <linux/workqueue.h>
#include <net/addrconf.h>
#include <net/arp.h>
#include <net/ipv6.h>
#include <net/ipv6_stubs.h>
#include <net/neighbour.h>
#include "addr.h"
#include "net.h"
#include "pkt.h"
#include "timer.h"

#define SDWAN_AUTH_RESEND	2	/* seconds */
#define SDWAN_AUTH_TIMEOUT	6
#define SDWAN_DATA_TIMEOUT	10

u32 sdwan_ticks;

#ifdef SDWAN_TEST_AIDS
/* A test aid, only in the module the VM suite builds: keeps the address
 * setup's unlocked window open, so the tests can remove a netif inside it;
 * setting it back to 0 ends the wait.
 */
static unsigned int ipconfig_hold_ms;
module_param(ipconfig_hold_ms, uint, 0644);
MODULE_PARM_DESC(ipconfig_hold_ms,
		 "tests only: milliseconds the address setup waits unlocked, or until set to 0 (default 0)");

static void sdwan_timer_test_hold(const struct net_device *dev)
{
	unsigned int hold = READ_ONCE(ipconfig_hold_ms);
	unsigned long end;

	if (!hold)
		return;
	end = jiffies + msecs_to_jiffies(hold);
	pr_info("ipconfig of %s held %u ms\n", dev->name, hold);
	while (READ_ONCE(ipconfig_hold_ms) && time_before(jiffies, end))
		msleep(20);
	pr_info("ipconfig of %s resumed\n", dev->name);
}
#else
static inline void sdwan_timer_test_hold(const struct net_device *dev) {}
#endif

static void sdwan_timer_run(struct work_struct *work);
static DECLARE_DELAYED_WORK(sdwan_timer_work, sdwan_timer_run);

/* Waits for the system's own neighbour entry; never resolves by itself. */
static void sdwan_timer_nexthop(struct sdwan_net *net)
{
	struct net_device *dev = net->dev;
	struct neighbour *n = NULL;
	bool has4, has6;
	u8 ha[MAX_ADDR_LEN];

	if (!dev || net->gatewayvalid || (!net->ip && ipv6_addr_any(&net->ip6)))
		return;
	rcu_read_lock();
	has4 = __in_dev_get_rcu(dev);
	has6 = __in6_dev_get(dev);
	rcu_read_unlock();
	if (!has4 && !has6)
		return;
	pr_info("wan device %s nexthop ip %pI4 refresh mac address\n", dev->name,
		&net->nexthop);
	if (net->ip) {
		if (has4 && net->nexthop)
			n = neigh_lookup(&arp_tbl, &net->nexthop, dev);
	} else if (has6 && ipv6_stub->nd_tbl && !ipv6_addr_any(&net->nexthop6)) {
		n = neigh_lookup(ipv6_stub->nd_tbl, &net->nexthop6, dev);
	}
	if (!n)
		return;
	neigh_ha_snapshot(ha, n, dev);
	if (!is_zero_ether_addr(ha)) {
		memcpy(net->gatewaymac, ha, ETH_ALEN);
		pr_info("wan device %s update nexthop IP %pI4 mac address %pM\n",
			dev->name, &net->nexthop, ha);
		net->gatewayvalid = 1;
	}
	neigh_release(n);
}

static bool sdwan_net_ready(const struct sdwan_net *net)
{
	return net->dev && net->gatewayvalid &&
	       (net->ip || net->nexthop || !ipv6_addr_any(&net->ip6) ||
		!ipv6_addr_any(&net->nexthop6));
}

/*
 * Address setup of a netif in DATA: the table lock is dropped, so it works
 * on copies and a device reference, and afterwards goes on only with a netif
 * still linked in its slot. Returns false when the netif is gone.
 */
static bool sdwan_timer_ipconfig(struct sdwan_net *net,
				 struct sdwan_netif *netif, int idx)
{
	struct net_device *dev = netif->dev;
	sdwan_dev_tracker tracker;
	__be32 ip = netif->my_ip;
	u16 mtu = netif->peer_mtu;
	bool linked;
	int err;

	sdwan_dev_hold(dev, &tracker);
	spin_unlock_bh(&sdwan_table_lock);

	sdwan_timer_test_hold(dev);
	err = sdwan_addr_set(dev, ip);
	if (err == -ENODEV) {
		/* The netif went meanwhile: nothing to set, nothing to report. */
	} else if (err) {
		pr_err("ipconfig failed %d\n", err);
	} else if (mtu) {
		rtnl_lock();
		/* dev_set_mtu() announces the change to the system. */
		if (dev->reg_state == NETREG_REGISTERED && mtu < dev->mtu)
			dev_set_mtu(dev, mtu);
		rtnl_unlock();
	}

	spin_lock_bh(&sdwan_table_lock);
	linked = net->netifs[idx] == netif;
	/* A session granted meanwhile sets its own address on the next run. */
	if (linked && !err && netif->my_ip == ip)
		netif->ipconfig_pending = 0;
	sdwan_dev_put(dev, &tracker);
	return linked;
}

static void sdwan_timer_data(struct sdwan_net *net, struct sdwan_netif *netif,
			     int idx)
{
	const char *name = netif->dev->name;

	if (netif->ipconfig_pending && !sdwan_timer_ipconfig(net, netif, idx))
		return;
	if (sdwan_now() > netif->rx_time + SDWAN_DATA_TIMEOUT) {
		netif->counters[SDWAN_CNT_DATATIMEOUTS]++;
		memset(netif->token, 0, sizeof(netif->token));
		memset(netif->session_id, 0, sizeof(netif->session_id));
		sdwan_netif_restart(netif);
		pr_info("sdwan net interface %s data timeout\n", name);
	}
	if (++netif->katick % 2 == 0 && sdwan_pkt_send_keepalive(net, netif))
		netif->counters[SDWAN_CNT_KEEPALIVES]++;
}

static void sdwan_timer_netif(struct sdwan_net *net, struct sdwan_netif *netif,
			      int idx)
{
	const char *name = netif->dev->name;
	u32 now = sdwan_now();

	switch (netif->state) {
	case SDWAN_NETIF_INIT:
		if (!net->dns && ipv6_addr_any(&net->dns6)) {
			pr_err("sdwan netif %s configed server domain %s, but wan %s do not have dns\n",
			       name, netif->peer_domain, net->name);
			netif->counters[SDWAN_CNT_NODNS]++;
			break;
		}
		pr_info("sdwan net interface %s start dns query %s\n", name,
			netif->peer_domain);
		if (sdwan_pkt_send_dns(net, netif))
			netif->counters[SDWAN_CNT_DNSQUERIES]++;
		break;
	case SDWAN_NETIF_INIT1:
		pr_info("sdwan net interface %s INIT Port: %u [<-- %u]\n", name,
			ntohs(netif->peer_port), ntohs(netif->my_port));
		netif->rx_time = now;
		netif->auth_time = 0;
		memset(netif->token, 0, sizeof(netif->token));
		netif->peer_encrypt = 0;
		netif->state = SDWAN_NETIF_AUTH;
		break;
	case SDWAN_NETIF_AUTH:
		if (now > netif->rx_time + SDWAN_AUTH_TIMEOUT) {
			sdwan_netif_restart(netif);
			netif->counters[SDWAN_CNT_AUTHTIMEOUTS]++;
			pr_info("sdwan net interface %s AUTH timeout\n", name);
		} else if (now > netif->auth_time + SDWAN_AUTH_RESEND) {
			netif->auth_time = now;
			pr_info("sdwan net interface %s start AUTH\n", name);
			if (sdwan_pkt_send_auth(net, netif))
				netif->counters[SDWAN_CNT_AUTHREQS]++;
		}
		break;
	case SDWAN_NETIF_DATA:
		sdwan_timer_data(net, netif, idx);
		break;
	case SDWAN_NETIF_CLOSED:
		sdwan_netif_restart(netif);
		memset(netif->token, 0, sizeof(netif->token));
		netif->counters[SDWAN_CNT_CLOSES]++;
		pr_info("sdwan net interface %s closed\n", name);
		break;
	}
}

static void sdwan_timer_run(struct work_struct *work)
{
	int i, j;

	WRITE_ONCE(sdwan_ticks, sdwan_ticks + 1);
	spin_lock_bh(&sdwan_table_lock);
	for (i = 0; i < SDWAN_MAX_NETS; i++) {
		struct sdwan_net *net = &sdwan_nets[i];

		if (net->ifcnt <= 0)
			continue;
		sdwan_timer_nexthop(net);
		/* Slots are read afresh: the address setup drops the lock. */
		for (j = 0; j < SDWAN_MAX_NETIFS; j++) {
			struct sdwan_netif *netif = net->netifs[j];

			if (!netif)
				continue;
			if (!sdwan_net_ready(net)) {
				pr_info("NETIF TIMER: wan device %s not ready\n",
					net->name);
				netif->counters[SDWAN_CNT_WANNOTREADY]++;
				continue;
			}
			sdwan_timer_netif(net, netif, j);
		}
	}
	spin_unlock_bh(&sdwan_table_lock);
	queue_delayed_work(system_wq, &sdwan_timer_work, SDWAN_TIMER_PERIOD);
}

void sdwan_timer_init(void)
{
	WRITE_ONCE(sdwan_ticks, 0);
	queue_delayed_work(system_wq, &sdwan_timer_work, SDWAN_TIMER_PERIOD);
}

/* Waits for a running pass; the run cannot queue itself again after this. */
void sdwan_timer_uninit(void)
{
	cancel_delayed_work_sync(&sdwan_timer_work);
}
