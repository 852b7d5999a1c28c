/* SPDX-License-Identifier: GPL-2.0 */
/* The control socket and the netifs' address setup. */
#ifndef SDWAN_ADDR_H
#define SDWAN_ADDR_H

#include <linux/netdevice.h>

int sdwan_addr_init(void);
void sdwan_addr_uninit(void);
/* Gives dev the address ip/24 in place of its other IPv4 addresses. May
 * sleep; takes RTNL itself, so the caller holds neither RTNL nor the table
 * lock. Returns 0, or the bitwise OR of the failed requests' results. */
int sdwan_addr_set(struct net_device *dev, __be32 ip);
/* Whether ip or its /24 meets an address or a connected subnet of another
 * device of dev's namespace (of another netif: only the address itself);
 * the first such device's name into other. RCU read side held. */
bool sdwan_addr_overlaps(const struct net_device *dev, __be32 ip,
			 char other[IFNAMSIZ]);

#endif /* SDWAN_ADDR_H */
