// Network check: hosts probed in order, a later host only after every earlier failed;
// whether the probes kept to the adapter, and the line that says when they did not.
#include "net/network_check.h"

#include "tests/net/test_server.h"

#include <gtest/gtest.h>

#include "tests/net/test_adapter.h"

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

TEST(NetworkCheck, TellsWhetherTheProbesKeptToTheAdapter) {
    TestServer up(TestServer::Answer(kOk));
    struct Case {
        std::string device;
        DeviceBinding binding;
    } const cases[] = {
        {"", DeviceBinding::NotAsked},
        {test::LoopbackDevice(), DeviceBinding::Bound},
        {test::kNoSuchDevice, DeviceBinding::Refused},   // no such interface: probed unbound
    };
    for (const Case& c : cases) {
        HttpOptions options = Fast();
        options.bindDevice = c.device;
        // The first host refuses: the second probe answers and the outcome covers both.
        const NetworkCheckResult r = RunNetworkCheck({test::RefusingHost(), up.Host()}, options);
        if (test::BindingNeedsPrivilege(r.binding, r.bindError) && c.binding == DeviceBinding::Bound)
            continue;   // this kernel wants CAP_NET_RAW for the binding
        EXPECT_TRUE(r.ok) << c.device;
        EXPECT_EQ(r.binding, c.binding) << c.device;
        EXPECT_EQ(r.WentUnbound(), c.binding == DeviceBinding::Refused) << c.device;
    }
}

// The system's text for a refused binding: strerror's on Linux; on Windows the message
// table's, in the user's language, so only its form is fixed.
#ifdef _WIN32
const std::string kNoDeviceText = SocketErrorText(test::kNoDeviceError);

TEST(NetworkCheck, WindowsErrorTextIsOneLineOfItsOwn) {
    EXPECT_FALSE(kNoDeviceText.empty());
    EXPECT_EQ(kNoDeviceText.find_first_of("\r\n"), std::string::npos) << kNoDeviceText;
    EXPECT_NE(kNoDeviceText, "error " + std::to_string(test::kNoDeviceError));
    EXPECT_EQ(SocketErrorText(0x7FFFFFF0), "error " + std::to_string(0x7FFFFFF0)) << "a code without a message";
}
#else
const std::string kNoDeviceText = "No such device";
#endif

TEST(NetworkCheck, UnboundNoticeSaysWhy) {
    NetworkCheckResult r;
    struct Case {
        DeviceBinding binding;
        int error;
        std::string text;
    } const cases[] = {
        {DeviceBinding::NotAsked, 0, ""},
        {DeviceBinding::Bound, 0, ""},
        {DeviceBinding::Refused, test::kNoDeviceError,
         "网络检查未绑定网卡 eth0: 无法绑定(" + kNoDeviceText + "), 按系统路由检查"},
        {DeviceBinding::NoRoute, 0, "网络检查未绑定网卡 eth0: 该网卡没有到检查站点的路由, 按系统路由检查"},
        {DeviceBinding::RouteUnknown, 0, "网络检查未绑定网卡 eth0: 无法查询该网卡的路由, 按系统路由检查"},
    };
    for (const Case& c : cases) {
        r.binding = c.binding;
        r.bindError = c.error;
        EXPECT_EQ(UnboundCheckNotice("eth0", r), c.text);
    }
}

TEST(NetworkCheck, DefaultsAreTwoWellKnownSites) {
    EXPECT_EQ(DefaultProbeHosts(), (std::vector<std::string>{"www.baidu.com", "www.qq.com"}));
}

}  // namespace
}  // namespace vemba
