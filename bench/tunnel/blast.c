// Packet generator of the tunnel benchmark: sends one packet over and over
// into a device through an AF_PACKET socket, in batches of sendmmsg() and
// past the device's queueing discipline, for a given time. Every packet
// costs the kernel an allocation and a copy from the batch, as a socket's
// send would; user space touches nothing per packet.
//
//   orn-bench-blast --dev IF --ip SIZE SRC DST [--seconds S]
//       an IPv4/UDP packet of SIZE bytes (IP header included) into an L3
//       device (a tunnel's own device), as the stack would route it there
//   orn-bench-blast --dev IF --frame HEX [--seconds S]
//       the Ethernet frame HEX, as it is, into an Ethernet device
//   orn-bench-blast --dev IF --frame HEX --ring [--seconds S]
//       the same from a transmit ring (PACKET_TX_RING): the kernel builds
//       each packet on the ring's pages, so a veth peer receives it in page
//       fragments, as drivers with paged receive buffers deliver
//
// Prints "sent=N errors=E seconds=T" (T measured around the sends).
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define BATCH 256
#define MAX_PKT 9000
#define RING_SLOT 16384		/* a slot: tpacket2_hdr, then the frame */
#define RING_DATA 32		/* where a TPACKET_V2 slot's frame starts */

static void usage(void)
{
	fprintf(stderr, "usage: orn-bench-blast --dev IF (--ip SIZE SRC DST | --frame HEX [--ring])"
			" [--seconds S]\n");
	exit(2);
}

static uint16_t fold(uint32_t sum)
{
	while (sum >> 16)
		sum = (sum & 0xffff) + (sum >> 16);
	return (uint16_t)sum;
}

static uint32_t add_words(uint32_t sum, const uint8_t *p, size_t n)
{
	size_t i;

	for (i = 0; i + 1 < n; i += 2)
		sum += (uint32_t)p[i] << 8 | p[i + 1];
	if (n & 1)
		sum += (uint32_t)p[n - 1] << 8;
	return sum;
}

static void put16(uint8_t *p, uint16_t v)
{
	p[0] = v >> 8;
	p[1] = v & 0xff;
}

// IPv4 header, then UDP from port 9 to port 9 with a correct checksum.
static int build_ip(uint8_t *p, size_t size, const char *src, const char *dst)
{
	struct in_addr s, d;
	uint32_t sum;
	size_t i;

	if (size < 28 || size > MAX_PKT || inet_pton(AF_INET, src, &s) != 1 ||
	    inet_pton(AF_INET, dst, &d) != 1)
		return -1;
	memset(p, 0, size);
	p[0] = 0x45;
	put16(p + 2, (uint16_t)size);
	put16(p + 6, 0x4000);
	p[8] = 64;
	p[9] = 17;
	memcpy(p + 12, &s, 4);
	memcpy(p + 16, &d, 4);
	put16(p + 10, (uint16_t)~fold(add_words(0, p, 20)));
	put16(p + 20, 9);
	put16(p + 22, 9);
	put16(p + 24, (uint16_t)(size - 20));
	for (i = 28; i < size; i++)
		p[i] = (uint8_t)i;
	sum = add_words(0, p + 12, 8) + 17 + (uint32_t)(size - 20);
	sum = fold(add_words(sum, p + 20, size - 20));
	put16(p + 26, sum == 0xffff ? 0xffff : (uint16_t)~sum);
	return 0;
}

static long parse_hex(uint8_t *p, size_t max, const char *hex)
{
	size_t n = strlen(hex), i;
	unsigned int b;

	if (n % 2 || n / 2 > max || n / 2 < ETH_HLEN)
		return -1;
	for (i = 0; i < n / 2; i++) {
		if (sscanf(hex + 2 * i, "%2x", &b) != 1)
			return -1;
		p[i] = (uint8_t)b;
	}
	return (long)(n / 2);
}

static double now(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec / 1e9;
}

// BATCH slots of a TPACKET_V2 transmit ring hold the frame; each round asks
// the kernel to send them all and waits until every slot is free again.
static int blast_ring(int fd, const uint8_t *pkt, size_t len, double seconds)
{
	struct tpacket_req req = { RING_SLOT, BATCH, RING_SLOT, BATCH };
	unsigned long long sent = 0, errors = 0;
	int version = TPACKET_V2, i;
	double start, elapsed;
	uint8_t *ring;

	if (setsockopt(fd, SOL_PACKET, PACKET_VERSION, &version, sizeof(version)) ||
	    setsockopt(fd, SOL_PACKET, PACKET_TX_RING, &req, sizeof(req))) {
		perror("setsockopt ring");
		return 1;
	}
	ring = mmap(NULL, (size_t)RING_SLOT * BATCH, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (ring == MAP_FAILED) {
		perror("mmap");
		return 1;
	}
	for (i = 0; i < BATCH; i++)
		memcpy(ring + (size_t)i * RING_SLOT + RING_DATA, pkt, len);
	start = now();
	do {
		for (i = 0; i < BATCH; i++) {
			struct tpacket2_hdr *h = (void *)(ring + (size_t)i * RING_SLOT);

			h->tp_len = h->tp_snaplen = (uint32_t)len;
			__atomic_store_n(&h->tp_status, TP_STATUS_SEND_REQUEST, __ATOMIC_RELEASE);
		}
		// Blocking: returns once every slot is sent and free again.
		if (send(fd, NULL, 0, 0) < 0 && errno != ENOBUFS && errno != EAGAIN &&
		    errno != EINTR) {
			perror("send");
			return 1;
		}
		for (i = 0; i < BATCH; i++) {
			struct tpacket2_hdr *h = (void *)(ring + (size_t)i * RING_SLOT);
			uint32_t st = __atomic_load_n(&h->tp_status, __ATOMIC_ACQUIRE);

			if (st == TP_STATUS_AVAILABLE) {
				sent++;
			} else {
				errors++;
				h->tp_status = TP_STATUS_AVAILABLE;
			}
		}
	} while ((elapsed = now() - start) < seconds);
	printf("sent=%llu errors=%llu seconds=%.6f\n", sent, errors, elapsed);
	return 0;
}

int main(int argc, char **argv)
{
	static uint8_t pkt[MAX_PKT];
	struct mmsghdr msgs[BATCH];
	struct iovec iov;
	struct sockaddr_ll to;
	const char *dev = NULL, *hex = NULL, *src = NULL, *dst = NULL;
	long size = 0, len;
	double seconds = 2, start, elapsed;
	unsigned long long sent = 0, errors = 0;
	int fd, one = 1, sndbuf = 4 << 20, i, raw, use_ring = 0;

	for (i = 1; i < argc; i++) {
		if (!strcmp(argv[i], "--dev") && i + 1 < argc)
			dev = argv[++i];
		else if (!strcmp(argv[i], "--frame") && i + 1 < argc)
			hex = argv[++i];
		else if (!strcmp(argv[i], "--ip") && i + 3 < argc) {
			size = strtol(argv[++i], NULL, 10);
			src = argv[++i];
			dst = argv[++i];
		} else if (!strcmp(argv[i], "--ring"))
			use_ring = 1;
		else if (!strcmp(argv[i], "--seconds") && i + 1 < argc)
			seconds = strtod(argv[++i], NULL);
		else
			usage();
	}
	if (!dev || !hex == !src || seconds <= 0 || (use_ring && !hex))
		usage();
	raw = hex != NULL;
	len = raw ? parse_hex(pkt, sizeof(pkt), hex) : (build_ip(pkt, size, src, dst) ? -1 : size);
	if (len < 0) {
		fprintf(stderr, "orn-bench-blast: bad packet\n");
		return 2;
	}

	// Protocol 0: the socket sends only, it never sees incoming packets.
	fd = socket(AF_PACKET, raw ? SOCK_RAW : SOCK_DGRAM, 0);
	if (fd < 0) {
		perror("socket");
		return 1;
	}
	if (setsockopt(fd, SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof(one)) ||
	    setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &sndbuf, sizeof(sndbuf))) {
		perror("setsockopt");
		return 1;
	}
	memset(&to, 0, sizeof(to));
	to.sll_family = AF_PACKET;
	to.sll_protocol = htons(ETH_P_IP);
	to.sll_ifindex = (int)if_nametoindex(dev);
	if (!to.sll_ifindex) {
		fprintf(stderr, "orn-bench-blast: no device %s\n", dev);
		return 1;
	}
	if (use_ring) {
		struct sockaddr_ll at = to;

		// Protocol 0 here too: the ring's socket receives nothing either.
		at.sll_protocol = 0;
		if (bind(fd, (struct sockaddr *)&at, sizeof(at))) {
			perror("bind");
			return 1;
		}
		i = blast_ring(fd, pkt, (size_t)len, seconds);
		close(fd);
		return i;
	}
	iov.iov_base = pkt;
	iov.iov_len = (size_t)len;
	memset(msgs, 0, sizeof(msgs));
	for (i = 0; i < BATCH; i++) {
		msgs[i].msg_hdr.msg_name = &to;
		msgs[i].msg_hdr.msg_namelen = sizeof(to);
		msgs[i].msg_hdr.msg_iov = &iov;
		msgs[i].msg_hdr.msg_iovlen = 1;
	}

	start = now();
	do {
		int n = sendmmsg(fd, msgs, BATCH, 0);

		if (n > 0) {
			sent += (unsigned long long)n;
		} else if (errno == ENOBUFS || errno == EAGAIN || errno == EINTR) {
			// A packet the device refused; the batch goes on after it.
			errors++;
		} else {
			perror("sendmmsg");
			return 1;
		}
	} while ((elapsed = now() - start) < seconds);
	printf("sent=%llu errors=%llu seconds=%.6f\n", sent, errors, elapsed);
	close(fd);
	return 0;
}
