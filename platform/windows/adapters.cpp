// Adapter discovery over wpcap.dll's pcap_findalldevs; the MAC and link type of each device
// from GetAdaptersAddresses, found by the GUID in the capture name "\Device\NPF_{GUID}".
#include "platform/adapters.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/windows/wide_text.h"
#include "platform/windows/wpcap_api.h"

namespace vemba {
namespace {

constexpr std::string_view kNpfPrefix = "\\Device\\NPF_";
// Interface types whose frames are Ethernet frames in the capture (IF_TYPE_ETHERNET_CSMACD,
// IF_TYPE_IEEE80211); the Linux build likewise keeps every link of hardware type Ethernet.
constexpr ULONG kEthernetTypes[] = {6, 71};

// "{GUID}" out of "\Device\NPF_{GUID}"; empty for any other name (Npcap's NPF_Loopback, a
// remote source).
std::string GuidOfDevice(const std::string& device) {
    if (device.size() != kNpfPrefix.size() + 38 || _strnicmp(device.c_str(), kNpfPrefix.data(), kNpfPrefix.size()) != 0)
        return {};
    std::string guid = device.substr(kNpfPrefix.size());
    return guid.front() == '{' && guid.back() == '}' ? guid : std::string();
}

struct SystemAdapter {
    std::string guid;
    ULONG ifType = 0;
    std::string mac;  // the current physical address, as many bytes as it has
};

// The system's adapters, each with its GUID, type and current address.
struct AdapterTable {
    std::vector<SystemAdapter> adapters;
    MacQueryFailure failure = MacQueryFailure::None;
    std::string error;

    AdapterTable() {
        constexpr ULONG kFlags = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                                 GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME | GAA_FLAG_INCLUDE_ALL_INTERFACES;
        ULONG size = 16 * 1024;
        std::vector<unsigned char> buffer;
        ULONG rc = ERROR_BUFFER_OVERFLOW;
        // The list can grow between the two calls; a few rounds are enough.
        for (int round = 0; round < 4 && rc == ERROR_BUFFER_OVERFLOW; ++round) {
            try {
                buffer.assign(size, 0);
            } catch (const std::bad_alloc&) {
                rc = ERROR_NOT_ENOUGH_MEMORY;
                break;
            }
            rc = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        }
        if (rc == ERROR_NO_DATA) return;  // no adapter at all: every device is "gone"
        if (rc != ERROR_SUCCESS) {
            error = "GetAdaptersAddresses: " + SystemErrorText(rc);
            failure = rc == ERROR_NOT_ENOUGH_MEMORY || rc == ERROR_BUFFER_OVERFLOW ? MacQueryFailure::NoMemory
                                                                                   : MacQueryFailure::QueryFailed;
            return;
        }
        for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) {
            if (a->AdapterName == nullptr) continue;
            SystemAdapter entry;
            entry.guid = a->AdapterName;
            entry.ifType = a->IfType;
            const ULONG length = std::min<ULONG>(a->PhysicalAddressLength, MAX_ADAPTER_ADDRESS_LENGTH);
            entry.mac.assign(reinterpret_cast<const char*>(a->PhysicalAddress), length);
            adapters.push_back(std::move(entry));
        }
    }

    // The adapter behind `device`; on failure `error` and `kind` tell why.
    const SystemAdapter* Find(const std::string& device, std::string& why, MacQueryFailure& kind) const {
        const std::string guid = GuidOfDevice(device);
        if (guid.empty()) {
            why = "not a capture device name of the form \\Device\\NPF_{GUID}";
            kind = MacQueryFailure::OpenFailed;
            return nullptr;
        }
        if (failure != MacQueryFailure::None) {
            why = error;
            kind = failure;
            return nullptr;
        }
        for (const SystemAdapter& a : adapters)
            if (_stricmp(a.guid.c_str(), guid.c_str()) == 0) return &a;
        why = "no adapter " + guid + " (removed or disabled)";
        kind = MacQueryFailure::OpenFailed;
        return nullptr;
    }
};

bool IsEthernet(const SystemAdapter& a) {
    if (a.mac.size() != 6) return false;
    for (const ULONG type : kEthernetTypes)
        if (a.ifType == type) return true;
    return false;
}

bool ReadMac(const AdapterTable& table, const std::string& device, MacAddress& mac, std::string& error,
             MacQueryFailure& kind) {
    const SystemAdapter* adapter = table.Find(device, error, kind);
    if (adapter == nullptr) return false;
    if (!IsEthernet(*adapter)) {
        error = "not an Ethernet adapter (interface type " + std::to_string(adapter->ifType) + ")";
        kind = MacQueryFailure::QueryFailed;
        return false;
    }
    std::memcpy(mac.data(), adapter->mac.data(), mac.size());
    error.clear();
    kind = MacQueryFailure::None;
    return true;
}

}  // namespace

bool QueryAdapterMac(const std::string& device, MacAddress& mac, std::string& error, MacQueryFailure* failure) {
    const AdapterTable table;
    MacQueryFailure kind = MacQueryFailure::None;
    const bool ok = ReadMac(table, device, mac, error, kind);
    if (failure) *failure = kind;
    return ok;
}

std::vector<AdapterInfo> FindCaptureAdapters(std::string& error, bool* moreThanMax) {
    std::vector<AdapterInfo> adapters;
    if (moreThanMax) *moreThanMax = false;
    const wpcap::Api* pcap = wpcap::Library(error);
    if (pcap == nullptr) return adapters;

    char errbuf[wpcap::kErrbufSize] = {};
    wpcap::Interface* all = nullptr;
    if (pcap->findalldevs(&all, errbuf) != 0) {
        error = wpcap::LibraryText(*pcap, errbuf);
        if (error.empty()) error = "pcap_findalldevs failed";
        if (all) pcap->freealldevs(all);
        return adapters;
    }
    error.clear();
    // One look at the system's adapters serves the whole listing.
    const AdapterTable table;
    for (wpcap::Interface* dev = all; dev; dev = dev->next) {
        if (dev->name == nullptr || (dev->flags & wpcap::kIfLoopback) != 0) continue;
        std::string ignored;
        MacQueryFailure kind = MacQueryFailure::None;
        const SystemAdapter* system = table.Find(dev->name, ignored, kind);
        // A device the system does not know as an Ethernet adapter cannot carry the login; when
        // the system's list itself could not be had, every device is kept and its MAC read fails.
        if (system != nullptr ? !IsEthernet(*system) : table.failure == MacQueryFailure::None) continue;
        if (adapters.size() == kMaxAdapters) {
            if (moreThanMax) *moreThanMax = true;
            break;
        }
        AdapterInfo info;
        info.deviceName = wpcap::LibraryText(*pcap, dev->name);
        info.description = wpcap::LibraryText(*pcap, dev->description);
        // An empty item would leave the user nothing to choose by: the device name stands in.
        if (info.description.empty()) info.description = info.deviceName;
        info.macOk = ReadMac(table, dev->name, info.mac, info.macError, info.macFailure);
        adapters.push_back(std::move(info));
    }
    pcap->freealldevs(all);
    if (adapters.empty() && error.empty()) error = "no Ethernet capture device";
    return adapters;
}

}  // namespace vemba
