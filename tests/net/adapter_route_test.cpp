// Keeping the probe on the login adapter: the system's answer on routes through an
// adapter (asked about the loopback adapter, the one every machine has), the adapter's
// index from its capture name, the fallback rule, and exchanges given an adapter,
// against servers of our own on 127.0.0.1.
#include "net/adapter_route.h"

#include "tests/net/test_server.h"   // the system's socket headers first (Winsock on Windows)

#ifndef _WIN32
#include <arpa/inet.h>
#endif

#include <gtest/gtest.h>

#include "net/http_client.h"
#include "tests/net/test_adapter.h"

namespace vemba {
namespace {

using test::Fast;
using test::kNoSuchDevice;
using test::LoopbackDevice;
using test::TestServer;

const char* kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

AdapterRoute RouteVia(const std::string& device, const char* address) {
    int error = 0;
    const unsigned index = InterfaceIndexOf(device, error);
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

TEST(AdapterRoute, TheSystemSaysWhichAddressesTheAdapterRoutes) {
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
    const bool ipv6 = test::LoopbackHasIpv6();
    for (const Case& c : cases) {
        if (c.ipv6 && !ipv6) continue;
        EXPECT_EQ(RouteVia(LoopbackDevice(), c.address), c.route) << c.address;
    }
}

TEST(AdapterRoute, NoAnswerWithoutAUsableAdapterOrAddress) {
    EXPECT_EQ(RouteVia(kNoSuchDevice, "127.0.0.1"), AdapterRoute::Unknown);   // index 0
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // An index that no interface has: the system refuses the question.
    EXPECT_EQ(AdapterRouteTo(0x7FFFFFF0u, reinterpret_cast<const sockaddr*>(&v4), sizeof v4), AdapterRoute::Unknown);
    // A truncated address.
    int error = 0;
    EXPECT_EQ(AdapterRouteTo(InterfaceIndexOf(LoopbackDevice(), error), reinterpret_cast<const sockaddr*>(&v4), 4),
              AdapterRoute::Unknown);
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
    options.bindDevice = LoopbackDevice();
    const HttpResult r = HttpProbeExchange(server.Host(), options);
    if (test::BindingNeedsPrivilege(r.binding, r.bindError))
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
    EXPECT_EQ(r.bindError, test::kNoDeviceError);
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

#ifdef _WIN32
TEST(AdapterIndex, CaptureNameGivesTheAdaptersInterfaceIndex) {
    std::string device;
    unsigned index = 0;
    bool ipv6 = false;
    ASSERT_TRUE(test::LoopbackAdapter(device, index, ipv6));
    int error = -1;
    EXPECT_EQ(InterfaceIndexOf(device, error), index) << device;
    EXPECT_EQ(error, 0);
    const std::string guid = device.substr(std::string("\\Device\\NPF_").size());   // "{...}"
    EXPECT_EQ(InterfaceIndexOf("\\device\\npf_" + guid, error), index) << "the prefix in any letter case";

    const std::string refused[] = {
        "",
        "lo",
        guid,
        "\\Device\\NPF_Loopback",
        test::kNoSuchDevice,                       // well formed, no such adapter
        "\\Device\\NPF_" + guid.substr(0, 37),     // no closing brace
        "\\Device\\NPF_" + guid + "x",
        "\\Device\\NPF_{" + std::string(8, 'g') + guid.substr(9),
        "\\Device\\Tcpip_" + guid,
    };
    for (const std::string& name : refused) {
        error = 0;
        EXPECT_EQ(InterfaceIndexOf(name, error), 0u) << name;
        EXPECT_EQ(error, test::kNoDeviceError) << name;
    }
}

// Wine hands the option to the host's kernel as given, so what it reads back is what the
// program set; Windows itself reads it back in host order.
bool RunsUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(AdapterBinding, SocketGetsTheIndexInNetworkByteOrderForIpv4) {
    // IP_UNICAST_IF wants the index in network byte order (IPV6_UNICAST_IF in host order):
    // the other order names another interface, or none. The IPv6 option cannot be shown
    // here: Wine 8 hands its host-order index to Linux, which reads it in network order
    // and refuses it, so under Wine an IPv6 probe goes unbound.
    if (!RunsUnderWine()) GTEST_SKIP() << "the option is read back as set only under Wine";
    std::string device;
    unsigned index = 0;
    bool ipv6 = false;
    ASSERT_TRUE(test::LoopbackAdapter(device, index, ipv6));
    std::vector<SocketAddress> to;
    int error = 0;
    ASSERT_TRUE(ResolveHost("127.0.0.1", 80, /*numericOnly=*/true, to, error));
    const SocketHandle socket = OpenStreamSocket(to.front(), error);
    ASSERT_NE(socket, kNoSocket);
    EXPECT_EQ(BindSocketToInterface(socket, to.front(), device, index), 0);
    DWORD value = 0;
    int length = sizeof value;
    EXPECT_EQ(::getsockopt(static_cast<SOCKET>(socket), IPPROTO_IP, IP_UNICAST_IF, reinterpret_cast<char*>(&value),
                           &length),
              0);
    EXPECT_EQ(value, ::htonl(index));
    CloseSocket(socket);
}
#endif

}  // namespace
}  // namespace vemba
