// SPDX-License-Identifier: GPL-2.0
/*
 * The control socket and the address setup of netif devices. The interface
 * address ioctls take their request only from user memory on kernels without
 * set_fs(), so the requests go to rtnetlink instead: a route netlink socket
 * of the initial namespace, given a file (whose credentials, those of the
 * loading process, rtnetlink checks) and answered synchronously. Also the
 * check that a granted address leaves the other devices' networks alone.
 */
#include <linux/file.h>
#include <linux/inetdevice.h>
#include <linux/net.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/socket.h>
#include <linux/uio.h>
#include <net/net_namespace.h>
#include <net/netlink.h>
#include <net/sock.h>
#include "addr.h"
#include "net.h"

#define SDWAN_PREFIXLEN	24	/* netmask 255.255.255.0 */
#define SDWAN_OLD_MAX	4	/* other addresses removed per setup */

static struct socket *sdwan_ctl_sock;
static struct file *sdwan_ctl_file;
static u32 sdwan_ctl_seq;

int sdwan_addr_init(void)
{
	struct file *file;
	int err;

	err = sock_create_kern(&init_net, AF_NETLINK, SOCK_RAW, NETLINK_ROUTE,
			       &sdwan_ctl_sock);
	if (err)
		return err;
	file = sock_alloc_file(sdwan_ctl_sock, 0, NULL);
	if (IS_ERR(file)) {
		/* sock_alloc_file() released the socket. */
		sdwan_ctl_sock = NULL;
		return PTR_ERR(file);
	}
	sdwan_ctl_file = file;
	return 0;
}

void sdwan_addr_uninit(void)
{
	if (sdwan_ctl_file)
		fput(sdwan_ctl_file);
	sdwan_ctl_file = NULL;
	sdwan_ctl_sock = NULL;
}

struct sdwan_addr_req {
	struct nlmsghdr nh;
	struct ifaddrmsg ifa;
	struct nlattr local_hdr;
	__be32 local;
	struct nlattr addr_hdr;
	__be32 addr;
};

/* The answer to request seq: 0 or the negative error rtnetlink gave. */
static int sdwan_addr_ack(u32 seq)
{
	union {
		struct nlmsghdr nh;
		u8 buf[NLMSG_SPACE(sizeof(struct nlmsgerr)) + 256];
	} ans;
	struct msghdr msg = {};
	struct kvec iov;
	int n;

	for (;;) {
		iov.iov_base = &ans;
		iov.iov_len = sizeof(ans);
		n = kernel_recvmsg(sdwan_ctl_sock, &msg, &iov, 1, sizeof(ans),
				   MSG_DONTWAIT);
		if (n < 0)
			return n;
		if (n < (int)NLMSG_SPACE(sizeof(struct nlmsgerr)) ||
		    ans.nh.nlmsg_type != NLMSG_ERROR)
			continue;
		/* Stale answers of an earlier setup are skipped. */
		if (ans.nh.nlmsg_seq == seq)
			return ((struct nlmsgerr *)NLMSG_DATA(&ans.nh))->error;
	}
}

static int sdwan_addr_request(int type, int ifindex, __be32 ip, u8 prefixlen)
{
	struct sdwan_addr_req req = {};
	struct msghdr msg = {};
	struct kvec iov = { .iov_base = &req, .iov_len = sizeof(req) };
	u32 seq = ++sdwan_ctl_seq;
	int err;

	BUILD_BUG_ON(sizeof(req) != NLMSG_LENGTH(sizeof(struct ifaddrmsg)) +
		     2 * nla_total_size(4));
	req.nh.nlmsg_len = sizeof(req);
	req.nh.nlmsg_type = type;
	req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
	if (type == RTM_NEWADDR)
		req.nh.nlmsg_flags |= NLM_F_CREATE | NLM_F_REPLACE;
	req.nh.nlmsg_seq = seq;
	req.ifa.ifa_family = AF_INET;
	req.ifa.ifa_prefixlen = prefixlen;
	req.ifa.ifa_scope = RT_SCOPE_UNIVERSE;
	req.ifa.ifa_index = ifindex;
	req.local_hdr.nla_len = nla_attr_size(4);
	req.local_hdr.nla_type = IFA_LOCAL;
	req.local = ip;
	req.addr_hdr.nla_len = nla_attr_size(4);
	req.addr_hdr.nla_type = IFA_ADDRESS;
	req.addr = ip;

	err = kernel_sendmsg(sdwan_ctl_sock, &msg, &iov, 1, sizeof(req));
	if (err < 0)
		return err;
	return sdwan_addr_ack(seq);
}

int sdwan_addr_set(struct net_device *dev, __be32 ip)
{
	struct { __be32 ip; u8 prefixlen; } old[SDWAN_OLD_MAX];
	const struct in_ifaddr *ifa;
	struct in_device *in_dev;
	int i, n = 0, err = 0;
	bool registered;

	might_sleep();
	rtnl_lock();
	registered = dev->reg_state == NETREG_REGISTERED;
	in_dev = registered ? __in_dev_get_rtnl(dev) : NULL;
	if (in_dev) {
		in_dev_for_each_ifa_rtnl(ifa, in_dev) {
			if (n == SDWAN_OLD_MAX)
				break;
			if (ifa->ifa_local == ip &&
			    ifa->ifa_prefixlen == SDWAN_PREFIXLEN)
				continue;
			old[n].ip = ifa->ifa_local;
			old[n++].prefixlen = ifa->ifa_prefixlen;
		}
	}
	rtnl_unlock();
	if (!registered)
		return -ENODEV;

	/* An address granted by an earlier session goes: the netif has one. */
	for (i = 0; i < n; i++)
		err |= sdwan_addr_request(RTM_DELADDR, dev->ifindex, old[i].ip,
					  old[i].prefixlen);
	return err | sdwan_addr_request(RTM_NEWADDR, dev->ifindex, ip,
					SDWAN_PREFIXLEN);
}

/* ip/24 and a/len share an address when they agree on the shorter prefix. */
static bool sdwan_addr_meets(__be32 ip, __be32 a, u8 len)
{
	return !((ip ^ a) & inet_make_mask(min_t(u8, len, SDWAN_PREFIXLEN)));
}

bool sdwan_addr_overlaps(const struct net_device *dev, __be32 ip,
			 char other[IFNAMSIZ])
{
	const struct in_ifaddr *ifa;
	struct in_device *in_dev;
	struct net_device *d;

	for_each_netdev_rcu(dev_net(dev), d) {
		/* Netifs to one server are granted addresses of its one /24. */
		bool netif = sdwan_netif_is_ours(d);

		if (d == dev)
			continue;
		in_dev = __in_dev_get_rcu(d);
		if (!in_dev)
			continue;
		in_dev_for_each_ifa_rcu(ifa, in_dev) {
			u8 len = ifa->ifa_prefixlen;
			bool hit = ifa->ifa_local == ip;

			/* The peer's side of a point-to-point address too. */
			if (!netif)
				hit |= sdwan_addr_meets(ip, ifa->ifa_local, len) ||
				       sdwan_addr_meets(ip, ifa->ifa_address, len);
			if (hit) {
				strscpy(other, d->name, IFNAMSIZ);
				return true;
			}
		}
	}
	return false;
}
