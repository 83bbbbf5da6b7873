// A stand-in wpcap.dll for the capture link's tests: it answers like Npcap (built with
// FAKE_OLDER_LIBRARY: like an older library without immediate mode, event and pcap_init) and
// records how it was used, so that the paths Wine's own wpcap.dll cannot take are tested too.
// Devices and frames are handed in by the test.
#include <windows.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __declspec(dllexport)

namespace {

struct Interface {
    Interface* next;
    char* name;
    char* description;
    void* addresses;
    unsigned flags;
};
struct PacketHeader {
    int tvSec;
    int tvUsec;
    unsigned caplen;
    unsigned len;
};

SRWLOCK g_lock = SRWLOCK_INIT;
struct Guard {
    Guard() { AcquireSRWLockExclusive(&g_lock); }
    ~Guard() { ReleaseSRWLockExclusive(&g_lock); }
};
#if defined(FAKE_OLDER_LIBRARY)
const char* const kVersion = "libpcap version 1.8.1";
#else
const char* const kVersion = "Npcap version 1.79, based on libpcap version 1.10.4";
#endif
std::vector<std::string> g_deviceNames;
std::vector<std::string> g_descriptions;
std::vector<Interface> g_list;
std::deque<std::vector<unsigned char>> g_frames;
std::vector<unsigned char> g_current;
PacketHeader g_header{};
HANDLE g_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // manual reset, as a driver's
int g_handle = 0;

}  // namespace

// What the link asked for: settings given before activation, and how often it looked for frames.
struct FakeUse {
    int snaplen, promisc, timeout, bufferSize, immediate, nonblock, nextCalls, geteventCalls, initCalls;
};
FakeUse g_use{};

FAKE_EXPORT void fake_configure(const char* const* names, const char* const* descriptions, int count) {
    Guard guard;
    g_deviceNames.assign(names, names + count);
    g_descriptions.assign(descriptions, descriptions + count);
    g_frames.clear();
    g_use = {};
    ResetEvent(g_event);
}
FAKE_EXPORT void fake_deliver(const unsigned char* data, int length) {
    Guard guard;
    g_frames.emplace_back(data, data + length);
    SetEvent(g_event);
}
FAKE_EXPORT FakeUse fake_use() {
    Guard guard;
    return g_use;
}

FAKE_EXPORT const char* pcap_lib_version() { return kVersion; }
FAKE_EXPORT int pcap_findalldevs(Interface** all, char*) {
    Guard guard;
    g_list.assign(g_deviceNames.size(), Interface{});
    for (std::size_t i = 0; i < g_list.size(); ++i) {
        g_list[i].next = i + 1 < g_list.size() ? &g_list[i + 1] : nullptr;
        g_list[i].name = g_deviceNames[i].data();
        g_list[i].description = g_descriptions[i].data();
    }
    *all = g_list.empty() ? nullptr : g_list.data();
    return 0;
}
FAKE_EXPORT void pcap_freealldevs(Interface*) {}
FAKE_EXPORT void* pcap_create(const char* device, char* errbuf) {
    if (std::strcmp(device, "\\Device\\NPF_{FAKE}") != 0) {
        std::strcpy(errbuf, "no such device");
        return nullptr;
    }
    return &g_handle;
}
FAKE_EXPORT int pcap_set_snaplen(void*, int v) { return g_use.snaplen = v, 0; }
FAKE_EXPORT int pcap_set_promisc(void*, int v) { return g_use.promisc = v, 0; }
FAKE_EXPORT int pcap_set_timeout(void*, int v) { return g_use.timeout = v, 0; }
FAKE_EXPORT int pcap_set_buffer_size(void*, int v) { return g_use.bufferSize = v, 0; }
FAKE_EXPORT int pcap_activate(void*) { return 0; }
FAKE_EXPORT int pcap_setnonblock(void*, int v, char*) { return g_use.nonblock = v, 0; }
FAKE_EXPORT int pcap_compile(void*, void*, const char*, int, unsigned) { return 0; }
FAKE_EXPORT int pcap_setfilter(void*, void*) { return 0; }
FAKE_EXPORT void pcap_freecode(void*) {}
FAKE_EXPORT int pcap_sendpacket(void*, const unsigned char*, int) { return 0; }
FAKE_EXPORT void pcap_close(void*) {}
FAKE_EXPORT char* pcap_geterr(void*) { return const_cast<char*>(""); }
FAKE_EXPORT int pcap_next_ex(void*, PacketHeader** header, const unsigned char** data) {
    Guard guard;
    ++g_use.nextCalls;
    if (g_frames.empty()) {
        ResetEvent(g_event);  // the driver clears its event once the buffer is drained
        return 0;
    }
    g_current = std::move(g_frames.front());
    g_frames.pop_front();
    g_header = {0, 0, static_cast<unsigned>(g_current.size()), static_cast<unsigned>(g_current.size())};
    *header = &g_header;
    *data = g_current.data();
    return 1;
}

#if !defined(FAKE_OLDER_LIBRARY)
// Only what Npcap has; an older library lacks these three.
FAKE_EXPORT int pcap_set_immediate_mode(void*, int v) { return g_use.immediate = v, 0; }
FAKE_EXPORT HANDLE pcap_getevent(void*) {
    ++g_use.geteventCalls;
    return g_event;
}
FAKE_EXPORT int pcap_init(unsigned, char*) {
    ++g_use.initCalls;
    return 0;
}
#endif
