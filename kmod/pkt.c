// SPDX-License-Identifier: GPL-2.0
/*
 * Packets the module builds itself (DNS queries, AUTH requests, keepalives)
 * and the hand-off of every packet, built or wrapped, straight to the WAN
 * device's driver: no queueing discipline, the queue's own transmit lock.
 */
#include <linux/etherdevice.h>
#include <linux/if_ether.h>
#include <linux/netdevice.h>
#include <linux/timekeeping.h>
#include <net/checksum.h>
#include <net/ipv6.h>
#include "pkt.h"
#include "wire.h"

static void sdwan_outer_common(struct sdwan_outer *o, struct sdwan_net *net,
			       const struct sdwan_netif *netif, bool v4)
{
	memset(o, 0, sizeof(*o));
	o->v4 = v4;
	o->l3 = net->l3;
	o->sport = ntohs(netif->my_port);
	if (v4) {
		memcpy(o->saddr, &net->ip, 4);
		o->ipid = net->ipid++;
	} else {
		memcpy(o->saddr, &net->ip6, 16);
	}
	memcpy(o->dmac, net->gatewaymac, ETH_ALEN);
	memcpy(o->smac, net->dev->dev_addr, ETH_ALEN);
}

void sdwan_outer_to_peer(struct sdwan_outer *o, struct sdwan_net *net,
			 const struct sdwan_netif *netif)
{
	lockdep_assert_held(&sdwan_table_lock);
	sdwan_outer_common(o, net, netif, netif->peer_ip != 0);
	o->dport = ntohs(netif->peer_port);
	if (o->v4)
		memcpy(o->daddr, &netif->peer_ip, 4);
	else
		memcpy(o->daddr, &netif->peer_ip6, 16);
}

void sdwan_outer_to_dns(struct sdwan_outer *o, struct sdwan_net *net,
			const struct sdwan_netif *netif)
{
	lockdep_assert_held(&sdwan_table_lock);
	sdwan_outer_common(o, net, netif, net->dns != 0);
	o->dport = SDWAN_DNS_PORT;
	if (o->v4)
		memcpy(o->daddr, &net->dns, 4);
	else
		memcpy(o->daddr, &net->dns6, 16);
}

void sdwan_outer_push(struct sk_buff *skb, const struct sdwan_outer *o,
		      u32 payload_sum)
{
	u16 udp_len = skb->len + SDWAN_UDP_HLEN;
	u8 *udp = skb_push(skb, SDWAN_UDP_HLEN);
	__be16 proto;

	skb_reset_transport_header(skb);
	if (o->v4) {
		sdwan_wire_udp4(udp, o->sport, o->dport, udp_len, o->saddr,
				o->daddr, payload_sum);
		sdwan_wire_ip4(skb_push(skb, SDWAN_IP4_HLEN),
			       udp_len + SDWAN_IP4_HLEN, o->ipid, o->saddr,
			       o->daddr);
		proto = htons(ETH_P_IP);
	} else {
		sdwan_wire_udp6(udp, o->sport, o->dport, udp_len, o->saddr,
				o->daddr, payload_sum);
		sdwan_wire_ip6(skb_push(skb, SDWAN_IP6_HLEN), udp_len, o->saddr,
			       o->daddr);
		proto = htons(ETH_P_IPV6);
	}
	skb_reset_network_header(skb);
	skb->protocol = proto;
	if (!o->l3)
		sdwan_wire_eth(skb_push(skb, ETH_HLEN), o->dmac, o->smac,
			       ntohs(proto));
	skb_reset_mac_header(skb);
	/* Every checksum is complete: nothing is left to the driver. */
	skb->ip_summed = CHECKSUM_NONE;
}

u32 sdwan_skb_sum(const struct sk_buff *skb, int off, int len)
{
	/* The folded sum stored in memory is the sum of big-endian words. */
	u16 folded = ~(__force u16)csum_fold(skb_checksum(skb, off, len, 0));

	return be16_to_cpu((__force __be16)folded);
}

void sdwan_pkt_xmit(struct net_device *dev, struct sk_buff *skb)
{
	const struct net_device_ops *ops = dev->netdev_ops;
	netdev_tx_t rc = NETDEV_TX_BUSY;
	struct netdev_queue *txq;
	int cpu = smp_processor_id();
	u16 q = 0;

	skb->dev = dev;
	if (ops->ndo_select_queue)
		q = netdev_cap_txqueue(dev, ops->ndo_select_queue(dev, skb, NULL));
	skb_set_queue_mapping(skb, q);
	txq = netdev_get_tx_queue(dev, q);

	HARD_TX_LOCK(dev, txq, cpu);
	if (netif_running(dev) && !netif_xmit_frozen_or_stopped(txq))
		rc = netdev_start_xmit(skb, dev, txq, false);
	HARD_TX_UNLOCK(dev, txq);
	if (!dev_xmit_complete(rc))
		kfree_skb(skb);
}

/* A buffer with room for the WAN device's header room and the outer headers. */
static struct sk_buff *sdwan_pkt_alloc(struct sdwan_net *net, unsigned int len)
{
	unsigned int room = LL_RESERVED_SPACE(net->dev) + SDWAN_OUTER_MAX;
	struct sk_buff *skb = alloc_skb(room + len, GFP_ATOMIC);

	if (!skb)
		return NULL;
	skb_reserve(skb, room);
	net->skbholds++;
	return skb;
}

/* Outer headers on a payload already in skb, then the hand-off. */
static void sdwan_pkt_send(struct sdwan_net *net, struct sk_buff *skb,
			   const struct sdwan_outer *o)
{
	sdwan_outer_push(skb, o, sdwan_wire_sum(skb->data, skb->len, 0));
	net->skbholds--;
	net->txpkts++;
	sdwan_pkt_xmit(net->dev, skb);
}

static bool sdwan_net_has_ip(const struct sdwan_net *net)
{
	return net->ip || !ipv6_addr_any(&net->ip6);
}

bool sdwan_pkt_send_dns(struct sdwan_net *net, struct sdwan_netif *netif)
{
	struct sdwan_outer o;
	struct sk_buff *skb;
	u16 qtype = net->dns ? SDWAN_QTYPE_A : SDWAN_QTYPE_AAAA;
	u16 id = (u16)sdwan_now();
	size_t n;

	if (!net->dev || !sdwan_net_has_ip(net))
		return false;
	skb = sdwan_pkt_alloc(net, 256);
	if (!skb)
		return false;
	n = sdwan_wire_dns_query(skb->data, 256, id, netif->peer_domain, qtype);
	if (!n) {
		net->skbholds--;
		kfree_skb(skb);
		return false;
	}
	skb_put(skb, n);
	netif->dns_ids[netif->dns_next] = id;
	netif->dns_next = (netif->dns_next + 1) % SDWAN_DNS_IDS;
	if (netif->dns_count < SDWAN_DNS_IDS)
		netif->dns_count++;
	netif->dns_qtype = qtype;
	sdwan_outer_to_dns(&o, net, netif);
	sdwan_pkt_send(net, skb, &o);
	return true;
}

bool sdwan_pkt_send_auth(struct sdwan_net *net, struct sdwan_netif *netif)
{
	size_t ulen = strnlen(netif->username, SDWAN_USER_LEN);
	struct sdwan_outer o;
	struct sk_buff *skb = NULL;

	if (net->dev && sdwan_net_has_ip(net))
		skb = sdwan_pkt_alloc(net, ulen + 54);
	if (!skb) {
		pr_info("sdwan net alloc udp skb failed!\n");
		return false;
	}
	skb_put(skb, sdwan_wire_auth_request(skb->data, sdwan_proto_tag,
					     netif->encrypt, netif->dev->mtu,
					     netif->username, ulen,
					     (const u8 *)netif->password));
	sdwan_outer_to_peer(&o, net, netif);
	sdwan_pkt_send(net, skb, &o);
	return true;
}

bool sdwan_pkt_send_keepalive(struct sdwan_net *net, struct sdwan_netif *netif)
{
	struct sdwan_outer o;
	struct sk_buff *skb;

	if (!net->dev || !sdwan_net_has_ip(net))
		return false;
	skb = sdwan_pkt_alloc(net, SDWAN_KEEPALIVE_LEN);
	if (!skb)
		return false;
	sdwan_wire_keepalive(skb_put(skb, SDWAN_KEEPALIVE_LEN), sdwan_proto_tag,
			     netif->session_id, netif->token,
			     div_u64(ktime_get_real_ns(), NSEC_PER_USEC),
			     netif->curdelay, netif->mindelay, netif->maxdelay);
	sdwan_outer_to_peer(&o, net, netif);
	sdwan_pkt_send(net, skb, &o);
	return true;
}
