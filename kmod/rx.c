// SPDX-License-Identifier: GPL-2.0
/*
 * Receive handler of the WAN devices. Everything runs under the table lock
 * in softirq context. UDP packets to a netif's port block are judged by the
 * netif's state: DNS answers, the server's control packets and tunnelled
 * data; every packet that no netif claims, or that fails an address or a
 * checksum check, goes on up the stack untouched. Parsing never reads past
 * the smaller of the UDP length and the bytes present.
 *
 * The handler hands the stack back only the buffer it was given: on 5.4
 * kernels before 5.4.44 the caller keeps using its own pointer after a
 * handler passes a replacement. A buffer another holder still has is worked
 * on as a clone, which is then consumed, delivered or dropped, never passed.
 * An unwrapped packet is received again on its netif (RX_HANDLER_ANOTHER),
 * as any tunnel device's would be; the netif has no receive handler, so it
 * never comes back here.
 */
#include <linux/if_vlan.h>
#include <linux/ip.h>
#include <linux/ipv6.h>
#include <linux/highmem.h>
#include <linux/skbuff.h>
#include <linux/timekeeping.h>
#include <linux/udp.h>
#include <asm/unaligned.h>
#include <net/checksum.h>
#include <net/dst.h>
#include <net/ip.h>
#include <net/ip6_checksum.h>
#include <net/ipv6.h>
#include "addr.h"
#include "net.h"
#include "rx.h"
#include "wire.h"

/* What becomes of a packet once a netif claimed it. */
enum sdwan_rx_verdict {
	SDWAN_RX_PASS,		/* up the stack as it came */
	SDWAN_RX_CONSUME,	/* used here */
	SDWAN_RX_DROP,		/* not usable */
	SDWAN_RX_DELIVER,	/* unwrapped: received on the netif */
};

/* Where a packet's headers lie; offsets from skb->data (the IP header). */
struct sdwan_rx {
	struct sdwan_net *net;
	struct sdwan_netif *netif;
	struct sk_buff *orig;	/* the buffer the stack gave */
	struct sk_buff *skb;	/* the one worked on: orig or a clone of it */
	bool v4;
	unsigned int iphlen;	/* IP header length */
	unsigned int end;	/* end of the UDP datagram, as far as present */
	u16 sport, dport;	/* host order */
	u16 ulen;		/* UDP length field */
	__sum16 check;		/* UDP checksum field */
	__be32 saddr, daddr;
	struct in6_addr saddr6, daddr6;
};

static const u8 *sdwan_rx_payload(const struct sdwan_rx *rx)
{
	return rx->skb->data + rx->iphlen + SDWAN_UDP_HLEN;
}

static unsigned int sdwan_rx_payload_len(const struct sdwan_rx *rx)
{
	return rx->end - rx->iphlen - SDWAN_UDP_HLEN;
}

/* Source matches: IPv4 (or IPv6) source and destination addresses. */
static bool sdwan_rx_addrs(const struct sdwan_rx *rx, __be32 saddr,
			   const struct in6_addr *saddr6)
{
	if (rx->v4)
		return rx->saddr == saddr && rx->daddr == rx->net->ip;
	return ipv6_addr_equal(&rx->saddr6, saddr6) &&
	       ipv6_addr_equal(&rx->daddr6, &rx->net->ip6);
}

/*
 * The buffer may be changed from here on: a shared one is replaced by a
 * clone (the original stays the stack's). False when none can be had.
 */
static bool sdwan_rx_own(struct sdwan_rx *rx)
{
	if (rx->skb == rx->orig && skb_shared(rx->orig)) {
		rx->skb = skb_clone(rx->orig, GFP_ATOMIC);
		if (!rx->skb) {
			rx->skb = rx->orig;
			return false;
		}
	}
	return true;
}

/* The first len bytes readable at skb->data. */
static bool sdwan_rx_pull(struct sdwan_rx *rx, unsigned int len)
{
	return sdwan_rx_own(rx) && pskb_may_pull(rx->skb, len);
}

/*
 * The outer IPv4 header checksum, then the UDP checksum unless it is 0 over
 * IPv4 or the device vouched for it; with a device's sum of the whole packet
 * (CHECKSUM_COMPLETE) only the headers are summed here. Reads only.
 */
static bool sdwan_rx_sums_ok(const struct sdwan_rx *rx)
{
	struct sk_buff *skb = rx->skb;
	unsigned int ulen = rx->end - rx->iphlen;
	__wsum psum, sum;

	if (rx->v4) {
		u8 buf[60];
		const void *iph = skb_header_pointer(skb, 0, rx->iphlen, buf);

		if (!iph || ip_fast_csum(iph, rx->iphlen / 4))
			return false;
		if (!rx->check)
			return true;
		psum = csum_tcpudp_nofold(rx->saddr, rx->daddr, rx->ulen,
					  IPPROTO_UDP, 0);
	} else {
		psum = ~csum_unfold(csum_ipv6_magic(&rx->saddr6, &rx->daddr6,
						    rx->ulen, IPPROTO_UDP, 0));
	}
	if (skb_csum_unnecessary(skb))
		return true;
	if (skb->ip_summed == CHECKSUM_COMPLETE) {
		sum = csum_sub(skb->csum, skb_checksum(skb, 0, rx->iphlen, 0));
		if (skb->len > rx->end)
			sum = csum_block_sub(sum, skb_checksum(skb, rx->end,
							      skb->len - rx->end, 0),
					     rx->end);
		if (!csum_fold(csum_add(psum, sum)))
			return true;
		/* A device's sum can be wrong: the bytes decide. */
	}
	sum = skb_checksum(skb, rx->iphlen, ulen, 0);
	return !csum_fold(csum_add(psum, sum));
}

/* Passed on for the stack to drop, counted on the netif it was for. */
static enum sdwan_rx_verdict sdwan_rx_bad_sum(struct sdwan_netif *netif)
{
	netif->dev->stats.rx_errors++;
	netif->dev->stats.rx_crc_errors++;
	return SDWAN_RX_PASS;
}

/* State INIT: the answer to one of the netif's last queries, or nothing of ours. */
static enum sdwan_rx_verdict sdwan_rx_dns(struct sdwan_rx *rx)
{
	struct sdwan_netif *netif = rx->netif;
	struct sdwan_net *net = rx->net;
	u8 addr[16];
	int found;

	if (rx->sport != SDWAN_DNS_PORT || rx->dport != ntohs(netif->my_port) ||
	    !sdwan_rx_addrs(rx, net->dns, &net->dns6))
		return SDWAN_RX_PASS;
	if (!sdwan_rx_sums_ok(rx))
		return sdwan_rx_bad_sum(netif);
	netif->counters[SDWAN_CNT_DNSREPLIES]++;
	if (!sdwan_rx_pull(rx, rx->end))
		return SDWAN_RX_PASS;
	found = sdwan_wire_dns_answer(sdwan_rx_payload(rx), sdwan_rx_payload_len(rx),
				      netif->dns_ids, netif->dns_count,
				      netif->peer_domain, netif->dns_qtype, addr);
	if (rx->v4) {
		if (netif->dns_qtype == SDWAN_QTYPE_A && found == 1)
			memcpy(&netif->peer_ip, addr, 4);
		else
			netif->peer_ip = 0;
		if (netif->peer_ip) {
			pr_info("Parse DNS domain %s IP address %pI4\n",
				netif->peer_domain, &netif->peer_ip);
			netif->state = SDWAN_NETIF_INIT1;
			return SDWAN_RX_CONSUME;
		}
	} else {
		if (netif->dns_qtype == SDWAN_QTYPE_AAAA && found == 1)
			memcpy(&netif->peer_ip6, addr, 16);
		if (!ipv6_addr_any(&netif->peer_ip6)) {
			pr_info("Parse IPv6 DNS domain %s\n", netif->peer_domain);
			netif->state = SDWAN_NETIF_INIT1;
			return SDWAN_RX_CONSUME;
		}
	}
	netif->counters[SDWAN_CNT_DNSERRS]++;
	return SDWAN_RX_PASS;
}

static void sdwan_rx_accept(const u8 *p, unsigned int len,
			    struct sdwan_netif *netif)
{
	struct sdwan_accept_opts o = {};
	char other[IFNAMSIZ];
	__be32 ip;
	int err;

	err = sdwan_wire_accept_opts(p + SDWAN_CTRL_LEN, len - SDWAN_CTRL_LEN, &o);
	/* An address that would shadow another device's is never installed. */
	memcpy(&ip, o.ip, 4);
	if ((o.seen & BIT(SDWAN_OPT_IP)) &&
	    sdwan_addr_overlaps(netif->dev, ip, other)) {
		pr_info("sdwan net interface %s granted ip %pI4 overlaps %s\n",
			netif->dev->name, &ip, other);
		o.seen &= ~BIT(SDWAN_OPT_IP);
		err = -1;
	}
	/* Options read before a malformed one keep their values. */
	if (o.seen & BIT(SDWAN_OPT_MTU))
		netif->peer_mtu = o.mtu;
	if (o.seen & BIT(SDWAN_OPT_IP))
		netif->my_ip = ip;
	if (o.seen & BIT(SDWAN_OPT_DNS)) {
		memcpy(&netif->dns0, o.dns0, 4);
		memcpy(&netif->dns1, o.dns1, 4);
	}
	if (o.seen & BIT(SDWAN_OPT_GATEWAY))
		memcpy(&netif->gateway, o.gateway, 4);
	if (o.seen & BIT(SDWAN_OPT_ENCRYPT))
		netif->peer_encrypt = o.encrypt;
	if (o.seen & BIT(SDWAN_OPT_FLAG9))
		netif->peer_flag9 = o.flag9;
	if (err) {
		sdwan_netif_restart(netif);
		netif->counters[SDWAN_CNT_TLVERRS]++;
		return;
	}
	netif->state = SDWAN_NETIF_DATA;
	memcpy(netif->session_id, p + 2, 2);
	memcpy(netif->token, p + 4, 4);
	netif->rx_time = sdwan_now();
	netif->established_time = netif->rx_time;
	netif->counters[SDWAN_CNT_AUTHOKS]++;
	pr_info("sdwan net interface %s DATA ESTABLISHED session %u\n",
		netif->dev->name, get_unaligned((const u16 *)netif->session_id));
	netif->ipconfig_pending = 1;
}

static void sdwan_rx_keepalive_reply(const u8 *p, unsigned int len,
				     struct sdwan_netif *netif)
{
	u64 stamp;
	u32 delay;

	netif->rx_time = sdwan_now();
	if (netif->state != SDWAN_NETIF_DATA ||
	    !sdwan_wire_genuine(p, len, sdwan_proto_tag) ||
	    !sdwan_wire_keepalive_stamp(p, len, &stamp)) {
		netif->counters[SDWAN_CNT_CTRLERRS]++;
		return;
	}
	delay = (u32)(div_u64(ktime_get_real_ns(), NSEC_PER_USEC) - stamp);
	netif->curdelay = delay;
	if (delay > netif->maxdelay)
		netif->maxdelay = delay;
	if (delay < netif->mindelay)
		netif->mindelay = delay;
	netif->counters[SDWAN_CNT_KEEPALIVEREPLIES]++;
}

/* Control packets of the handshake; consumed whatever their fate. */
static void sdwan_rx_control(const u8 *p, unsigned int len, u8 type,
			     struct sdwan_netif *netif)
{
	const char *name = netif->dev->name;

	if (type == SDWAN_T_KEEPALIVE_REPLY) {
		sdwan_rx_keepalive_reply(p, len, netif);
		return;
	}
	if (netif->state != SDWAN_NETIF_AUTH ||
	    !sdwan_wire_genuine(p, len, sdwan_proto_tag)) {
		netif->counters[SDWAN_CNT_CTRLERRS]++;
		return;
	}
	switch (type) {
	case SDWAN_T_AUTH_REJECT:
		pr_info("sdwan net interface %s AUTH REJECTED\n", name);
		sdwan_netif_restart(netif);
		netif->counters[SDWAN_CNT_AUTHREJECTS]++;
		break;
	case SDWAN_T_AUTH_ACCEPT:
		sdwan_rx_accept(p, len, netif);
		break;
	case SDWAN_T_CLOSE:
		pr_info("sdwan net interface %s recv CLOSE\n", name);
		netif->state = SDWAN_NETIF_CLOSED;
		netif->counters[SDWAN_CNT_CLOSES]++;
		break;
	}
}

/*
 * Undoes the scramble of the bytes from off to the end, in the buffer's own
 * memory, page fragments included: nothing is copied or pulled. Only when
 * another holder can see those bytes (a clone, pages shared with a file or
 * with user space) is the buffer made private first, which copies it.
 */
static int sdwan_rx_unscramble(struct sk_buff *skb, unsigned int off,
			       const u8 key[SDWAN_KEY_LEN])
{
	unsigned int head, done = 0;
	int i;

	if ((skb_cloned(skb) || skb_has_shared_frag(skb) || skb_zcopy(skb) ||
	     skb_has_frag_list(skb)) && skb_ensure_writable(skb, skb->len))
		return -ENOMEM;
	head = skb_headlen(skb);
	if (off < head) {
		sdwan_wire_scramble(skb->data + off, head - off, key, 0);
		done = head - off;
		off = 0;
	} else {
		off -= head;
	}
	for (i = 0; i < skb_shinfo(skb)->nr_frags; i++) {
		skb_frag_t *f = &skb_shinfo(skb)->frags[i];
		u32 size = skb_frag_size(f), p_off, p_len, copied;
		struct page *p;

		if (off >= size) {
			off -= size;
			continue;
		}
		skb_frag_foreach_page(f, skb_frag_off(f) + off, size - off,
				      p, p_off, p_len, copied) {
			u8 *v = kmap_atomic(p);

			/* The key runs on from where the last piece ended. */
			sdwan_wire_scramble(v + p_off, p_len, key, done);
			kunmap_atomic(v);
			done += p_len;
		}
		off = 0;
	}
	return 0;
}

/* What the stack knew of the outer packet says nothing of the inner one. */
static void sdwan_rx_to_netif(struct sk_buff *skb, struct net_device *dev)
{
	__skb_tunnel_rx(skb, dev, dev_net(dev));
	__vlan_hwaccel_clear_tag(skb);
	skb->protocol = htons(ETH_P_IP);
	skb_reset_mac_header(skb);
	skb_reset_network_header(skb);
	skb_reset_transport_header(skb);
	skb->mac_len = 0;
	skb->ip_summed = CHECKSUM_NONE;
	skb->csum_valid = 0;
	skb->encapsulation = 0;
}

/* Tunnelled data: unwrapped in place, to be received on the netif. */
static enum sdwan_rx_verdict sdwan_rx_data(struct sdwan_rx *rx, u8 type)
{
	struct sdwan_netif *netif = rx->netif;
	struct net_device *dev = netif->dev;
	unsigned int h = rx->iphlen + SDWAN_UDP_HLEN + SDWAN_HDR_LEN;
	struct sk_buff *skb;

	netif->rx_time = sdwan_now();
	if (!netif_running(dev) || !sdwan_rx_own(rx))
		goto drop;
	skb = rx->skb;
	/* The tunnel ends with the UDP datagram: a link layer's padding goes. */
	if (rx->end < skb->len && pskb_trim(skb, rx->end))
		goto drop;
	if (type == SDWAN_T_DATA_SCRAMBLED &&
	    sdwan_rx_unscramble(skb, h, netif->xor_key))
		goto drop;
	/* Only the outer headers are pulled, to be taken off. */
	if (!pskb_may_pull(skb, h))
		goto drop;
	__skb_pull(skb, h);
	dev->stats.rx_packets++;
	dev->stats.rx_bytes += skb->len;
	sdwan_rx_to_netif(skb, dev);
	return SDWAN_RX_DELIVER;

drop:
	dev->stats.rx_dropped++;
	return SDWAN_RX_DROP;
}

/* A packet for a netif's port, in any state but INIT. */
static enum sdwan_rx_verdict sdwan_rx_netif(struct sdwan_rx *rx)
{
	struct sdwan_netif *netif = rx->netif;
	unsigned int len = sdwan_rx_payload_len(rx);
	u8 hbuf[SDWAN_HDR_LEN], type;
	const u8 *hdr;

	if (rx->sport != ntohs(netif->peer_port) ||
	    rx->dport != ntohs(netif->my_port) ||
	    !sdwan_rx_addrs(rx, netif->peer_ip, &netif->peer_ip6)) {
		netif->counters[SDWAN_CNT_ADDRERRS]++;
		return SDWAN_RX_PASS;
	}
	if (!sdwan_rx_sums_ok(rx))
		return sdwan_rx_bad_sum(netif);
	if (len < SDWAN_HDR_LEN)
		return SDWAN_RX_PASS;
	hdr = skb_header_pointer(rx->skb, rx->iphlen + SDWAN_UDP_HLEN, sizeof(hbuf),
				 hbuf);
	if (!hdr)
		return SDWAN_RX_PASS;
	type = hdr[0];

	if (netif->state == SDWAN_NETIF_DATA &&
	    (memcmp(hdr + 2, netif->session_id, 2) || memcmp(hdr + 4, netif->token, 4))) {
		netif->counters[SDWAN_CNT_TOKENERRS]++;
		return SDWAN_RX_CONSUME;
	}
	switch (type) {
	case SDWAN_T_DATA:
	case SDWAN_T_DATA_SCRAMBLED:
		return sdwan_rx_data(rx, type);
	case SDWAN_T_KEEPALIVE_REPLY:
	case SDWAN_T_AUTH_REJECT:
	case SDWAN_T_AUTH_ACCEPT:
	case SDWAN_T_CLOSE:
		if (netif->state == SDWAN_NETIF_DATA &&
		    type != SDWAN_T_KEEPALIVE_REPLY) {
			netif->counters[SDWAN_CNT_CTRLERRS]++;
			return SDWAN_RX_CONSUME;
		}
		if (!sdwan_rx_pull(rx, rx->end)) {
			netif->counters[SDWAN_CNT_CTRLERRS]++;
			return SDWAN_RX_CONSUME;
		}
		sdwan_rx_control(sdwan_rx_payload(rx), len, type, netif);
		return SDWAN_RX_CONSUME;
	default:
		netif->counters[SDWAN_CNT_UNKNOWNTYPES]++;
		return SDWAN_RX_PASS;
	}
}

/* IP and UDP headers of a packet of the net's family; false: not ours. */
static bool sdwan_rx_classify(struct sk_buff *skb, struct sdwan_rx *rx)
{
	struct sdwan_net *net = rx->net;
	const struct udphdr *uh;
	struct udphdr ubuf;
	unsigned int ulen;

	if (net->ip && skb->protocol == htons(ETH_P_IP)) {
		const struct iphdr *iph;
		struct iphdr buf;

		iph = skb_header_pointer(skb, 0, sizeof(buf), &buf);
		/* Fragments and odd headers are left to the stack. */
		if (!iph || iph->version != 4 || iph->ihl < 5 ||
		    iph->protocol != IPPROTO_UDP ||
		    (iph->frag_off & htons(IP_MF | IP_OFFSET)))
			return false;
		rx->v4 = true;
		rx->iphlen = iph->ihl * 4;
		rx->saddr = iph->saddr;
		rx->daddr = iph->daddr;
	} else if (!ipv6_addr_any(&net->ip6) &&
		   skb->protocol == htons(ETH_P_IPV6)) {
		const struct ipv6hdr *ip6h;
		struct ipv6hdr buf;

		ip6h = skb_header_pointer(skb, 0, sizeof(buf), &buf);
		if (!ip6h || ip6h->nexthdr != IPPROTO_UDP)
			return false;
		rx->v4 = false;
		rx->iphlen = sizeof(struct ipv6hdr);
		rx->saddr6 = ip6h->saddr;
		rx->daddr6 = ip6h->daddr;
	} else {
		return false;
	}
	uh = skb_header_pointer(skb, rx->iphlen, sizeof(ubuf), &ubuf);
	if (!uh)
		return false;
	rx->sport = ntohs(uh->source);
	rx->dport = ntohs(uh->dest);
	rx->check = uh->check;
	ulen = ntohs(uh->len);
	if (ulen < sizeof(*uh))
		return false;
	rx->ulen = ulen;
	rx->end = rx->iphlen + min(ulen, skb->len - rx->iphlen);
	return true;
}

rx_handler_result_t sdwan_net_do_recv(struct sk_buff **pskb)
{
	struct sk_buff *skb = *pskb;
	struct sdwan_rx rx = {
		.net = rcu_dereference(skb->dev->rx_handler_data),
		.orig = skb,
		.skb = skb,
	};
	struct sdwan_net *net = rx.net;
	enum sdwan_rx_verdict v = SDWAN_RX_PASS;
	int idx;

	spin_lock_bh(&sdwan_table_lock);
	if (net->dev != skb->dev || net->ifcnt <= 0 || !sdwan_rx_classify(skb, &rx))
		goto out;
	net->skbholds++;
	net->rxpkts++;
	/* Truncates toward zero: port 59950 on slot 0 maps to netif 0. */
	idx = ((int)rx.dport - 1000 * (int)net->netidx - SDWAN_PORT_BASE) /
	      SDWAN_PORT_BLOCK;
	if (idx >= 0 && idx < SDWAN_MAX_NETIFS && net->netifs[idx]) {
		rx.netif = net->netifs[idx];
		rx.netif->counters[SDWAN_CNT_RXPKTS]++;
		rx.netif->counters[SDWAN_CNT_RXBYTES] += skb->len;
		if (rx.netif->state == SDWAN_NETIF_INIT)
			v = sdwan_rx_dns(&rx);
		else
			v = sdwan_rx_netif(&rx);
	}
	net->skbholds--;
out:
	spin_unlock_bh(&sdwan_table_lock);

	switch (v) {
	case SDWAN_RX_PASS:
		if (rx.skb != skb)
			consume_skb(rx.skb);
		return RX_HANDLER_PASS;
	case SDWAN_RX_DELIVER:
		if (rx.skb == skb)
			return RX_HANDLER_ANOTHER;
		/* A clone goes its own way; the stack's reference is ours to drop. */
		consume_skb(skb);
		netif_rx(rx.skb);
		return RX_HANDLER_CONSUMED;
	case SDWAN_RX_CONSUME:
		if (rx.skb != skb)
			consume_skb(rx.skb);
		consume_skb(skb);
		return RX_HANDLER_CONSUMED;
	case SDWAN_RX_DROP:
	default:
		if (rx.skb != skb)
			kfree_skb(rx.skb);
		kfree_skb(skb);
		return RX_HANDLER_CONSUMED;
	}
}
