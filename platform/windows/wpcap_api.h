// The capture library (wpcap.dll: Npcap on Windows, Wine's own under test), loaded at run
// time so that the program starts without it. Only the few calls and structures the program
// uses are declared here, after libpcap's documented interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct pcap;  // pcap_t, opaque

namespace vemba::wpcap {

inline constexpr int kErrbufSize = 256;          // PCAP_ERRBUF_SIZE
inline constexpr unsigned kIfLoopback = 0x1;     // PCAP_IF_LOOPBACK in pcap_if_t::flags
inline constexpr int kError = -1;                // PCAP_ERROR: the text is in the handle
inline constexpr unsigned kCharEncUtf8 = 1;      // PCAP_CHAR_ENC_UTF_8 for pcap_init

using Handle = ::pcap;

// pcap_if_t: one entry of the device list.
struct Interface {
    Interface* next;
    char* name;
    char* description;
    void* addresses;
    std::uint32_t flags;
};

// struct pcap_pkthdr on Windows: struct timeval holds two 32-bit longs there.
struct PacketHeader {
    std::int32_t tvSec;
    std::int32_t tvUsec;
    std::uint32_t caplen;
    std::uint32_t len;
};

// struct bpf_program: the compiled filter.
struct FilterProgram {
    unsigned int length;
    void* instructions;
};

struct Api {
    int (__cdecl* findalldevs)(Interface**, char*) = nullptr;
    void (__cdecl* freealldevs)(Interface*) = nullptr;
    Handle* (__cdecl* create)(const char*, char*) = nullptr;
    int (__cdecl* setSnaplen)(Handle*, int) = nullptr;
    int (__cdecl* setPromisc)(Handle*, int) = nullptr;
    int (__cdecl* setTimeout)(Handle*, int) = nullptr;
    int (__cdecl* setBufferSize)(Handle*, int) = nullptr;          // optional
    int (__cdecl* setImmediateMode)(Handle*, int) = nullptr;       // optional (not in Wine 8)
    int (__cdecl* activate)(Handle*) = nullptr;
    int (__cdecl* setnonblock)(Handle*, int, char*) = nullptr;
    void* (__cdecl* getevent)(Handle*) = nullptr;                   // optional; see UsableEvent
    int (__cdecl* compile)(Handle*, FilterProgram*, const char*, int, std::uint32_t) = nullptr;
    int (__cdecl* setfilter)(Handle*, FilterProgram*) = nullptr;
    void (__cdecl* freecode)(FilterProgram*) = nullptr;
    int (__cdecl* nextEx)(Handle*, PacketHeader**, const unsigned char**) = nullptr;
    int (__cdecl* sendpacket)(Handle*, const unsigned char*, int) = nullptr;
    void (__cdecl* close)(Handle*) = nullptr;
    char* (__cdecl* geterr)(Handle*) = nullptr;
    const char* (__cdecl* statustostr)(int) = nullptr;              // optional
    const char* (__cdecl* libVersion)() = nullptr;                  // optional

    // True when the library hands out texts (names, descriptions, errors) in UTF-8; else
    // they are in the system's ANSI code page.
    bool utf8 = false;
    // True when pcap_getevent gives an event that is signalled when frames arrive: the
    // Npcap and WinPcap drivers do; other builds (Wine's forwards to libpcap) carry the
    // name as a stub that must not be called.
    bool usableEvent = false;
};

// The loaded library, or null with `error` saying that it is missing or unusable. Loaded
// once and kept for the life of the program; safe to call from any thread.
const Api* Library(std::string& error);

// The files tried, in order, by the next load (the default is the Npcap folder, then the
// system folder). For tests: forgets a library loaded before (without unloading it).
void UseLibraryFiles(std::vector<std::wstring> paths);

// A text of the library (ANSI code page unless `utf8`) as UTF-8.
std::string LibraryText(const Api& api, const char* text);

}  // namespace vemba::wpcap
