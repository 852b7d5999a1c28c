// The reader of /etc/ornapd.conf: what each line sets, and that everything
// it does not take is reported.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/conf.h"
#include "runtime/config.h"

namespace {

struct conf_case {
	const char *text;
	const char *host;
	const char *dns;
	const char *report;
	std::vector<std::string> warned;  // debug lines expected, in order
};

apd_conf parse(const std::string &text, std::string *out)
{
	FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
	apd_conf c;
	int old = debug_level;
	debug_level = 1;
	testing::internal::CaptureStdout();
	apd_conf_parse(f, "/etc/ornapd.conf", &c);
	*out = testing::internal::GetCapturedStdout();
	debug_level = old;
	fclose(f);
	return c;
}

std::string dotted(uint32_t ip)
{
	char b[INET_ADDRSTRLEN];
	inet_ntop(AF_INET, &ip, b, sizeof b);
	return b;
}

TEST(ConfRead, EachKeyAndEveryRefusal)
{
	const std::string long_line = "CLOUD_HOST=" + std::string(300, 'a') + "\nCLOUD_DNS=10.0.0.1\n";
	const conf_case cases[] = {
		{"CLOUD_HOST=cloud.orn.test\nCLOUD_DNS=192.168.1.2\nCLOUD_REPORT_IP=10.0.0.9\n",
		 "cloud.orn.test", "192.168.1.2", "10.0.0.9", {}},
		{"# comment\r\n\r\nCLOUD_HOST=cloud.orn.test.\r\n   \nCLOUD_REPORT_IP=10.0.0.9", "cloud.orn.test.",
		 "0.0.0.0", "10.0.0.9", {}},
		{"#CLOUD_REPORT_IP=192.168.1.2\nCLOUD_REPORT_IP=\n", "", "0.0.0.0", "0.0.0.0", {}},
		// not an address: never 255.255.255.255, and an earlier good value stays
		{"CLOUD_REPORT_IP=10.0.0.9\nCLOUD_REPORT_IP=cloud.example\nCLOUD_DNS=300.1.1.1\n"
		 "CLOUD_DNS=0.0.0.0\n",
		 "", "0.0.0.0", "10.0.0.9",
		 {"cloud report ip cloud.example is not an address, ignored",
		  "cloud dns 300.1.1.1 is not an address, ignored",
		  "cloud dns 0.0.0.0 is not an address, ignored"}},
		{"CLOUD_HOST=a..b\nCLOUD_HOST=has space.test\nCLOUD_HOST=.lead\n", "", "0.0.0.0",
		 "0.0.0.0",
		 {"cloud host a..b is not a host name, ignored",
		  "cloud host has space.test is not a host name, ignored",
		  "cloud host .lead is not a host name, ignored"}},
		{"CLOUD_REPORT_IP = 10.0.0.9\nCLOUD_SERVER=1.2.3.4\njust words\n", "", "0.0.0.0",
		 "0.0.0.0",
		 {"/etc/ornapd.conf line 1: unknown key CLOUD_REPORT_IP , ignored",
		  "/etc/ornapd.conf line 2: unknown key CLOUD_SERVER, ignored",
		  "/etc/ornapd.conf line 3 is not KEY=value, ignored"}},
		{long_line.c_str(), "", "10.0.0.1", "0.0.0.0",
		 {"/etc/ornapd.conf line 1 is longer than 255 characters, ignored"}},
	};
	for (const conf_case &c : cases) {
		SCOPED_TRACE(c.text);
		std::string out;
		apd_conf conf = parse(c.text, &out);
		EXPECT_STREQ(c.host, conf.cloud_host);
		EXPECT_EQ(c.dns, dotted(conf.cloud_dns));
		EXPECT_EQ(c.report, dotted(conf.cloud_report_ip));
		size_t at = 0;
		for (const std::string &w : c.warned) {
			size_t found = out.find("]" + w + "\n", at);
			EXPECT_NE(found, std::string::npos) << w << "\nin:\n" << out;
			if (found != std::string::npos)
				at = found;
		}
		size_t lines = 0;
		for (char ch : out)
			lines += ch == '\n';
		EXPECT_EQ(c.warned.size(), lines) << out;
	}
}

TEST(ConfRead, HostNameLimits)
{
	std::string label63(63, 'a'), label64(64, 'a');
	std::string longest(110, 'a');
	for (size_t i = 50; i < longest.size(); i += 50)
		longest[i] = '.';
	struct {
		std::string host;
		bool taken;
	} cases[] = {{label63 + ".test", true}, {label64 + ".test", false}, {longest, true},
		     {longest + "a", false}, {"x", true}, {".", false}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.host);
		std::string out;
		apd_conf conf = parse("CLOUD_HOST=" + c.host + "\n", &out);
		EXPECT_EQ(c.taken ? c.host : "", std::string(conf.cloud_host));
		EXPECT_EQ(c.taken, out.empty());
	}
}

TEST(ConfRead, MissingFileLeavesEverythingUnset)
{
	apd_conf conf;
	conf.cloud_dns = 1;
	std::string out;
	debug_level = 1;
	testing::internal::CaptureStdout();
	apd_conf_load("/nonexistent/ornapd.conf", &conf);
	out = testing::internal::GetCapturedStdout();
	debug_level = 0;
	EXPECT_STREQ("", conf.cloud_host);
	EXPECT_EQ(0u, conf.cloud_dns);
	EXPECT_EQ(0u, conf.cloud_report_ip);
	EXPECT_EQ("", out);
}

}  // namespace
