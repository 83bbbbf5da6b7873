// Loads wpcap.dll once, from the Npcap folder or the system folder only (never from the
// program's or the working folder, where a planted copy could sit), and finds its calls.
#include "platform/windows/wpcap_api.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "platform/windows/wide_text.h"

namespace vemba::wpcap {
namespace {

constexpr const char* kMissingText =
    "the capture library wpcap.dll is missing: install Npcap (https://npcap.com), the packet "
    "capture library this program needs to reach the network adapters";

std::mutex g_lock;
std::vector<std::wstring> g_files;            // empty: the default places
std::unique_ptr<Api> g_api;                   // the library in use, once loaded

std::vector<std::wstring> DefaultFiles() {
    wchar_t system[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    const std::wstring dir(system, n);
    // Npcap keeps its wpcap.dll (and the Packet.dll it needs) in System32\Npcap; its
    // WinPcap-compatible mode, WinPcap itself and Wine put one in System32.
    return {dir + L"\\Npcap\\wpcap.dll", dir + L"\\wpcap.dll"};
}

template <typename F>
bool Find(HMODULE module, const char* name, F& slot) {
    slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return slot != nullptr;
}

std::unique_ptr<Api> Load(const std::vector<std::wstring>& files, std::string& error) {
    HMODULE module = nullptr;
    std::wstring loaded;
    for (const std::wstring& file : files) {
        // The dll's own folder is searched for what it needs (Npcap's Packet.dll).
        module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (module != nullptr) {
            loaded = file;
            break;
        }
    }
    if (module == nullptr) {
        error = kMissingText;
        return nullptr;
    }
    auto api = std::make_unique<Api>();
    const char* missing = nullptr;
    auto need = [&](const char* name, auto& slot) {
        if (!Find(module, name, slot) && missing == nullptr) missing = name;
    };
    need("pcap_findalldevs", api->findalldevs);
    need("pcap_freealldevs", api->freealldevs);
    need("pcap_create", api->create);
    need("pcap_set_snaplen", api->setSnaplen);
    need("pcap_set_promisc", api->setPromisc);
    need("pcap_set_timeout", api->setTimeout);
    need("pcap_activate", api->activate);
    need("pcap_setnonblock", api->setnonblock);
    need("pcap_compile", api->compile);
    need("pcap_setfilter", api->setfilter);
    need("pcap_freecode", api->freecode);
    need("pcap_next_ex", api->nextEx);
    need("pcap_sendpacket", api->sendpacket);
    need("pcap_close", api->close);
    need("pcap_geterr", api->geterr);
    if (missing != nullptr) {
        error = WideToUtf8(loaded) + " has no " + missing + ": it is too old for this program; install a current "
                "Npcap (https://npcap.com)";
        FreeLibrary(module);
        return nullptr;
    }
    Find(module, "pcap_set_buffer_size", api->setBufferSize);
    Find(module, "pcap_set_immediate_mode", api->setImmediateMode);
    Find(module, "pcap_getevent", api->getevent);
    Find(module, "pcap_statustostr", api->statustostr);
    Find(module, "pcap_lib_version", api->libVersion);

    // Texts in UTF-8 where the library can give them so (libpcap 1.10 and Npcap 1.0 on).
    int (__cdecl* init)(unsigned, char*) = nullptr;
    if (Find(module, "pcap_init", init)) {
        char errbuf[kErrbufSize] = {};
        api->utf8 = init(kCharEncUtf8, errbuf) == 0;
    }
    const std::string_view version = api->libVersion != nullptr ? api->libVersion() : "";
    api->usableEvent = api->getevent != nullptr && (version.starts_with("Npcap") || version.starts_with("WinPcap"));
    return api;
}

}  // namespace

const Api* Library(std::string& error) {
    std::lock_guard<std::mutex> guard(g_lock);
    // A library that was missing is looked for again: Npcap installed while the program
    // runs is found at the next refresh of the adapter list.
    if (!g_api) g_api = Load(g_files.empty() ? DefaultFiles() : g_files, error);
    return g_api.get();
}

void UseLibraryFiles(std::vector<std::wstring> paths) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_files = std::move(paths);
    // A library loaded before stays mapped: a link opened through it may still use it.
    (void)g_api.release();
}

std::string LibraryText(const Api& api, const char* text) {
    if (text == nullptr) return {};
    return api.utf8 ? std::string(text) : AnsiToUtf8(text);
}

}  // namespace vemba::wpcap
