// Adapter discovery: the listing on this machine, and veth pairs made inside a
// network namespace of the test's own (root only), so other links cannot interfere
// and everything made vanishes with the namespace.
#include "platform/adapters.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

namespace vemba {
namespace {

TEST(Adapters, ListingLeavesOutLoopbackAndAny) {
    std::string error;
    bool more = false;
    std::vector<AdapterInfo> list = FindCaptureAdapters(error, &more);
    EXPECT_LE(list.size(), kMaxAdapters);
    for (const AdapterInfo& a : list) {
        EXPECT_NE(a.deviceName, "lo");
        EXPECT_NE(a.deviceName, "any");
        EXPECT_FALSE(a.description.empty()) << a.deviceName;
        EXPECT_TRUE(a.macOk) << a.deviceName << ": " << a.macError;
    }
    if (list.empty()) {
        EXPECT_FALSE(error.empty());
    }
}

TEST(Adapters, MacQueryOfMissingOrNonEthernetDeviceFails) {
    struct Case { std::string device; MacQueryFailure failure; };
    const Case cases[] = {
        {"vtst-missing0", MacQueryFailure::OpenFailed},
        {"", MacQueryFailure::OpenFailed},
        {std::string(40, 'x'), MacQueryFailure::OpenFailed},
        {"lo", MacQueryFailure::QueryFailed},   // has a hardware type, but not Ethernet
    };
    for (const auto& c : cases) {
        MacAddress mac = {1, 2, 3, 4, 5, 6};
        std::string error;
        MacQueryFailure failure = MacQueryFailure::None;
        EXPECT_FALSE(QueryAdapterMac(c.device, mac, error, &failure)) << c.device;
        EXPECT_EQ(failure, c.failure) << c.device;
        EXPECT_FALSE(error.empty()) << c.device;
        EXPECT_EQ(mac, (MacAddress{1, 2, 3, 4, 5, 6})) << "a failed read keeps the old value";
    }
    EXPECT_STREQ(MacFailureMessage(MacQueryFailure::OpenFailed), "无法打开某网卡");
    EXPECT_STREQ(MacFailureMessage(MacQueryFailure::NoMemory), "无法分配内存空间");
    EXPECT_STREQ(MacFailureMessage(MacQueryFailure::QueryFailed), "错误，不能获取MAC地址");
}

// Runs body in a child process inside a fresh network namespace and returns what it
// printed; "SKIP: ..." when the namespace cannot be made.
std::string InOwnNetns(const std::function<std::string()>& body) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return "SKIP: no pipe";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        std::string out = ::unshare(CLONE_NEWNET) == 0 ? body() : "SKIP: cannot make a network namespace (needs root)";
        ssize_t ignored = ::write(pipefd[1], out.data(), out.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipefd[1]);
    std::string out;
    char buf[1024];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

struct Listing {
    std::map<std::string, std::string> macs;   // listed device -> MAC ("!" appended when not read)
    std::vector<std::string> order;
    bool more = false;
    std::string vtst0FromIp;                   // what `ip link` shows for vtst0
    std::string skip;
    std::string raw;
};

// Lines "name mac", then "more" or "fit", then "ip <mac of vtst0>".
Listing ListingAfter(const std::string& setup) {
    Listing l;
    l.raw = InOwnNetns([&] {
        if (Shell("command -v ip").empty()) return std::string("SKIP: the ip tool is missing");
        if (std::system((setup + " >/dev/null 2>&1").c_str()) != 0)
            return std::string("SKIP: cannot create veth links here");
        std::string error;
        bool more = false;
        std::ostringstream out;
        for (const AdapterInfo& a : FindCaptureAdapters(error, &more))
            out << a.deviceName << " " << MacTextFilter(a.mac) << (a.macOk ? "" : "!") << "\n";
        out << (more ? "more" : "fit") << "\n";
        out << "ip " << Shell("ip -o link show vtst0 | sed -n 's/.*link\\/ether \\([0-9a-f:]*\\).*/\\1/p'");
        return out.str();
    });
    if (l.raw.rfind("SKIP:", 0) == 0) {
        l.skip = l.raw;
        return l;
    }
    std::istringstream in(l.raw);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "more") l.more = true;
        else if (line.rfind("ip ", 0) == 0) l.vtst0FromIp = line.substr(3);
        else if (std::size_t sp = line.find(' '); sp != std::string::npos) {
            l.order.push_back(line.substr(0, sp));
            l.macs[line.substr(0, sp)] = line.substr(sp + 1);
        }
    }
    return l;
}

TEST(AdapterBed, VethIsListedWithTheMacIpShows) {
    Listing l = ListingAfter("ip link add vtst0 type veth peer name vtst1");
    if (!l.skip.empty()) GTEST_SKIP() << l.skip;
    // The namespace holds lo, vtst0 and vtst1: only the two veth ends are listed.
    EXPECT_EQ(l.macs.size(), 2u) << l.raw;
    EXPECT_TRUE(l.macs.count("vtst0") && l.macs.count("vtst1")) << l.raw;
    EXPECT_FALSE(l.more);
    ASSERT_EQ(l.vtst0FromIp.size(), 17u) << l.raw;
    EXPECT_EQ(l.macs["vtst0"], l.vtst0FromIp) << l.raw;
    EXPECT_NE(l.macs["vtst0"], l.macs["vtst1"]);
}

TEST(AdapterBed, AtMostTenAreKept) {
    std::string setup = "true";
    for (int i = 0; i < 6; ++i)
        setup += " && ip link add vtst" + std::to_string(2 * i) + " type veth peer name vtst" + std::to_string(2 * i + 1);
    Listing l = ListingAfter(setup);
    if (!l.skip.empty()) GTEST_SKIP() << l.skip;
    EXPECT_EQ(l.order.size(), kMaxAdapters) << l.raw;
    EXPECT_TRUE(l.more) << l.raw;
    for (const auto& [name, mac] : l.macs) EXPECT_EQ(mac.find('!'), std::string::npos) << name;
}

}  // namespace
}  // namespace vemba
