// Network check: hosts probed in order, a later host only after every earlier failed.
#include "net/network_check.h"

#include <gtest/gtest.h>

#include "tests/net/test_server.h"

namespace vemba {
namespace {

using namespace std::chrono_literals;
using test::Fast;
using test::TestServer;

const char* kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

TEST(NetworkCheck, FirstUpSecondNeverContacted) {
    TestServer first(TestServer::Answer(kOk)), second(TestServer::Answer(kOk));
    EXPECT_TRUE(RunNetworkCheck({first.Host(), second.Host()}, Fast()));
    EXPECT_EQ(first.Connections(), 1);
    EXPECT_EQ(second.Connections(), 0);
}

TEST(NetworkCheck, FirstRedirectsCountsAsUp) {
    TestServer first(TestServer::Answer("HTTP/1.1 301 Moved\r\nLocation: https://x/\r\n\r\n"));
    TestServer second(TestServer::Answer(kOk));
    EXPECT_TRUE(RunNetworkCheck({first.Host(), second.Host()}, Fast()));
    EXPECT_EQ(second.Connections(), 0);
}

TEST(NetworkCheck, FirstDownOrFailingThenSecondUp) {
    TestServer second(TestServer::Answer(kOk));
    TestServer failing(TestServer::Answer("HTTP/1.1 503 Service Unavailable\r\n\r\n"));
    TestServer silent(TestServer::Silent());
    for (const std::string& first : {test::RefusingHost(), failing.Host(), silent.Host()}) {
        int before = second.Connections();
        EXPECT_TRUE(RunNetworkCheck({first, second.Host()}, Fast())) << first;
        EXPECT_EQ(second.Connections(), before + 1) << first;
    }
    EXPECT_EQ(failing.Connections(), 1);
}

TEST(NetworkCheck, BothDownFails) {
    TestServer failing(TestServer::Answer("HTTP/1.0 500 Oops\r\n\r\n"));
    EXPECT_FALSE(RunNetworkCheck({test::RefusingHost(), failing.Host()}, Fast()));
    EXPECT_EQ(failing.Connections(), 1);
    EXPECT_FALSE(RunNetworkCheck({}, Fast()));
    EXPECT_FALSE(RunNetworkCheck({"", ""}, Fast()));
}

TEST(NetworkCheck, DefaultsAreTwoWellKnownSites) {
    EXPECT_EQ(DefaultProbeHosts(), (std::vector<std::string>{"www.baidu.com", "www.qq.com"}));
}

}  // namespace
}  // namespace vemba
