// SPDX-License-Identifier: GPL-2.0
/*
 * Nets and netifs: the two net slots, the netif network devices, attaching
 * the receive handler to WAN devices and following them as they come and go.
 */
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>
#include <linux/string.h>
#include <net/ipv6.h>
#include "net.h"
#include "rx.h"
#include "tx.h"
#include "crypto.h"
#include "wire.h"

DEFINE_SPINLOCK(sdwan_table_lock);
struct sdwan_net sdwan_nets[SDWAN_MAX_NETS];	/* sdwan_table_lock */
u32 sdwan_netcnt;				/* sdwan_table_lock */
struct net_device *sdwan_own_dev;		/* written by the command at work */

static __be32 sdwan_get_in4(const u8 *p)
{
	__be32 v;

	memcpy(&v, p, sizeof(v));
	return v;
}

struct sdwan_net *sdwan_net_find(const char *name)
{
	int i;

	lockdep_assert_held(&sdwan_table_lock);
	/* An unused slot has an empty name: an empty name never matches. */
	if (!name[0])
		return NULL;
	for (i = 0; i < SDWAN_MAX_NETS; i++)
		if (!strncmp(sdwan_nets[i].name, name, IFNAMSIZ))
			return &sdwan_nets[i];
	return NULL;
}

static void sdwan_net_store_addrs(struct sdwan_net *net,
				  const struct sdwan_net_conf *conf)
{
	net->ip = sdwan_get_in4(conf->wanip);
	net->nexthop = sdwan_get_in4(conf->wangw);
	net->dns = sdwan_get_in4(conf->dns);
	memcpy(&net->ip6, conf->wanip6, sizeof(net->ip6));
	memcpy(&net->nexthop6, conf->wangw6, sizeof(net->nexthop6));
	memcpy(&net->dns6, conf->dns6, sizeof(net->dns6));
	net->gatewayvalid = net->ip && conf->l3;
	net->l3 = conf->l3;
}

void sdwan_net_init(struct sdwan_net *net, const struct sdwan_net_conf *conf)
{
	u32 netidx = net - sdwan_nets;

	lockdep_assert_held(&sdwan_table_lock);
	memset(net, 0, sizeof(*net));
	net->reserved = -1;
	net->netidx = netidx;
	strscpy(net->name, conf->ifname, sizeof(net->name));
	sdwan_net_store_addrs(net, conf);
	sdwan_netcnt++;
	pr_info("attach sdwan net to %s\n", net->name);
}

void sdwan_net_update(struct sdwan_net *net, const struct sdwan_net_conf *conf)
{
	struct in6_addr wanip6, wangw6;

	lockdep_assert_held(&sdwan_table_lock);
	memcpy(&wanip6, conf->wanip6, sizeof(wanip6));
	memcpy(&wangw6, conf->wangw6, sizeof(wangw6));
	/* A new DNS server alone is not taken: only a change of the WAN's own
	 * addressing stores the record (and relearns the next hop).
	 */
	if (net->ip == sdwan_get_in4(conf->wanip) &&
	    net->nexthop == sdwan_get_in4(conf->wangw) &&
	    net->l3 == conf->l3 && ipv6_addr_equal(&net->ip6, &wanip6) &&
	    ipv6_addr_equal(&net->nexthop6, &wangw6))
		return;
	sdwan_net_store_addrs(net, conf);
}

/* Whether a slot already stores this device (a renamed WAN keeps its net). */
bool sdwan_net_dev_bound(const struct net_device *dev)
{
	int i;

	lockdep_assert_held(&sdwan_table_lock);
	for (i = 0; i < SDWAN_MAX_NETS; i++)
		if (sdwan_nets[i].dev == dev)
			return true;
	return false;
}

void sdwan_net_set_dev(struct sdwan_net *net, struct net_device *dev)
{
	ASSERT_RTNL();
	lockdep_assert_held(&sdwan_table_lock);
	sdwan_dev_hold(dev, &net->dev_tracker);
	net->dev = dev;
}

/* Caller detaches and releases the device it took out of net->dev first. */
void sdwan_net_reset(struct sdwan_net *net)
{
	lockdep_assert_held(&sdwan_table_lock);
	pr_info("detach sdwan net from %s\n", net->name);
	memset(net->name, 0, sizeof(net->name));
	net->dev = NULL;
	net->ip = 0;
	net->nexthop = 0;
	memset(&net->ip6, 0, sizeof(net->ip6));
	memset(&net->nexthop6, 0, sizeof(net->nexthop6));
	net->gatewayvalid = 0;
	net->ifcnt = 0;
	sdwan_netcnt--;
}

int sdwan_net_attach(struct net_device *dev, struct sdwan_net *net)
{
	rx_handler_func_t *cur;
	int err;

	ASSERT_RTNL();
	cur = rtnl_dereference(dev->rx_handler);
	if (cur)
		return cur == sdwan_net_do_recv ? 0 : -EBUSY;
	err = netdev_rx_handler_register(dev, sdwan_net_do_recv, net);
	if (err)
		return err;
	pr_info("wan interface %s tapped\n", dev->name);
	return 0;
}

void sdwan_net_detach(struct net_device *dev)
{
	ASSERT_RTNL();
	if (rtnl_dereference(dev->rx_handler) == sdwan_net_do_recv)
		netdev_rx_handler_unregister(dev);
}

/* Detach and drop the reference of a device just taken out of its slot. */
void sdwan_net_release_dev(struct net_device *dev, sdwan_dev_tracker *tracker)
{
	ASSERT_RTNL();
	sdwan_net_detach(dev);
	sdwan_dev_put(dev, tracker);
}

/* The netif of ours that dev is or is stacked on (through its lower
 * devices, at most as deep as the kernel stacks them), or NULL.
 */
static struct net_device *sdwan_netif_below(struct net_device *dev, int depth)
{
	struct net_device *lower, *netif;
	struct list_head *iter;

	ASSERT_RTNL();
	if (sdwan_netif_is_ours(dev))
		return dev;
	if (depth >= SDWAN_MAX_STACK)
		return NULL;
	netdev_for_each_lower_dev(dev, lower, iter) {
		netif = sdwan_netif_below(lower, depth + 1);
		if (netif)
			return netif;
	}
	return NULL;
}

/*
 * A WAN device's driver is handed the module's packets with the table lock
 * held: one of our netifs, or a device that transmits through one, would
 * take that lock again. Such a device is never a WAN; logs why.
 */
bool sdwan_net_wan_refused(struct net_device *dev)
{
	struct net_device *netif = sdwan_netif_below(dev, 0);

	if (!netif)
		return false;
	if (netif == dev)
		pr_err("wan interface %s is a sdwan netif\n", dev->name);
	else
		pr_err("wan interface %s runs over sdwan netif %s\n", dev->name,
		       netif->name);
	return true;
}

/* Notifier, RTNL held: a device registered (or renamed) under a net's name. */
void sdwan_net_wan_register(struct net_device *dev)
{
	struct sdwan_net *net;

	ASSERT_RTNL();
	spin_lock_bh(&sdwan_table_lock);
	net = sdwan_net_find(dev->name);
	if (!net || net->dev || sdwan_net_dev_bound(dev)) {
		spin_unlock_bh(&sdwan_table_lock);
		return;
	}
	spin_unlock_bh(&sdwan_table_lock);
	if (sdwan_net_wan_refused(dev))
		return;

	/* Attach needs RTNL but not the table lock; the slot cannot change
	 * meanwhile, because name and dev change only under RTNL.
	 */
	if (sdwan_net_attach(dev, net))
		return;
	spin_lock_bh(&sdwan_table_lock);
	sdwan_net_set_dev(net, dev);
	spin_unlock_bh(&sdwan_table_lock);
}

/* Notifier, RTNL held: the net keeps its configuration and netifs. */
void sdwan_net_wan_unregister(struct net_device *dev)
{
	sdwan_dev_tracker tracker;
	bool held = false;
	int i;

	ASSERT_RTNL();
	spin_lock_bh(&sdwan_table_lock);
	for (i = 0; i < SDWAN_MAX_NETS; i++) {
		if (sdwan_nets[i].dev == dev) {
			tracker = sdwan_nets[i].dev_tracker;
			sdwan_nets[i].dev = NULL;
			/* The device that comes back may reach another next hop:
			 * learn its address again (an l3 WAN needs none).
			 */
			if (!sdwan_nets[i].l3)
				sdwan_nets[i].gatewayvalid = 0;
			held = true;
			break;
		}
	}
	spin_unlock_bh(&sdwan_table_lock);
	sdwan_net_detach(dev);
	if (held)
		sdwan_dev_put(dev, &tracker);
}

/* Notifier, RTNL held: a device was stacked on another. A WAN device that
 * now transmits through one of our netifs goes as if it had unregistered;
 * the kernel links a new upper device only after its registration, so this
 * is where a device made on top of a netif shows.
 */
void sdwan_net_wan_restacked(void)
{
	struct net_device *dev;
	int i;

	ASSERT_RTNL();
	for (i = 0; i < SDWAN_MAX_NETS; i++) {
		dev = sdwan_nets[i].dev;
		if (dev && sdwan_net_wan_refused(dev))
			sdwan_net_wan_unregister(dev);
	}
}

/* Module stop: every netif device goes, then every handler and net. */
void sdwan_net_remove_all(void)
{
	struct sdwan_netif *netif;
	struct net_device *dev;
	sdwan_dev_tracker tracker;
	int i, j;

	for (i = 0; i < SDWAN_MAX_NETS; i++) {
		struct sdwan_net *net = &sdwan_nets[i];

		for (j = 0; j < SDWAN_MAX_NETIFS; j++) {
			spin_lock_bh(&sdwan_table_lock);
			netif = net->netifs[j];
			if (netif)
				sdwan_netif_unlink(netif);
			spin_unlock_bh(&sdwan_table_lock);
			if (netif)
				sdwan_netif_remove(netif);
		}

		rtnl_lock();
		spin_lock_bh(&sdwan_table_lock);
		dev = NULL;
		if (net->name[0]) {
			dev = net->dev;
			tracker = net->dev_tracker;
			sdwan_net_reset(net);
		}
		spin_unlock_bh(&sdwan_table_lock);
		if (dev)
			sdwan_net_release_dev(dev, &tracker);
		rtnl_unlock();
	}
}

static int sdwan_netif_open(struct net_device *dev)
{
	netif_tx_start_all_queues(dev);
	return 0;
}

static int sdwan_netif_stop(struct net_device *dev)
{
	netif_tx_stop_all_queues(dev);
	return 0;
}

static const struct net_device_ops sdwan_netif_ops = {
	.ndo_open = sdwan_netif_open,
	.ndo_stop = sdwan_netif_stop,
	.ndo_start_xmit = sdwan_netif_xmit,
};

bool sdwan_netif_is_ours(const struct net_device *dev)
{
	return dev->netdev_ops == &sdwan_netif_ops;
}

static void sdwan_netif_setup(struct net_device *dev)
{
	dev->netdev_ops = &sdwan_netif_ops;
	dev->flags = IFF_POINTOPOINT | IFF_NOARP | IFF_MULTICAST;
	dev->priv_flags &= ~IFF_TX_SKB_SHARING;
	dev->type = ARPHRD_NONE;
	dev->addr_len = 0;
	dev->mtu = SDWAN_NETIF_MTU;
	dev->min_mtu = SDWAN_NETIF_MIN_MTU;
	dev->max_mtu = ETH_MAX_MTU;
	dev->tx_queue_len = SDWAN_NETIF_TXQLEN;
	dev->hard_header_len = ETH_HLEN;
	/* The netif and its WAN live in the initial namespace; a netif moved
	 * elsewhere could be freed behind the table's back.
	 */
	dev->features |= NETIF_F_NETNS_LOCAL;
}

void sdwan_netif_session_reset(struct sdwan_netif *netif)
{
	netif->auth_time = 0;
	netif->established_time = 0;
	netif->rx_time = 0;
	netif->katick = 0;
	netif->my_ip = 0;
	netif->gateway = 0;
	netif->dns0 = 0;
	netif->dns1 = 0;
	memset(netif->token, 0, sizeof(netif->token));
	memset(netif->session_id, 0, sizeof(netif->session_id));
	netif->peer_mtu = 0;
	netif->peer_encrypt = 0;
	netif->curdelay = 0;
	netif->maxdelay = 0;
	netif->mindelay = 5000000;
}

/* The scramble key: MD5 of the user name followed by the password. */
void sdwan_netif_derive_key(struct sdwan_netif *netif)
{
	sdwan_wire_xor_key(netif->username,
			   strnlen(netif->username, SDWAN_USER_LEN),
			   netif->password,
			   strnlen(netif->password, SDWAN_PASS_LEN), netif->xor_key);
}

/* Each field is cleared to its end: nothing of a longer old value stays
 * behind the new one (the password block carries 16 bytes of the field).
 * Text fields of conf are known to end within their fields.
 */
void sdwan_netif_store_texts(struct sdwan_netif *netif,
			     const struct sdwan_netif_conf *conf)
{
	strscpy_pad(netif->peer_domain, conf->peerdomain, sizeof(netif->peer_domain));
	strscpy_pad(netif->username, conf->user, sizeof(netif->username));
	strscpy_pad(netif->password, conf->pass, sizeof(netif->password));
}

/* Text fields of conf are known to end within their fields. */
struct sdwan_netif *sdwan_netif_create(const char *name,
				       const struct sdwan_netif_conf *conf)
{
	struct sdwan_netif *netif;
	struct net_device *dev;

	BUILD_BUG_ON(sizeof(struct sdwan_netif) != 408);
	dev = alloc_netdev(sizeof(*netif), name, NET_NAME_USER,
			   sdwan_netif_setup);
	if (!dev)
		return NULL;
	netif = netdev_priv(dev);
	netif->netifidx = conf->ifidx;
	netif->ipconfig_pending = 0;
	netif->dev = dev;
	netif->conf_mtu = conf->mtu;
	/* Without a configured MTU the device keeps its default. */
	if (conf->mtu)
		dev->mtu = conf->mtu;
	netif->peer_ip = sdwan_get_in4(conf->peerip);
	memcpy(&netif->peer_ip6, conf->peerip6, sizeof(netif->peer_ip6));
	netif->peer_port = conf->peerport;
	netif->encrypt = conf->encrypt;
	sdwan_netif_store_texts(netif, conf);
	sdwan_netif_derive_key(netif);
	sdwan_netif_session_reset(netif);
	return netif;
}

int sdwan_netif_register(struct sdwan_netif *netif)
{
	int err;

	WRITE_ONCE(sdwan_own_dev, netif->dev);
	err = register_netdev(netif->dev);
	WRITE_ONCE(sdwan_own_dev, NULL);
	return err;
}

/* The caller has unlinked the netif already; its private area goes too. */
void sdwan_netif_remove(struct sdwan_netif *netif)
{
	struct net_device *dev = netif->dev;

	pr_info("sdwan net interface %s unregister\n", dev->name);
	WRITE_ONCE(sdwan_own_dev, dev);
	unregister_netdev(dev);
	WRITE_ONCE(sdwan_own_dev, NULL);
	free_netdev(dev);
}

static u16 sdwan_netif_port_base(const struct sdwan_netif *netif)
{
	return SDWAN_PORT_BASE + 1000 * netif->net->netidx +
	       SDWAN_PORT_BLOCK * netif->netifidx;
}

void sdwan_netif_next_port(struct sdwan_netif *netif)
{
	u16 base = sdwan_netif_port_base(netif);
	u16 port = ntohs(netif->my_port);

	port = port + 1 < base + SDWAN_PORT_BLOCK ? port + 1 : base;
	netif->my_port = htons(port);
}

/* A new attempt from the next port of the block. */
void sdwan_netif_restart(struct sdwan_netif *netif)
{
	lockdep_assert_held(&sdwan_table_lock);
	sdwan_netif_next_port(netif);
	netif->state = netif->peer_domain[0] ? SDWAN_NETIF_INIT : SDWAN_NETIF_INIT1;
}

u32 sdwan_now(void)
{
	return (u32)ktime_get_real_seconds();
}

/* Room for UDP, tunnel header, the outer IP header and Ethernet unless l3. */
void sdwan_netif_set_header_room(struct sdwan_netif *netif)
{
	unsigned short room = netif->peer_ip ? 40 : 60;

	lockdep_assert_held(&sdwan_table_lock);
	if (!netif->net->l3)
		room += 10;
	netif->dev->hard_header_len = room;
}

void sdwan_netif_link(struct sdwan_net *net, struct sdwan_netif *netif)
{
	lockdep_assert_held(&sdwan_table_lock);
	net->netifs[netif->netifidx] = netif;
	netif->net = net;
	sdwan_netif_set_header_room(netif);
	net->ifcnt++;
	netif->my_port = htons(sdwan_netif_port_base(netif));
	sdwan_netif_next_port(netif);
	netif->state = netif->peer_domain[0] ? SDWAN_NETIF_INIT : SDWAN_NETIF_INIT1;
}

void sdwan_netif_unlink(struct sdwan_netif *netif)
{
	struct sdwan_net *net = netif->net;

	lockdep_assert_held(&sdwan_table_lock);
	net->netifs[netif->netifidx] = NULL;
	net->ifcnt--;
	netif->net = NULL;
}
