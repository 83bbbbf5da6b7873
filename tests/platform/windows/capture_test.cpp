// The capture library under Wine: what the user learns when wpcap.dll is missing, the adapter
// listing with MACs from GetAdaptersAddresses (checked against Linux's own view through Wine's
// Z: drive), and PcapLink's time-out and wake-up. AdapterBed.* run inside a network namespace
// made by adapter_bed.sh (root), with veth pairs vtst0..vtst11.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/adapters.h"
#include "platform/file_io.h"
#include "platform/pcap_link.h"
#include "platform/windows/wpcap_api.h"
#include "tests/platform/windows/test_support.h"

namespace vemba {
namespace {

using namespace std::chrono_literals;

// The MAC that Linux shows for an interface, "aa:bb:..."; empty where Z: does not reach /sys.
std::string LinuxMac(const std::string& interfaceName) {
    // Wine's Z: drive shows the Linux root, so the interface's MAC is read from /sys; an
    // unreadable file gives an empty string, which callers treat as no check.
    std::string text;
    if (!ReadWholeFile("Z:\\sys\\class\\net\\" + interfaceName + "\\address", text, 4096)) return {};
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The capture name of the device the library describes as `description` (a Linux interface
// name under Wine), loopback included.
std::string DeviceDescribedAs(const std::string& description) {
    // Empty when the library cannot be loaded, cannot list devices or lists none with this
    // description; if several match, the last one is returned.
    std::string error;
    const wpcap::Api* api = wpcap::Library(error);
    if (api == nullptr) return {};
    char errbuf[wpcap::kErrbufSize] = {};
    wpcap::Interface* all = nullptr;
    if (api->findalldevs(&all, errbuf) != 0) return {};
    std::string name;
    for (auto* d = all; d != nullptr; d = d->next)
        if (d->description != nullptr && description == d->description) name = d->name;
    api->freealldevs(all);
    return name;
}

TEST(CaptureLibrary, AMissingOrUnusableLibrarySaysWhatToInstall) {
    struct Case {
        std::vector<std::wstring> files;
        const char* mentions;
    };
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // The first file is missing and the second loads but lacks the export; the second case's text
    // names the export, so the files are tried in order.
    const Case cases[] = {
        {{L"C:\\vemba-nowhere\\wpcap.dll"}, "missing"},
        {{L"C:\\vemba-nowhere\\wpcap.dll", std::wstring(system) + L"\\kernel32.dll"}, "has no pcap_findalldevs"},
    };
    for (const Case& c : cases) {
        wpcap::UseLibraryFiles(c.files);
        std::string error;
        // Starts as true so the test sees the failing listing set it to false.
        bool more = true;
        EXPECT_TRUE(FindCaptureAdapters(error, &more).empty());
        EXPECT_FALSE(more);
        EXPECT_NE(error.find("Npcap"), std::string::npos) << error;
        EXPECT_NE(error.find("https://npcap.com"), std::string::npos) << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;

        PcapLink link;
        std::string openError;
        EXPECT_FALSE(link.Open("\\Device\\NPF_{00000004-0000-0000-0000-4E6574446576}", openError));
        // Opening a link fails with exactly the listing's error text, so either place tells the
        // user the same thing.
        EXPECT_EQ(openError, error);
        EXPECT_FALSE(link.IsOpen());
    }
    wpcap::UseLibraryFiles({});
    std::string error;
    // With the usual lookup restored the library must load again, or later tests would run without
    // it.
    EXPECT_NE(wpcap::Library(error), nullptr) << "found again in its usual place: " << error;
}

TEST(Adapters, ListsEthernetDevicesWithTheMacLinuxShows) {
    std::string error;
    bool more = false;
    const std::vector<AdapterInfo> list = FindCaptureAdapters(error, &more);
    ASSERT_FALSE(list.empty()) << error;
    EXPECT_LE(list.size(), kMaxAdapters);
    for (const AdapterInfo& a : list) {
        // Every listed device has the "\Device\NPF_{...}" form.
        EXPECT_TRUE(a.deviceName.starts_with("\\Device\\NPF_{") && a.deviceName.ends_with("}")) << a.deviceName;
        EXPECT_NE(a.description, "lo") << "loopback is left out";
        EXPECT_FALSE(a.description.empty());
        ASSERT_TRUE(a.macOk) << a.deviceName << ": " << a.macError;
        const std::string fromLinux = LinuxMac(a.description);
        // The MAC is compared only where Z: reaches /sys.
        if (!fromLinux.empty()) {
            EXPECT_EQ(MacTextFilter(a.mac), fromLinux) << a.description;
        }
        // A second, direct query must agree with the MAC the listing reported.
        MacAddress again{};
        std::string queryError;
        EXPECT_TRUE(QueryAdapterMac(a.deviceName, again, queryError));
        EXPECT_EQ(again, a.mac);
    }
}

TEST(Adapters, MacQueryOfAMissingOrNonEthernetDeviceFails) {
    struct Case {
        std::string device;
        MacQueryFailure failure;
    };
    // An empty name, a bare Linux name, the loopback capture name and an unknown GUID each fail
    // already when the device is opened.
    std::vector<Case> cases = {
        {"", MacQueryFailure::OpenFailed},
        {"eth0", MacQueryFailure::OpenFailed},
        {"\\Device\\NPF_Loopback", MacQueryFailure::OpenFailed},
        {"\\Device\\NPF_{DEADBEEF-0000-0000-0000-000000000000}", MacQueryFailure::OpenFailed},
    };
    // Wine lists Linux's loopback as a device whose adapter has no Ethernet address.
    if (const std::string lo = DeviceDescribedAs("lo"); !lo.empty()) cases.push_back({lo, MacQueryFailure::QueryFailed});
    for (const Case& c : cases) {
        // Prefilled so the test can check that a failed query leaves the address as it was.
        MacAddress mac = {1, 2, 3, 4, 5, 6};
        std::string error;
        // Starts as None so each case proves that the query set the failure kind.
        MacQueryFailure failure = MacQueryFailure::None;
        EXPECT_FALSE(QueryAdapterMac(c.device, mac, error, &failure)) << c.device;
        EXPECT_EQ(failure, c.failure) << c.device;
        EXPECT_FALSE(error.empty()) << c.device;
        EXPECT_EQ(mac, (MacAddress{1, 2, 3, 4, 5, 6})) << "a failed read keeps the old value";
    }
}

// A link on Linux's loopback (nothing sends EAPOL there): needs the right to capture.
class QuietLink : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string device = DeviceDescribedAs("lo");
        if (device.empty()) GTEST_SKIP() << "no loopback device listed";
        std::string error;
        if (!m_link.Open(device, error)) GTEST_SKIP() << "cannot capture here: " << error;
        // A filter for EtherType 0x888e keeps the loopback's other traffic out, so every Read here
        // waits for its time-out.
        ASSERT_TRUE(m_link.SetFilter("ether proto 0x888e"));
    }
    PcapLink m_link;
};

TEST_F(QuietLink, ReadEndsAtItsTimeOut) {
    Bytes frame;
    // 0 ms is included: such a Read must return at once with kTimeout.
    for (const auto timeout : {0ms, 40ms, 300ms}) {
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(m_link.Read(frame, timeout), FrameLink::ReadStatus::kTimeout);
        const auto took = std::chrono::steady_clock::now() - begin;
        // The 5 ms slack allows for clock granularity; the upper bound allows 500 ms of lateness.
        EXPECT_GE(took, timeout - 5ms);
        EXPECT_LT(took, timeout + 500ms) << "a Read never outlasts its time-out by much";
    }
    // A filter that does not compile is refused with false.
    EXPECT_FALSE(m_link.SetFilter("this is no filter"));
}

TEST_F(QuietLink, WakeFromAnotherThreadEndsAWaitingRead) {
    Bytes frame;
    std::thread waker([this] {
        std::this_thread::sleep_for(150ms);
        m_link.Wake();
    });
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(m_link.Read(frame, 20s), FrameLink::ReadStatus::kTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
    waker.join();
    // The wake-up was taken: the next Read waits again for its own time-out.
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(m_link.Read(frame, 100ms), FrameLink::ReadStatus::kTimeout);
    // At least 90 ms shows that the earlier wake-up was used up and did not end this Read early.
    EXPECT_GE(std::chrono::steady_clock::now() - again, 90ms);
}

// Only the variable's presence counts, not its value.
bool InBed() { return std::getenv("VEMBA_WINDOWS_BED") != nullptr; }

TEST(AdapterBed, VethEndsAreListedWithTheirMacsAndAtMostTen) {
    if (!InBed()) GTEST_SKIP() << "run by adapter_bed.sh inside its network namespace";
    std::string error;
    bool more = false;
    const std::vector<AdapterInfo> list = FindCaptureAdapters(error, &more);
    // The namespace holds lo and twelve veth ends: ten are listed, the rest announced.
    EXPECT_EQ(list.size(), kMaxAdapters) << error;
    EXPECT_TRUE(more);
    for (const AdapterInfo& a : list) {
        EXPECT_TRUE(a.description.starts_with("vtst")) << a.description;
        ASSERT_TRUE(a.macOk) << a.description << ": " << a.macError;
        // Inside the namespace /sys must be readable, so an empty LinuxMac here fails the
        // comparison instead of skipping it.
        EXPECT_EQ(MacTextFilter(a.mac), LinuxMac(a.description)) << a.description;
    }
}

TEST(AdapterBed, AShortFrameCrossesTheVethAndIsReadZeroPadded) {
    if (!InBed()) GTEST_SKIP() << "run by adapter_bed.sh inside its network namespace";
    const std::string from = DeviceDescribedAs("vtst0");
    const std::string to = DeviceDescribedAs("vtst1");
    ASSERT_FALSE(from.empty());
    ASSERT_FALSE(to.empty());
    PcapLink sender;
    PcapLink receiver;
    std::string error;
    ASSERT_TRUE(sender.Open(from, error)) << error;
    ASSERT_TRUE(receiver.Open(to, error)) << error;
    // Only the receiver is filtered; the sender just sends.
    ASSERT_TRUE(receiver.SetFilter("ether proto 0x888e"));
    // EAPOL-Start to the PAE group address: 18 bytes, far below Ethernet's 60.
    const std::array<std::uint8_t, 18> start = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x03, 0x02, 0x00, 0x00,
                                                0x00, 0x00, 0x01, 0x88, 0x8E, 0x01, 0x01, 0x00, 0x00};
    ASSERT_TRUE(sender.Send(start));
    Bytes frame;
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(receiver.Read(frame, 3s), FrameLink::ReadStatus::kFrame);
    // The frame must arrive within 1 s of a 3 s Read, that is, when it crosses rather than at a
    // buffer time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s) << "delivered when it arrives, not a second later";
    // Shorter frames are padded with zeros up to kMinReceivedFrame; the original 18 bytes come
    // first.
    ASSERT_EQ(frame.size(), kMinReceivedFrame);
    EXPECT_TRUE(std::equal(start.begin(), start.end(), frame.begin()));
    EXPECT_TRUE(std::all_of(frame.begin() + start.size(), frame.end(), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace vemba
