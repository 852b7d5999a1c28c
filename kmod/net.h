/* SPDX-License-Identifier: GPL-2.0 */
/* Nets (the WAN devices the module listens on) and netifs (its tunnel devices). */
#ifndef SDWAN_NET_H
#define SDWAN_NET_H

#include <linux/netdevice.h>
#include <linux/spinlock.h>
#include <linux/in6.h>
#include <linux/if_ether.h>
#include "sdwan_ioctl.h"
#include "compat.h"

#define SDWAN_NETIF_MTU		1436
#define SDWAN_NETIF_TXQLEN	100
#define SDWAN_PORT_BASE		60000
#define SDWAN_PORT_BLOCK	100
#define SDWAN_NETIF_MIN_MTU	68
/* Deepest stack of devices the kernel builds (its MAX_NEST_DEV). */
#define SDWAN_MAX_STACK		8
/* An answer to a query resent up to this many timer runs earlier is taken. */
#define SDWAN_DNS_IDS		4

struct sdwan_net;

/*
 * Private area of a netif device (408 bytes, checked at build time). Every
 * field the timer, the receive handler, the transmit path or the commands
 * touch is guarded by sdwan_table_lock once the netif is linked to its net.
 */
struct sdwan_netif {
	s32 netifidx;
	s32 state;
	u32 auth_time;
	u32 established_time;
	u32 rx_time;
	u32 katick;
	__be32 peer_ip;
	__be32 my_ip;
	struct in6_addr peer_ip6;
	u8 reserved1[16];
	__be16 peer_port;
	__be16 my_port;
	__be32 gateway;
	__be32 dns0;
	__be32 dns1;
	u16 dns_ids[SDWAN_DNS_IDS];	/* IDs of the last DNS queries, to match */
	u16 dns_qtype;		/* an answer; the last one's question type */
	u8 dns_next;		/* slot of dns_ids the next query takes */
	u8 dns_count;		/* slots in use */
	u8 reserved2[36];
	u8 token[4];		/* wire bytes as the server sent them */
	u8 session_id[2];	/* wire bytes as the server sent them */
	u16 peer_mtu;
	u16 conf_mtu;
	u8 encrypt;
	u8 peer_encrypt;
	u8 peer_flag9;
	u32 ipconfig_pending;
	u8 xor_key[8];
	struct sdwan_net *net;
	struct net_device *dev;
	u32 curdelay;
	u32 maxdelay;
	u32 mindelay;
	char peer_domain[SDWAN_DOMAIN_LEN];
	char username[SDWAN_USER_LEN];
	char password[SDWAN_PASS_LEN];
	u32 counters[SDWAN_CNT_MAX];
};

/*
 * One net slot. Guarded by sdwan_table_lock; name and dev change only with
 * RTNL held as well, so RTNL holders may read them without the table lock.
 * A stored dev always carries a reference (dev_tracker), dropped when the
 * device unregisters, the net is removed or the module stops.
 */
struct sdwan_net {
	char name[IFNAMSIZ];
	struct net_device *dev;
	sdwan_dev_tracker dev_tracker;
	__be32 ip;
	__be32 nexthop;
	__be32 dns;
	struct in6_addr ip6;
	struct in6_addr nexthop6;
	struct in6_addr dns6;
	u16 ipid;
	u8 gatewaymac[ETH_ALEN];
	u16 gatewayvalid;
	u32 l3;
	s32 ifcnt;
	struct sdwan_netif *netifs[SDWAN_MAX_NETIFS];
	s32 reserved;		/* -1 from creation on; only reported */
	u32 netidx;
	s32 skbholds;
	u32 rxpkts;
	u32 txpkts;
	u32 panic_if;
};

/* Guards sdwan_nets[], sdwan_netcnt and everything linked to the slots.
 * Always taken with spin_lock_bh(); never held while taking RTNL or sleeping.
 */
extern spinlock_t sdwan_table_lock;
extern struct sdwan_net sdwan_nets[SDWAN_MAX_NETS];
extern u32 sdwan_netcnt;

/* The 2-byte protocol tag shared with the server (module parameter). */
extern ushort sdwan_proto_tag;

/* A netif device being registered or unregistered by us; the notifier skips it. */
extern struct net_device *sdwan_own_dev;

struct sdwan_net *sdwan_net_find(const char *name);
void sdwan_net_init(struct sdwan_net *net, const struct sdwan_net_conf *conf);
void sdwan_net_update(struct sdwan_net *net, const struct sdwan_net_conf *conf);
bool sdwan_net_dev_bound(const struct net_device *dev);
void sdwan_net_set_dev(struct sdwan_net *net, struct net_device *dev);
void sdwan_net_reset(struct sdwan_net *net);

int sdwan_net_attach(struct net_device *dev, struct sdwan_net *net);
void sdwan_net_detach(struct net_device *dev);
void sdwan_net_release_dev(struct net_device *dev, sdwan_dev_tracker *tracker);

bool sdwan_net_wan_refused(struct net_device *dev);
void sdwan_net_wan_register(struct net_device *dev);
void sdwan_net_wan_unregister(struct net_device *dev);
void sdwan_net_wan_restacked(void);
void sdwan_net_remove_all(void);

bool sdwan_netif_is_ours(const struct net_device *dev);
struct sdwan_netif *sdwan_netif_create(const char *name,
				       const struct sdwan_netif_conf *conf);
int sdwan_netif_register(struct sdwan_netif *netif);
void sdwan_netif_remove(struct sdwan_netif *netif);
void sdwan_netif_link(struct sdwan_net *net, struct sdwan_netif *netif);
void sdwan_netif_unlink(struct sdwan_netif *netif);
void sdwan_netif_store_texts(struct sdwan_netif *netif,
			     const struct sdwan_netif_conf *conf);
void sdwan_netif_session_reset(struct sdwan_netif *netif);
void sdwan_netif_derive_key(struct sdwan_netif *netif);
void sdwan_netif_set_header_room(struct sdwan_netif *netif);
void sdwan_netif_next_port(struct sdwan_netif *netif);
void sdwan_netif_restart(struct sdwan_netif *netif);

/* Wall-clock seconds truncated to 32 bits, compared without sign. */
u32 sdwan_now(void);

#endif /* SDWAN_NET_H */
