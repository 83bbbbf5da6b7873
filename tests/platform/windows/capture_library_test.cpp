// The capture link against a stand-in wpcap.dll (fake_wpcap.cpp): with Npcap's interface it
// opens in immediate mode and sleeps on the driver's event between frames; with an older
// library it falls back to short buffer time-outs and read slices. Texts come as UTF-8 where
// the library was asked for it. (Wine's own wpcap.dll only ever takes the second path.)
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/adapters.h"
#include "platform/app_folder.h"
#include "platform/pcap_link.h"
#include "platform/windows/wpcap_api.h"
#include "platform/windows/wide_text.h"

namespace vemba {
namespace {

using namespace std::chrono_literals;

// Its fields match the FakeUse that fake_configure resets and fake_use returns by value, since the
// struct crosses the library boundary.
struct FakeUse {
    int snaplen, promisc, timeout, bufferSize, immediate, nonblock, nextCalls, geteventCalls, initCalls;
};

// The only name the fake's pcap_create accepts; any other fails with "no such device".
const char* const kFakeDevice = "\\Device\\NPF_{FAKE}";

// Loads the fake library from the program's folder, finds its three control exports, gives it the
// one fake device and points the platform's wpcap loading at that file.
class FakeLibrary {
public:
    explicit FakeLibrary(const char* file) {
        const std::wstring path = Utf8ToWide(ProgramDirectory() + file);
        m_module = LoadLibraryW(path.c_str());
        if (m_module == nullptr) return;
        // The cast goes through void* to turn GetProcAddress's generic pointer into the typed
        // function pointer.
        m_configure = reinterpret_cast<ConfigureFn>(reinterpret_cast<void*>(GetProcAddress(m_module, "fake_configure")));
        m_deliver = reinterpret_cast<DeliverFn>(reinterpret_cast<void*>(GetProcAddress(m_module, "fake_deliver")));
        m_use = reinterpret_cast<UseFn>(reinterpret_cast<void*>(GetProcAddress(m_module, "fake_use")));
        // Setting the devices also clears the fake's queued frames and recorded use and resets its
        // event, so each test starts from zero counts.
        Devices({kFakeDevice}, {"fake"});
        wpcap::UseLibraryFiles({path});
    }
    ~FakeLibrary() {
        // An empty list restores the usual lookup, as capture_test shows by finding the library
        // again afterwards.
        wpcap::UseLibraryFiles({});
        // Stays loaded: the library the platform layer loaded is never unloaded.
    }
    // All three exports must be found: Devices, Deliver and Use call through their pointers
    // without checking.
    bool Loaded() const { return m_module != nullptr && m_configure && m_deliver && m_use; }
    // Both vectors must have the same length; the count is taken from names and used for
    // descriptions too.
    void Devices(const std::vector<const char*>& names, const std::vector<const char*>& descriptions) const {
        m_configure(names.data(), descriptions.data(), static_cast<int>(names.size()));
    }
    // The fake copies the frame into its queue and sets its event, as a driver would on arrival.
    void Deliver(const std::vector<unsigned char>& frame) const { m_deliver(frame.data(), static_cast<int>(frame.size())); }
    FakeUse Use() const { return m_use(); }

private:
    using ConfigureFn = void (*)(const char* const*, const char* const*, int);
    using DeliverFn = void (*)(const unsigned char*, int);
    using UseFn = FakeUse (*)();
    HMODULE m_module = nullptr;
    ConfigureFn m_configure = nullptr;
    DeliverFn m_deliver = nullptr;
    UseFn m_use = nullptr;
};

// 18 bytes, shorter than kMinReceivedFrame, so a read must pad it with zeros; the same frame as in
// capture_test.
const std::vector<unsigned char> kShortFrame = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x03, 0x02, 0x00, 0x00,
                                                0x00, 0x00, 0x01, 0x88, 0x8E, 0x01, 0x01, 0x00, 0x00};

// Reads while another thread hands a frame to the library after `after`.
FrameLink::ReadStatus ReadWithFrameAfter(PcapLink& link, const FakeLibrary& fake, std::chrono::milliseconds after,
                                         Bytes& frame, std::chrono::steady_clock::duration& took) {
    // The sender is joined before returning, so the captured references stay valid while it runs.
    std::thread sender([&] {
        std::this_thread::sleep_for(after);
        fake.Deliver(kShortFrame);
    });
    const auto begin = std::chrono::steady_clock::now();
    // The 5 s limit is far above the 1 s the tests allow, so a prompt result shows that the
    // arriving frame ended the wait.
    const auto status = link.Read(frame, 5s);
    took = std::chrono::steady_clock::now() - begin;
    sender.join();
    return status;
}

void ExpectPadded(const Bytes& frame) {
    ASSERT_EQ(frame.size(), kMinReceivedFrame);
    EXPECT_TRUE(std::equal(kShortFrame.begin(), kShortFrame.end(), frame.begin()));
    // The offset is cast to the iterator's signed difference type before it is added.
    EXPECT_TRUE(std::all_of(frame.begin() + static_cast<long>(kShortFrame.size()), frame.end(),
                            [](std::uint8_t b) { return b == 0; }));
}

TEST(CaptureLibrary, WithNpcapTheLinkOpensInImmediateModeAndSleepsOnTheDriversEvent) {
    FakeLibrary fake("fake_wpcap.dll");
    ASSERT_TRUE(fake.Loaded());
    PcapLink link;
    std::string error;
    ASSERT_TRUE(link.Open(kFakeDevice, error)) << error;
    // The use recorded by the fake holds each setting the link gave the library before activation.
    const FakeUse opened = fake.Use();
    EXPECT_EQ(opened.snaplen, 1600);
    EXPECT_EQ(opened.bufferSize, 64 * 1024);
    EXPECT_EQ(opened.promisc, 1);
    EXPECT_EQ(opened.immediate, 1);
    // With immediate mode a frame is delivered at once, so the buffer time-out can be a whole
    // second; the link also sets non-blocking mode and takes the driver's event once.
    EXPECT_EQ(opened.timeout, 1000);
    EXPECT_EQ(opened.nonblock, 1);
    EXPECT_EQ(opened.geteventCalls, 1);

    Bytes frame;
    EXPECT_EQ(link.Read(frame, 300ms), FrameLink::ReadStatus::kTimeout);
    // The fake resets its event whenever pcap_next_ex finds nothing, so at most three calls in 300
    // ms means Read slept on the event instead of polling.
    EXPECT_LE(fake.Use().nextCalls, 3) << "a quiet line is waited for on the event, not polled";

    std::chrono::steady_clock::duration took{};
    ASSERT_EQ(ReadWithFrameAfter(link, fake, 100ms, frame, took), FrameLink::ReadStatus::kFrame);
    EXPECT_LT(took, 1s);
    ExpectPadded(frame);

    // Wake from another thread must end a 20 s Read within 2 s, reported as kTimeout.
    std::thread waker([&] {
        std::this_thread::sleep_for(100ms);
        link.Wake();
    });
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(link.Read(frame, 20s), FrameLink::ReadStatus::kTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    waker.join();
}

// This build of the fake lacks pcap_set_immediate_mode, pcap_getevent and pcap_init.
TEST(CaptureLibrary, WithAnOlderLibraryTheLinkReadsInShortSlices) {
    FakeLibrary fake("fake_wpcap_older.dll");
    ASSERT_TRUE(fake.Loaded());
    PcapLink link;
    std::string error;
    ASSERT_TRUE(link.Open(kFakeDevice, error)) << error;
    const FakeUse opened = fake.Use();
    EXPECT_EQ(opened.immediate, 0);
    EXPECT_GT(opened.timeout, 0);
    // Without immediate mode a frame waits for the buffer time-out, so it must stay short: above 0
    // and at most 50 ms.
    EXPECT_LE(opened.timeout, 50) << "without immediate mode a frame waits for the buffer time-out";
    EXPECT_EQ(opened.geteventCalls, 0);

    Bytes frame;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(link.Read(frame, 300ms), FrameLink::ReadStatus::kTimeout);
    // With no event to wait on, Read keeps reading in slices until its whole 300 ms have passed.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 290ms);
    std::chrono::steady_clock::duration took{};
    ASSERT_EQ(ReadWithFrameAfter(link, fake, 100ms, frame, took), FrameLink::ReadStatus::kFrame);
    EXPECT_LT(took, 1s);
    ExpectPadded(frame);
}

TEST(CaptureLibrary, ListsOnlyDevicesTheSystemKnowsAsEthernetAdaptersWithUtf8Descriptions) {
    // A real Ethernet adapter of this system, to be named by the library.
    ULONG size = 64 * 1024;
    // 64 KiB is taken as enough for this system's adapters; if it is too small the call fails and
    // so does the assertion.
    std::vector<unsigned char> buffer(size);
    auto* all = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_ALL_INTERFACES, nullptr, all, &size),
              static_cast<ULONG>(ERROR_SUCCESS));
    std::string ethernet;
    // Takes the first Ethernet adapter with a 6-byte address; the capture name is "\Device\NPF_"
    // followed by the adapter's name.
    for (auto* a = all; a != nullptr && ethernet.empty(); a = a->Next)
        if (a->IfType == IF_TYPE_ETHERNET_CSMACD && a->PhysicalAddressLength == 6)
            ethernet = std::string("\\Device\\NPF_") + a->AdapterName;
    if (ethernet.empty()) GTEST_SKIP() << "no Ethernet adapter here";

    FakeLibrary fake("fake_wpcap.dll");
    ASSERT_TRUE(fake.Loaded());
    // An adapter the system does not know, the real one and loopback: only the real one may be
    // listed.
    fake.Devices({"\\Device\\NPF_{01234567-89AB-CDEF-0123-456789ABCDEF}", ethernet.c_str(), "\\Device\\NPF_Loopback"},
                 {"gone", "以太网 2", "Adapter for loopback traffic capture"});
    std::string error;
    const auto list = FindCaptureAdapters(error);
    ASSERT_EQ(list.size(), 1u) << error;
    EXPECT_EQ(list[0].deviceName, ethernet);
    EXPECT_EQ(list[0].description, "以太网 2") << "the library was asked for UTF-8 texts";
    EXPECT_TRUE(list[0].macOk) << list[0].macError;
    // pcap_init is called once, the request that makes the library hand texts over as UTF-8.
    EXPECT_EQ(fake.Use().initCalls, 1);
}

}  // namespace
}  // namespace vemba
