// SPDX-License-Identifier: GPL-2.0
/*
 * The control device /dev/sdwan: nine ioctl commands over the records of
 * sdwan_ioctl.h. A refused command is logged and still returns 0; only a
 * caller without CAP_NET_ADMIN over the initial network namespace (-EPERM),
 * copy failures (-EFAULT) and unknown commands (-ENOIOCTLCMD) fail the call.
 */
#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/rtnetlink.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include <net/net_namespace.h>
#include "net.h"
#include "timer.h"
#include "wire.h"
#include "ctl.h"

#define SDWAN_PASS_MASK "********"

static int sdwan_ctl_copy_in(void *rec, const void __user *uarg, size_t len,
			     const char *cmd)
{
	if (copy_from_user(rec, uarg, len)) {
		memset(rec, 0, len);
		pr_err("copy %s from user failed\n", cmd);
		return -EFAULT;
	}
	return 0;
}

static int sdwan_ctl_copy_out(void __user *uarg, const void *rec, size_t len,
			      const char *cmd)
{
	if (copy_to_user(uarg, rec, len)) {
		pr_err("copy %s to user failed\n", cmd);
		return -EFAULT;
	}
	return 0;
}

/* A text field must end within its bytes: it is never printed or copied otherwise. */
#define sdwan_terminated(field) (strnlen(field, sizeof(field)) < sizeof(field))

static bool sdwan_ctl_text_ok(bool ok, const char *cmd)
{
	if (!ok)
		pr_err("%s record text field not terminated\n", cmd);
	return ok;
}

static bool sdwan_ctl_net_name_ok(const struct sdwan_net_conf *conf, const char *cmd)
{
	if (!sdwan_ctl_text_ok(sdwan_terminated(conf->ifname), cmd))
		return false;
	if (!conf->ifname[0]) {
		pr_err("none wan device indicated\n");
		return false;
	}
	return true;
}

static void sdwan_ctl_net_add(struct sdwan_net_conf *conf)
{
	struct net_device *dev;
	struct sdwan_net *net;
	bool attach = false;
	int i;

	if (!sdwan_ctl_net_name_ok(conf, "SDWAN_NET_ADD"))
		return;
	/* Lookup, store and attach under one RTNL hold: the device cannot go
	 * away before the notifier would see it stored.
	 */
	rtnl_lock();
	dev = __dev_get_by_name(&init_net, conf->ifname);
	/* Taken as a name without a device. */
	if (dev && sdwan_net_wan_refused(dev))
		dev = NULL;
	spin_lock_bh(&sdwan_table_lock);
	net = sdwan_net_find(conf->ifname);
	if (net) {
		sdwan_net_update(net, conf);
		goto out;
	}
	for (i = 0; i < SDWAN_MAX_NETS && !net; i++)
		if (!sdwan_nets[i].name[0])
			net = &sdwan_nets[i];
	if (!net) {
		pr_err("wan interface %s alloc failed\n", conf->ifname);
		goto out;
	}
	sdwan_net_init(net, conf);
	/* A device renamed away from another net's name stays with that net. */
	if (dev && !sdwan_net_dev_bound(dev)) {
		sdwan_net_set_dev(net, dev);
		attach = true;
	}
out:
	spin_unlock_bh(&sdwan_table_lock);
	/* The net keeps the device even when another handler owns it. */
	if (attach)
		sdwan_net_attach(dev, net);
	rtnl_unlock();
}

static void sdwan_ctl_net_set(struct sdwan_net_conf *conf)
{
	struct net_device *dev;
	struct sdwan_net *net;

	if (!sdwan_ctl_net_name_ok(conf, "SDWAN_NET_SET"))
		return;
	/* The net never stores such a device; the operator is told why. */
	rtnl_lock();
	dev = __dev_get_by_name(&init_net, conf->ifname);
	if (dev)
		sdwan_net_wan_refused(dev);
	rtnl_unlock();
	spin_lock_bh(&sdwan_table_lock);
	net = sdwan_net_find(conf->ifname);
	if (!net)
		pr_err("wan interface %s not attached\n", conf->ifname);
	else
		sdwan_net_update(net, conf);
	spin_unlock_bh(&sdwan_table_lock);
}

static void sdwan_ctl_net_rmv(struct sdwan_net_conf *conf)
{
	struct net_device *dev = NULL;
	sdwan_dev_tracker tracker;
	struct sdwan_net *net;

	if (!sdwan_ctl_net_name_ok(conf, "SDWAN_NET_RMV"))
		return;
	rtnl_lock();
	spin_lock_bh(&sdwan_table_lock);
	net = sdwan_net_find(conf->ifname);
	if (!net) {
		pr_err("remove sdwan net %s not exist\n", conf->ifname);
	} else if (net->ifcnt) {
		pr_err("remove sdwan net %s netif count %d\n", conf->ifname,
		       net->ifcnt);
	} else {
		dev = net->dev;
		tracker = net->dev_tracker;
		sdwan_net_reset(net);
	}
	spin_unlock_bh(&sdwan_table_lock);
	if (dev)
		sdwan_net_release_dev(dev, &tracker);
	rtnl_unlock();
}

static void sdwan_ctl_net_status(struct sdwan_net_stat *st)
{
	struct sdwan_net *net;

	if (!sdwan_ctl_text_ok(sdwan_terminated(st->wandev), "SDWAN_NET_STATUS"))
		return;
	if (!st->wandev[0]) {
		pr_err("net update stats none name\n");
		return;
	}
	spin_lock_bh(&sdwan_table_lock);
	net = sdwan_net_find(st->wandev);
	if (!net) {
		pr_err("net update stats %s not exist\n", st->wandev);
		goto out;
	}
	memcpy(st->ip, &net->ip, 4);
	memcpy(st->nexthop, &net->nexthop, 4);
	memcpy(st->dns, &net->dns, 4);
	memcpy(st->ip6, &net->ip6, 16);
	memcpy(st->nexthop6, &net->nexthop6, 16);
	memcpy(st->dns6, &net->dns6, 16);
	st->ipid = net->ipid;
	memcpy(st->gatewaymac, net->gatewaymac, ETH_ALEN);
	st->gatewayvalid = net->gatewayvalid;
	st->reserved = (u16)net->reserved;
	st->netidx = net->netidx;
	st->l3 = (u8)net->l3;
	st->ifcnt = net->ifcnt;
	st->skbholds = net->skbholds;
	st->rxpkts = net->rxpkts;
	st->txpkts = net->txpkts;
	st->panic_if = net->panic_if;
out:
	spin_unlock_bh(&sdwan_table_lock);
}

/*
 * The netif MTU: 0 keeps the device's default; any other at least 68, and no
 * larger than what still fits the WAN device once wrapped (headers for an
 * IPv6 server unless an IPv4 address is given, as the header room counts
 * them). A net without its device yet bounds nothing more; its transmit
 * then drops what does not fit.
 */
static bool sdwan_ctl_netif_mtu_ok(const struct sdwan_netif_conf *conf)
{
	unsigned int wrap = SDWAN_HDR_LEN + SDWAN_UDP_HLEN +
			    (memchr_inv(conf->peerip, 0, 4) ? SDWAN_IP4_HLEN :
							      SDWAN_IP6_HLEN);
	unsigned int max = U16_MAX, wan_mtu;
	struct sdwan_net *net;

	if (!conf->mtu)
		return true;
	spin_lock_bh(&sdwan_table_lock);
	net = sdwan_net_find(conf->ifname);
	if (net && net->dev) {
		wan_mtu = READ_ONCE(net->dev->mtu);
		max = wan_mtu > wrap ? wan_mtu - wrap : 0;
	}
	spin_unlock_bh(&sdwan_table_lock);
	if (conf->mtu >= SDWAN_NETIF_MIN_MTU && conf->mtu <= max)
		return true;
	pr_err("sdwan netif mtu %u out of range %u..%u\n", conf->mtu,
	       SDWAN_NETIF_MIN_MTU, max);
	return false;
}

/* The parameter checks of NETIF_ADD and NETIF_SET, in their order. */
static bool sdwan_ctl_netif_params_ok(const struct sdwan_netif_conf *conf,
				      const char *cmd)
{
	static const u8 zero6[16];

	if (!sdwan_ctl_text_ok(sdwan_terminated(conf->ifname) &&
			       sdwan_terminated(conf->peerdomain) &&
			       sdwan_terminated(conf->user) &&
			       sdwan_terminated(conf->pass), cmd))
		return false;
	if (!conf->ifname[0]) {
		pr_err("none wan device indicated\n");
		return false;
	}
	if (conf->ifidx < 0 || conf->ifidx >= SDWAN_MAX_NETIFS) {
		pr_err("sdwan netif index %d out of range\n", conf->ifidx);
		return false;
	}
	if (!conf->user[0] || !conf->pass[0]) {
		/* The password itself never reaches the log. */
		pr_err("username: %s or password %s not setted\n", conf->user,
		       conf->pass[0] ? SDWAN_PASS_MASK : "");
		return false;
	}
	if (!conf->peerdomain[0] && !memchr_inv(conf->peerip, 0, 4) &&
	    !memcmp(conf->peerip6, zero6, 16)) {
		pr_err("server domain %s or server IP %pI4 not setted\n",
		       conf->peerdomain, conf->peerip);
		return false;
	}
	if (!conf->peerport) {
		pr_err("server port not setted\n");
		return false;
	}
	return sdwan_ctl_netif_mtu_ok(conf);
}

static void sdwan_ctl_netif_add(struct sdwan_netif_conf *conf)
{
	struct sdwan_netif *netif;
	struct sdwan_net *net;
	char name[IFNAMSIZ];
	bool exists;

	if (!sdwan_ctl_netif_params_ok(conf, "SDWAN_NETIF_ADD")) {
		pr_err("add netif param invalid\n");
		return;
	}
	/* A WAN name longer than 9 characters would give a cut netif name. */
	if (snprintf(name, sizeof(name), "%s.%s%d", conf->ifname, "ulok",
		     conf->ifidx) >= sizeof(name)) {
		pr_err("sdwan netif name %s.%s%d too long\n", conf->ifname,
		       "ulok", conf->ifidx);
		goto fail;
	}
	rcu_read_lock();
	exists = dev_get_by_name_rcu(&init_net, name);
	rcu_read_unlock();
	if (exists) {
		pr_err("sdwan netif ifname %s already exist\n", name);
		goto fail;
	}
	netif = sdwan_netif_create(name, conf);
	if (!netif) {
		pr_err("add sdwan netif %s alloc netdev failed\n", name);
		goto fail;
	}
	if (sdwan_netif_register(netif)) {
		pr_err("register sdwan netif %s failed\n", name);
		free_netdev(netif->dev);
		goto fail;
	}
	rtnl_lock();
	dev_open(netif->dev, NULL);
	rtnl_unlock();
	pr_info("sdwan netif interface %s registed\n", netif->dev->name);

	spin_lock_bh(&sdwan_table_lock);
	net = sdwan_net_find(conf->ifname);
	if (!net) {
		pr_err("add sdwan netif %s is not attached\n", conf->ifname);
	} else if (net->netifs[conf->ifidx]) {
		pr_err("add sdwan netif conflict\n");
	} else if (net->ifcnt >= SDWAN_MAX_NETIFS) {
		pr_err("add sdwan %s netif is full\n", conf->ifname);
	} else {
		sdwan_netif_link(net, netif);
		spin_unlock_bh(&sdwan_table_lock);
		return;
	}
	spin_unlock_bh(&sdwan_table_lock);
	sdwan_netif_remove(netif);
	return;
fail:
	pr_err("add sdwan %s index %d alloc failed\n", conf->ifname, conf->ifidx);
}

static void sdwan_ctl_netif_rmv(struct sdwan_netif_conf *conf)
{
	struct sdwan_netif *netif = NULL;
	struct sdwan_net *net;

	if (!sdwan_ctl_text_ok(sdwan_terminated(conf->ifname), "SDWAN_NETIF_RMV"))
		return;
	if (conf->ifidx < 0 || conf->ifidx >= SDWAN_MAX_NETIFS) {
		pr_err("remove sdwan %s netif %d outof range\n", conf->ifname,
		       conf->ifidx);
		return;
	}
	spin_lock_bh(&sdwan_table_lock);
	net = sdwan_net_find(conf->ifname);
	if (!net) {
		pr_err("remove sdwan net %s is not attached\n", conf->ifname);
	} else if (!net->netifs[conf->ifidx]) {
		pr_err("remove sdwan %s netif %d not exist\n", conf->ifname,
		       conf->ifidx);
	} else {
		netif = net->netifs[conf->ifidx];
		sdwan_netif_unlink(netif);
	}
	spin_unlock_bh(&sdwan_table_lock);
	if (netif)
		sdwan_netif_remove(netif);
}

static bool sdwan_ctl_netif_same(const struct sdwan_netif *netif,
				 const struct sdwan_netif_conf *conf)
{
	return !memcmp(&netif->peer_ip, conf->peerip, 4) &&
	       netif->peer_port == conf->peerport &&
	       netif->encrypt == conf->encrypt &&
	       !strncmp(netif->username, conf->user, SDWAN_USER_LEN) &&
	       !strncmp(netif->password, conf->pass, SDWAN_PASS_LEN) &&
	       !strncmp(netif->peer_domain, conf->peerdomain, SDWAN_DOMAIN_LEN) &&
	       !memcmp(&netif->peer_ip6, conf->peerip6, 16);
}

static void sdwan_ctl_netif_set(struct sdwan_netif_conf *conf)
{
	struct sdwan_netif *netif;
	struct sdwan_net *net;

	if (!sdwan_ctl_netif_params_ok(conf, "SDWAN_NETIF_SET")) {
		if (sdwan_terminated(conf->ifname))
			pr_err("set sdwan %s netif %d outof range\n",
			       conf->ifname, conf->ifidx);
		return;
	}
	spin_lock_bh(&sdwan_table_lock);
	net = sdwan_net_find(conf->ifname);
	netif = net ? net->netifs[conf->ifidx] : NULL;
	if (!net) {
		pr_err("set sdwan netif %s is not attached\n", conf->ifname);
	} else if (!netif) {
		pr_err("set sdwan %s netif %d not exist\n", conf->ifname,
		       conf->ifidx);
	} else if (!sdwan_ctl_netif_same(netif, conf)) {
		/* State and port stay: the timeouts restart the handshake. */
		memcpy(&netif->peer_ip, conf->peerip, 4);
		netif->conf_mtu = conf->mtu;
		memcpy(&netif->peer_ip6, conf->peerip6, 16);
		netif->peer_port = conf->peerport;
		netif->encrypt = conf->encrypt;
		sdwan_netif_store_texts(netif, conf);
		sdwan_netif_derive_key(netif);
		sdwan_netif_session_reset(netif);
		/* A server now reached over the other family needs other room. */
		sdwan_netif_set_header_room(netif);
	}
	spin_unlock_bh(&sdwan_table_lock);
}

static void sdwan_ctl_netif_status(struct sdwan_netif_stat *st)
{
	struct sdwan_netif *netif;
	struct sdwan_net *net;
	u16 session;

	if (!sdwan_ctl_text_ok(sdwan_terminated(st->netifname),
			       "SDWAN_NETIF_STATUS"))
		return;
	if (!st->netifname[0] || st->netifidx >= SDWAN_MAX_NETIFS) {
		pr_err("update stats invalid params\n");
		return;
	}
	spin_lock_bh(&sdwan_table_lock);
	net = sdwan_net_find(st->netifname);
	netif = net ? net->netifs[st->netifidx] : NULL;
	if (!net) {
		pr_err("update stats %s not attached\n", st->netifname);
		goto out;
	}
	if (!netif) {
		pr_err("update stats %s netif %u not exist\n", st->netifname,
		       st->netifidx);
		goto out;
	}
	strscpy(st->netifname, netif->dev->name, sizeof(st->netifname));
	st->netifidx = netif->netifidx;
	st->state = netif->state;
	memcpy(st->peer_ip, &netif->peer_ip, 4);
	memcpy(st->my_ip, &netif->my_ip, 4);
	memcpy(st->peer_ip6, &netif->peer_ip6, 16);
	st->peer_port = ntohs(netif->peer_port);
	st->my_port = ntohs(netif->my_port);
	memcpy(st->gateway, &netif->gateway, 4);
	memcpy(st->dns0, &netif->dns0, 4);
	memcpy(st->dns1, &netif->dns1, 4);
	memcpy(&st->token, netif->token, 4);
	memcpy(&session, netif->session_id, sizeof(session));
	st->session_id = session;
	st->peer_mtu = netif->peer_mtu;
	st->mtu = netif->dev->mtu;
	st->peer_encrypt = netif->peer_encrypt;
	st->encrypt = netif->encrypt;
	st->peer_flag9 = netif->peer_flag9;
	st->reserved3 = 0;
	st->maxdelay = netif->maxdelay;
	st->mindelay = netif->mindelay;
	st->curdelay = netif->curdelay;
	st->auth_time = netif->auth_time;
	st->established_time = netif->established_time;
	st->rx_time = netif->rx_time;
	memcpy(st->peer_domain, netif->peer_domain, SDWAN_DOMAIN_LEN);
	memcpy(st->username, netif->username, SDWAN_USER_LEN);
	memcpy(st->password, netif->password, SDWAN_PASS_LEN);
	BUILD_BUG_ON(sizeof(st->counters) != sizeof(netif->counters));
	memcpy(st->counters, netif->counters, sizeof(st->counters));
out:
	spin_unlock_bh(&sdwan_table_lock);
}

static long sdwan_ctl_status(void __user *uarg)
{
	struct sdwan_status st = {
		.netcnt = READ_ONCE(sdwan_netcnt),
		.one = 1,
		.ticks = READ_ONCE(sdwan_ticks),
	};

	return sdwan_ctl_copy_out(uarg, &st, sizeof(st), "SDWAN_STATUS");
}

/* Copy in, act (also on a refused record), copy the whole record back. */
#define SDWAN_CTL_CMD(uarg, type, fn, name)				\
	({								\
		type rec;						\
		long ret = sdwan_ctl_copy_in(&rec, uarg, sizeof(rec), name); \
		if (!ret) {						\
			fn(&rec);					\
			ret = sdwan_ctl_copy_out(uarg, &rec, sizeof(rec), name); \
		}							\
		ret;							\
	})

static long sdwan_ctl_ioctl(struct file *file, unsigned int cmd,
			    unsigned long arg)
{
	void __user *uarg = (void __user *)arg;

	/* Records carry passwords, and the commands change the system's
	 * devices: only a network administrator of the namespace that holds
	 * them (the initial one) is answered.
	 */
	if (!ns_capable(init_net.user_ns, CAP_NET_ADMIN))
		return -EPERM;
	switch (cmd) {
	case SDWAN_NET_ADD:
		return SDWAN_CTL_CMD(uarg, struct sdwan_net_conf,
				     sdwan_ctl_net_add, "SDWAN_NET_ADD");
	case SDWAN_NET_RMV:
		return SDWAN_CTL_CMD(uarg, struct sdwan_net_conf,
				     sdwan_ctl_net_rmv, "SDWAN_NET_RMV");
	case SDWAN_NET_SET:
		return SDWAN_CTL_CMD(uarg, struct sdwan_net_conf,
				     sdwan_ctl_net_set, "SDWAN_NET_SET");
	case SDWAN_NET_STATUS:
		return SDWAN_CTL_CMD(uarg, struct sdwan_net_stat,
				     sdwan_ctl_net_status, "SDWAN_NET_STATUS");
	case SDWAN_NETIF_ADD:
		return SDWAN_CTL_CMD(uarg, struct sdwan_netif_conf,
				     sdwan_ctl_netif_add, "SDWAN_NETIF_ADD");
	case SDWAN_NETIF_RMV:
		return SDWAN_CTL_CMD(uarg, struct sdwan_netif_conf,
				     sdwan_ctl_netif_rmv, "SDWAN_NETIF_RMV");
	case SDWAN_NETIF_SET:
		return SDWAN_CTL_CMD(uarg, struct sdwan_netif_conf,
				     sdwan_ctl_netif_set, "SDWAN_NETIF_SET");
	case SDWAN_NETIF_STATUS:
		return SDWAN_CTL_CMD(uarg, struct sdwan_netif_stat,
				     sdwan_ctl_netif_status, "SDWAN_NETIF_STATUS");
	case SDWAN_STATUS:
		return sdwan_ctl_status(uarg);
	default:
		return -ENOIOCTLCMD;
	}
}

static const struct file_operations sdwan_ctl_fops = {
	.owner = THIS_MODULE,
	.unlocked_ioctl = sdwan_ctl_ioctl,
};

static struct miscdevice sdwan_ctl_misc = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = SDWAN_DEV_NAME,
	.fops = &sdwan_ctl_fops,
	.mode = 0600,
};

int sdwan_ctl_init(void)
{
	return misc_register(&sdwan_ctl_misc);
}

void sdwan_ctl_uninit(void)
{
	misc_deregister(&sdwan_ctl_misc);
}
