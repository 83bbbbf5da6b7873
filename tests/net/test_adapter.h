// The adapters the binding tests name: the loopback adapter by its capture device name
// ("lo" on Linux, "\Device\NPF_{GUID}" of the loopback interface on Windows), a name no
// adapter has, and the error a binding to it is refused with.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>
#else
#include <cerrno>
#include <fstream>
#endif

#include <string>
#include <vector>

#include "net/http_client.h"

namespace vemba::test {

#ifdef _WIN32
inline constexpr int kNoDeviceError = ERROR_DEV_NOT_EXIST;
inline const char* const kNoSuchDevice = "\\Device\\NPF_{00000000-0000-0000-0000-000000000000}";

// The loopback adapter as GetAdaptersAddresses lists it; false when it is not listed.
inline bool LoopbackAdapter(std::string& device, unsigned& index, bool& hasIpv6) {
    ULONG length = 64 * 1024;
    std::vector<unsigned char> buffer(length);
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    if (::GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, list, &length) != NO_ERROR) return false;
    for (const IP_ADAPTER_ADDRESSES* a = list; a != nullptr; a = a->Next) {
        if (a->IfType != IF_TYPE_SOFTWARE_LOOPBACK) continue;
        device = std::string("\\Device\\NPF_") + a->AdapterName;
        index = a->IfIndex;
        hasIpv6 = false;
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr; u = u->Next)
            hasIpv6 = hasIpv6 || u->Address.lpSockaddr->sa_family == AF_INET6;
        return true;
    }
    return false;
}

inline std::string LoopbackDevice() {
    std::string device;
    unsigned index = 0;
    bool ipv6 = false;
    return LoopbackAdapter(device, index, ipv6) ? device : std::string("loopback not listed");
}

inline bool LoopbackHasIpv6() {
    std::string device;
    unsigned index = 0;
    bool ipv6 = false;
    return LoopbackAdapter(device, index, ipv6) && ipv6;
}

// Windows lets any user set a socket's unicast interface.
inline bool BindingNeedsPrivilege(DeviceBinding, int) {
    return false;
}
#else
inline constexpr int kNoDeviceError = ENODEV;
// A name no interface has (at most 15 bytes, as interface names are).
inline const char* const kNoSuchDevice = "vemba-none0";

inline std::string LoopbackDevice() {
    return "lo";
}

inline bool LoopbackHasIpv6() {
    std::ifstream list("/proc/net/if_inet6");
    for (std::string line; std::getline(list, line);)
        if (line.rfind("00000000000000000000000000000001", 0) == 0) return true;
    return false;
}

// Some kernels keep SO_BINDTODEVICE for CAP_NET_RAW.
inline bool BindingNeedsPrivilege(DeviceBinding binding, int error) {
    return binding == DeviceBinding::Refused && error == EPERM;
}
#endif

}  // namespace vemba::test
