// Keeping the probe on the login adapter: the kernel's answer on routes through an
// adapter (asked about the loopback device, the one every machine has), the fallback
// rule, and exchanges given an adapter, against servers of our own on 127.0.0.1.
#include "net/adapter_route.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "net/http_client.h"
#include "tests/net/test_server.h"

namespace vemba {
namespace {

using test::Fast;
using test::TestServer;

const char* kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
// A name no interface has (at most 15 bytes, as interface names are).
const char* kNoSuchDevice = "vemba-none0";

AdapterRoute RouteVia(const char* device, const char* address) {
    const unsigned index = ::if_nametoindex(device);
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (::inet_pton(AF_INET, address, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        return AdapterRouteTo(index, reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
    }
    EXPECT_EQ(::inet_pton(AF_INET6, address, &v6.sin6_addr), 1) << address;
    v6.sin6_family = AF_INET6;
    return AdapterRouteTo(index, reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
}

bool LoopbackHasIpv6() {
    std::ifstream list("/proc/net/if_inet6");
    for (std::string line; std::getline(list, line);)
        if (line.rfind("00000000000000000000000000000001", 0) == 0) return true;
    return false;
}

TEST(AdapterRoute, TheKernelSaysWhichAddressesTheAdapterRoutes) {
    // The loopback device carries the loopback net and nothing else: an address outside
    // it is reached (if at all) over another link, whatever the routing tables hold.
    struct Case {
        const char* address;
        AdapterRoute route;
        bool ipv6;
    } const cases[] = {
        {"127.0.0.1", AdapterRoute::Routed, false},
        {"127.0.0.2", AdapterRoute::Routed, false},
        {"198.18.0.1", AdapterRoute::NoRoute, false},
        {"::1", AdapterRoute::Routed, true},
        {"2001:db8::1", AdapterRoute::NoRoute, true},
    };
    const bool ipv6 = LoopbackHasIpv6();
    for (const Case& c : cases) {
        if (c.ipv6 && !ipv6) continue;
        EXPECT_EQ(RouteVia("lo", c.address), c.route) << c.address;
    }
}

TEST(AdapterRoute, NoAnswerWithoutAUsableAdapterOrAddress) {
    EXPECT_EQ(RouteVia(kNoSuchDevice, "127.0.0.1"), AdapterRoute::Unknown);   // index 0
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // An index that no interface has: the kernel refuses the question.
    EXPECT_EQ(AdapterRouteTo(0x7FFFFFF0u, reinterpret_cast<const sockaddr*>(&v4), sizeof v4), AdapterRoute::Unknown);
    // A truncated address.
    EXPECT_EQ(AdapterRouteTo(::if_nametoindex("lo"), reinterpret_cast<const sockaddr*>(&v4), 4), AdapterRoute::Unknown);
}

TEST(AdapterRoute, FallbackRuleTriesRoutedAddressesBoundAndTheRestNever) {
    using R = AdapterRoute;
    using B = DeviceBinding;
    struct Case {
        std::vector<R> routes;
        B binding;
        std::vector<std::size_t> bound;
    } const cases[] = {
        {{R::Routed}, B::Bound, {0}},
        {{R::NoRoute, R::Routed, R::Unknown, R::Routed}, B::Bound, {1, 3}},   // unrouted ones are left out
        {{R::NoRoute}, B::NoRoute, {}},
        {{R::NoRoute, R::NoRoute}, B::NoRoute, {}},
        {{R::NoRoute, R::Unknown}, B::RouteUnknown, {}},                     // no answer is no proof
        {{R::Unknown}, B::RouteUnknown, {}},
    };
    for (const Case& c : cases) {
        const BindPlan plan = ChooseBinding(c.routes);
        EXPECT_EQ(plan.binding, c.binding) << c.routes.size();
        EXPECT_EQ(plan.bound, c.bound) << c.routes.size();
    }
    EXPECT_FALSE(WentUnbound(B::NotAsked));
    EXPECT_FALSE(WentUnbound(B::Bound));
    EXPECT_TRUE(WentUnbound(B::Refused) && WentUnbound(B::NoRoute) && WentUnbound(B::RouteUnknown));
}

TEST(HttpBinding, ProbeBoundToTheAdapterSendsTheSameBytes) {
    TestServer server(TestServer::Answer(kOk));
    HttpOptions options = Fast();
    options.bindDevice = "lo";
    const HttpResult r = HttpProbeExchange(server.Host(), options);
    if (r.binding == DeviceBinding::Refused && r.bindError == EPERM)
        GTEST_SKIP() << "binding a socket to a device needs CAP_NET_RAW on this kernel";
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.binding, DeviceBinding::Bound);
    EXPECT_EQ(server.LastRequest(), BuildProbeRequest(server.Host()));
}

TEST(HttpBinding, AdapterThatCannotBeBoundLetsTheProbeGoUnbound) {
    TestServer server(TestServer::Answer(kOk));
    HttpOptions options = Fast();
    options.bindDevice = kNoSuchDevice;
    const HttpResult r = HttpProbeExchange(server.Host(), options);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.binding, DeviceBinding::Refused);
    EXPECT_EQ(r.bindError, ENODEV);
    EXPECT_EQ(server.LastRequest(), BuildProbeRequest(server.Host()));
}

TEST(HttpBinding, NoAdapterNoBinding) {
    TestServer server(TestServer::Answer(kOk));
    const HttpResult r = HttpProbeExchange(server.Host(), Fast());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.binding, DeviceBinding::NotAsked);
    // A target refused before any connection is not an unbound probe either.
    HttpOptions options = Fast();
    options.bindDevice = kNoSuchDevice;
    EXPECT_EQ(HttpProbeExchange("bad host", options).binding, DeviceBinding::NotAsked);
}

}  // namespace
}  // namespace vemba
