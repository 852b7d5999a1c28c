// The /dev/sdwan stand-in: nets and netifs with the module's checks.
#include <arpa/inet.h>
#include <sdwan_ioctl.h>

#include <cstdio>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "harness.h"

namespace {

template <typename T> std::string cmd(uint32_t value, const T &rec)
{
	char v[16];
	snprintf(v, sizeof(v), "%08X", value);
	return std::string("sdwan ") + v + " " + hexrec(rec);
}

const std::string kOpen = "open /dev/sdwan";
const std::vector<std::string> kSim = {"ORN_DEVSIM_SDWAN=1"};

sdwan_net_conf net(const char *wan, const char *ip)
{
	sdwan_net_conf c{};
	snprintf(c.ifname, sizeof(c.ifname), "%s", wan);
	inet_pton(AF_INET, ip, c.wanip);
	inet_pton(AF_INET, "10.0.0.254", c.wangw);
	inet_pton(AF_INET, "10.0.0.53", c.dns);
	c.l3 = 1;
	return c;
}

sdwan_netif_conf netif(const char *wan, int idx)
{
	sdwan_netif_conf c{};
	snprintf(c.ifname, sizeof(c.ifname), "%s", wan);
	c.ifidx = static_cast<int8_t>(idx);
	c.mtu = 1400;
	inet_pton(AF_INET, "198.51.100.7", c.peerip);
	c.peerport = htons(9000);
	strcpy(c.user, "ap1");
	strcpy(c.pass, "s3cret");
	return c;
}

sdwan_netif_stat status_query(const char *wan, uint32_t idx)
{
	sdwan_netif_stat s{};
	snprintf(s.netifname, sizeof(s.netifname), "%s", wan);
	s.netifidx = idx;
	memset(s.reserved2, 0xab, sizeof(s.reserved2));
	return s;
}

// The stand-in's state without its first line, which shows the ticks.
std::string nets(const std::string &state)
{
	return state.substr(state.find('\n'));
}

using SdwanTest = DevsimTest;

TEST_F(SdwanTest, NetifLifecycleAndStatus)
{
	std::vector<std::string> out = probe({kOpen, cmd(SDWAN_NET_ADD, net("eth1", "10.0.0.2")),
					      cmd(SDWAN_NETIF_ADD, netif("eth1", 0)),
					      cmd(SDWAN_NETIF_STATUS, status_query("eth1", 0))},
					     kSim);
	for (const std::string &l : out)
		EXPECT_EQ(field(l, "rc"), "0") << l;
	auto s = unhexrec<sdwan_netif_stat>(field(out[3], "data"));
	EXPECT_STREQ(s.netifname, "eth1.ulok0");
	EXPECT_EQ(s.state, static_cast<uint32_t>(SDWAN_NETIF_INIT1));	// no domain
	EXPECT_EQ(s.peer_port, 9000);
	EXPECT_EQ(s.my_port, 60001);
	EXPECT_EQ(s.mtu, 1400);
	EXPECT_EQ(s.mindelay, 5000000u);
	EXPECT_STREQ(s.password, "s3cret");
	EXPECT_EQ(hex(s.reserved2, 2), "abab");	// carried back as sent
	std::vector<std::string> want = {
		"/dev/sdwan open mode=rw",
		"/dev/sdwan SDWAN_NET_ADD ifname=eth1 l3=1 wanip=10.0.0.2 wangw=10.0.0.254 "
		"dns=10.0.0.53 wanip6=:: wangw6=:: dns6=::",
		"/dev/sdwan SDWAN_NETIF_ADD ifname=eth1 ifidx=0 encrypt=0 mtu=1400 "
		"peerip=198.51.100.7 peerip6=:: peerport=9000 domain= user=ap1 pass=******** passlen=6",
		"/dev/sdwan SDWAN_NETIF_STATUS ifname=eth1 ifidx=0",
	};
	EXPECT_EQ(log(), want);

	// A test moves the netif on and sets what the reports read.
	sim({"sdwan", "netif", "eth1", "0", "state=DATA", "my_ip=100.64.0.9", "rxbytes=1000",
	     "txbytes=2000"});
	out = probe({kOpen, cmd(SDWAN_NETIF_STATUS, status_query("eth1", 0))}, kSim);
	s = unhexrec<sdwan_netif_stat>(field(out[1], "data"));
	EXPECT_EQ(s.state, static_cast<uint32_t>(SDWAN_NETIF_DATA));
	EXPECT_EQ(hex(s.my_ip, 4), "64400009");
	EXPECT_EQ(s.counters[SDWAN_CNT_RXBYTES], 1000u);
	EXPECT_EQ(s.counters[SDWAN_CNT_TXBYTES], 2000u);
	EXPECT_NE(sim({"sdwan"}).find("netif eth1 0 eth1.ulok0 state=DATA"), std::string::npos);

	sdwan_netif_conf rmv{};
	strcpy(rmv.ifname, "eth1");
	out = probe({kOpen, cmd(SDWAN_NETIF_RMV, rmv),
		     cmd(SDWAN_NETIF_STATUS, status_query("eth1", 0)), cmd(SDWAN_NET_RMV, net("eth1", "0.0.0.0")),
		     cmd(SDWAN_STATUS, sdwan_status{})},
		    kSim);
	// Gone: the query comes back as sent.
	EXPECT_EQ(field(out[2], "data"), hexrec(status_query("eth1", 0)));
	auto st = unhexrec<sdwan_status>(field(out[4], "data"));
	EXPECT_EQ(st.netcnt, 0u);
	EXPECT_EQ(st.one, 1u);
}

TEST_F(SdwanTest, RefusalsReturnZeroAndChangeNothing)
{
	probe({kOpen, cmd(SDWAN_NET_ADD, net("eth1", "10.0.0.2")), cmd(SDWAN_NETIF_ADD, netif("eth1", 1))},
	      kSim);
	std::string before = nets(sim({"sdwan"}));
	struct tcase {
		const char *what;
		sdwan_netif_conf rec;
		const char *reason;
	};
	std::vector<tcase> cases;
	cases.push_back({"index -1", netif("eth1", -1), "sdwan netif index -1 out of range"});
	cases.push_back({"index 4", netif("eth1", 4), "sdwan netif index 4 out of range"});
	sdwan_netif_conf c = netif("eth1", 2);
	c.pass[0] = 0;
	cases.push_back({"no password", c, "username: ap1 or password  not setted"});
	c = netif("eth1", 2);
	memset(c.peerip, 0, 4);
	cases.push_back({"no server", c, "server domain  or server IP 0.0.0.0 not setted"});
	c = netif("eth1", 2);
	c.peerport = 0;
	cases.push_back({"no port", c, "server port not setted"});
	cases.push_back({"no net", netif("eth0", 0), "add sdwan netif eth0 is not attached"});
	cases.push_back({"index in use", netif("eth1", 1), "sdwan netif ifname eth1.ulok1 already exist"});
	for (const tcase &t : cases) {
		SCOPED_TRACE(t.what);
		std::vector<std::string> out = probe({kOpen, cmd(SDWAN_NETIF_ADD, t.rec)}, kSim);
		EXPECT_EQ(field(out[1], "rc"), "0");
		EXPECT_EQ(field(out[1], "data"), hexrec(t.rec));
		std::string klog = sim({"sdwan", "log"});
		EXPECT_NE(klog.find(t.reason), std::string::npos) << klog;
		EXPECT_EQ(nets(sim({"sdwan"})), before);
	}
}

TEST_F(SdwanTest, NetCommands)
{
	sdwan_net_conf dns_only = net("eth1", "10.0.0.2");
	inet_pton(AF_INET, "9.9.9.9", dns_only.dns);
	std::vector<std::string> out = probe({kOpen, cmd(SDWAN_NET_ADD, net("eth1", "10.0.0.2")),
					      cmd(SDWAN_NET_ADD, net("eth2", "10.0.1.2")),
					      cmd(SDWAN_NET_ADD, net("eth3", "10.0.2.2")),
					      cmd(SDWAN_NET_SET, dns_only),
					      cmd(SDWAN_NETIF_ADD, netif("eth2", 3)),
					      cmd(SDWAN_NET_RMV, net("eth2", "0.0.0.0"))},
					     kSim);
	for (const std::string &l : out)
		EXPECT_EQ(field(l, "rc"), "0") << l;
	std::string klog = sim({"sdwan", "log"});
	EXPECT_NE(klog.find("wan interface eth3 alloc failed"), std::string::npos);
	EXPECT_NE(klog.find("remove sdwan net eth2 netif count 1"), std::string::npos);
	sdwan_net_stat q{};
	strcpy(q.wandev, "eth1");
	sdwan_net_stat q2{};
	strcpy(q2.wandev, "eth2");
	out = probe({kOpen, cmd(SDWAN_NET_STATUS, q), cmd(SDWAN_NET_STATUS, q2)}, kSim);
	auto s = unhexrec<sdwan_net_stat>(field(out[1], "data"));
	EXPECT_STREQ(s.wandev, "eth1");
	EXPECT_EQ(hex(s.dns, 4), "0a000035");	// a change of dns alone is not stored
	EXPECT_EQ(s.gatewayvalid, 1);
	EXPECT_EQ(s.reserved, 0xffff);
	EXPECT_EQ(s.netidx, 0);
	auto s2 = unhexrec<sdwan_net_stat>(field(out[2], "data"));
	EXPECT_EQ(s2.netidx, 1);
	EXPECT_EQ(s2.ifcnt, 1);
	// Netif 3 on net slot 1 starts on port 61301.
	out = probe({kOpen, cmd(SDWAN_NETIF_STATUS, status_query("eth2", 3))}, kSim);
	EXPECT_EQ(unhexrec<sdwan_netif_stat>(field(out[1], "data")).my_port, 61301);
}

TEST_F(SdwanTest, NetifSetKeepsTheSessionUnlessSomethingChanged)
{
	sdwan_netif_conf c = netif("eth1", 0);
	strcpy(c.peerdomain, "vpn.example");
	probe({kOpen, cmd(SDWAN_NET_ADD, net("eth1", "10.0.0.2")), cmd(SDWAN_NETIF_ADD, c)}, kSim);
	sim({"sdwan", "netif", "eth1", "0", "state=DATA", "token=77"});
	sdwan_netif_conf mtu_only = c;
	mtu_only.mtu = 1300;
	sdwan_netif_conf newpass = c;
	strcpy(newpass.pass, "other");
	std::vector<std::string> out =
		probe({kOpen, cmd(SDWAN_NETIF_SET, mtu_only), cmd(SDWAN_NETIF_STATUS, status_query("eth1", 0)),
		       cmd(SDWAN_NETIF_SET, newpass), cmd(SDWAN_NETIF_STATUS, status_query("eth1", 0))},
		      kSim);
	auto s = unhexrec<sdwan_netif_stat>(field(out[2], "data"));
	EXPECT_EQ(s.token, 77u);
	EXPECT_EQ(s.mtu, 1400);
	s = unhexrec<sdwan_netif_stat>(field(out[4], "data"));
	EXPECT_EQ(s.token, 0u);	// session reset
	EXPECT_EQ(s.state, static_cast<uint32_t>(SDWAN_NETIF_DATA));	// state stays
	EXPECT_STREQ(s.password, "other");
	EXPECT_EQ(s.mtu, 1400);
}

TEST_F(SdwanTest, UnknownCommandsFailWithEnotty)
{
	uint8_t small[100] = {};
	std::vector<std::string> out = probe({kOpen, "sdwan C0644E08 " + hex(small, 100),
					      "sdwan C0544E0A " + hex(small, 84)},
					     kSim);
	EXPECT_EQ(field(out[1], "errno"), "ENOTTY");
	EXPECT_EQ(field(out[2], "errno"), "ENOTTY");
	EXPECT_EQ(log()[1], "/dev/sdwan unknown cmd=0xc0644e08");
}

TEST_F(SdwanTest, InterceptedOnlyWithoutTheRealDevice)
{
	struct stat st;
	if (stat("/dev/sdwan", &st) == 0)
		GTEST_SKIP() << "this machine has a real /dev/sdwan";
	EXPECT_EQ(field(probe({kOpen})[0], "rc"), "0");
	std::vector<std::string> out = probe({kOpen}, {"ORN_DEVSIM_SDWAN=0"});
	EXPECT_EQ(field(out[0], "errno"), "ENOENT");
	EXPECT_EQ(log().size(), 1u);
}

}  // namespace
