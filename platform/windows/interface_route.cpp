// The adapter on Windows: the capture name "\Device\NPF_{GUID}" to the interface index
// (GUID, LUID, index through the IP helper), IP_UNICAST_IF / IPV6_UNICAST_IF, and the
// route question answered from the adapter's routes and subnets.
#include "platform/interface_route.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace vemba {
namespace {

constexpr std::string_view kCapturePrefix = "\\Device\\NPF_";

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool HexValue(std::string_view digits, std::uint64_t& value) {
    value = 0;
    for (char c : digits) {
        unsigned d = 0;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        value = value * 16 + d;
    }
    return true;
}

// "{00000001-0000-0000-0000-4E6574446576}": groups of 8, 4, 4, 4 and 12 hexadecimal
// digits; the last two groups are the GUID's eight bytes in order.
bool ParseGuid(std::string_view text, GUID& guid) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return false;
    std::uint64_t v = 0;
    if (!HexValue(text.substr(1, 8), v)) return false;
    guid.Data1 = static_cast<unsigned long>(v);
    if (!HexValue(text.substr(10, 4), v)) return false;
    guid.Data2 = static_cast<unsigned short>(v);
    if (!HexValue(text.substr(15, 4), v)) return false;
    guid.Data3 = static_cast<unsigned short>(v);
    for (std::size_t i = 0; i < 8; ++i) {
        const std::size_t at = i < 2 ? 20 + 2 * i : 25 + 2 * (i - 2);
        if (!HexValue(text.substr(at, 2), v)) return false;
        guid.Data4[i] = static_cast<unsigned char>(v);
    }
    return true;
}

// True when the first `prefixLength` bits of `address` and `prefix` agree.
bool PrefixCovers(const unsigned char* prefix, const unsigned char* address, std::size_t size, unsigned prefixLength) {
    if (prefixLength > size * 8) return false;
    const std::size_t whole = prefixLength / 8;
    if (std::memcmp(prefix, address, whole) != 0) return false;
    const unsigned rest = prefixLength % 8;
    if (rest == 0) return true;
    const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (prefix[whole] & mask) == (address[whole] & mask);
}

// The address bytes of an IPv4 or IPv6 socket address (4 or 16), or none.
const unsigned char* AddressBytes(const sockaddr* a, std::size_t& size) {
    if (a->sa_family == AF_INET) {
        size = 4;
        return reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(a)->sin_addr);
    }
    if (a->sa_family == AF_INET6) {
        size = 16;
        return reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr);
    }
    size = 0;
    return nullptr;
}

struct TableDeleter {
    void operator()(MIB_IPFORWARD_TABLE2* t) const { ::FreeMibTable(t); }
};

// Whether a route of the adapter covers the address; false with `asked` false when the
// table could not be read.
bool RouteTableCovers(const NET_LUID& luid, ADDRESS_FAMILY family, const unsigned char* target, std::size_t size,
                      bool& asked) {
    MIB_IPFORWARD_TABLE2* raw = nullptr;
    asked = ::GetIpForwardTable2(family, &raw) == NO_ERROR && raw != nullptr;
    const std::unique_ptr<MIB_IPFORWARD_TABLE2, TableDeleter> table(raw);
    if (!asked) return false;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IPFORWARD_ROW2& row = table->Table[i];
        if (row.InterfaceLuid.Value != luid.Value) continue;
        std::size_t prefixSize = 0;
        const unsigned char* prefix =
            AddressBytes(reinterpret_cast<const sockaddr*>(&row.DestinationPrefix.Prefix), prefixSize);
        if (prefix != nullptr && prefixSize == size &&
            PrefixCovers(prefix, target, size, row.DestinationPrefix.PrefixLength))
            return true;
    }
    return false;
}

// Whether the address lies in a subnet of one of the adapter's own addresses.
bool SubnetCovers(const NET_LUID& luid, ADDRESS_FAMILY family, const unsigned char* target, std::size_t size,
                  bool& asked) {
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG length = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.assign(length, 0);
        rc = ::GetAdaptersAddresses(family, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                    &length);
    }
    asked = rc == NO_ERROR || rc == ERROR_NO_DATA;
    if (rc != NO_ERROR) return false;
    for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) {
        if (a->Luid.Value != luid.Value) continue;
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
            std::size_t ownSize = 0;
            const unsigned char* own = AddressBytes(u->Address.lpSockaddr, ownSize);
            if (own != nullptr && ownSize == size && PrefixCovers(own, target, size, u->OnLinkPrefixLength))
                return true;
        }
    }
    return false;
}

}  // namespace

unsigned InterfaceIndexOf(const std::string& device, int& error) {
    error = ERROR_DEV_NOT_EXIST;
    const std::string_view name(device);
    GUID guid{};
    if (name.size() <= kCapturePrefix.size() || !SameLetters(name.substr(0, kCapturePrefix.size()), kCapturePrefix) ||
        !ParseGuid(name.substr(kCapturePrefix.size()), guid))
        return 0;
    NET_LUID luid{};
    NET_IFINDEX index = 0;
    if (::ConvertInterfaceGuidToLuid(&guid, &luid) != NO_ERROR || ::ConvertInterfaceLuidToIndex(&luid, &index) != NO_ERROR)
        return 0;
    if (index != 0) error = 0;
    return index;
}

// IP_UNICAST_IF takes the index in network byte order (as an address in 0.0.0.0/8),
// IPV6_UNICAST_IF in host order.
int BindSocketToInterface(SocketHandle socket, const SocketAddress& to, const std::string&, unsigned index) {
    const auto s = static_cast<SOCKET>(socket);
    int rc = SOCKET_ERROR;
    if (to.family == AddressFamily::Ipv4) {
        const DWORD value = ::htonl(index);
        rc = ::setsockopt(s, IPPROTO_IP, IP_UNICAST_IF, reinterpret_cast<const char*>(&value), sizeof value);
    } else if (to.family == AddressFamily::Ipv6) {
        const DWORD value = index;
        rc = ::setsockopt(s, IPPROTO_IPV6, IPV6_UNICAST_IF, reinterpret_cast<const char*>(&value), sizeof value);
    } else {
        return WSAEAFNOSUPPORT;
    }
    return rc == 0 ? 0 : ::WSAGetLastError();
}

// The adapter's routes, and the subnets of its own addresses: Windows keeps those in its
// routing table too, but Wine's table mirrors only the host's main table (no loopback
// routes, no IPv6), so they are read from the adapter as well.
AdapterRoute AdapterRouteTo(unsigned ifIndex, const sockaddr* address, std::size_t length) {
    if (address == nullptr || ifIndex == 0) return AdapterRoute::Unknown;
    if (!(address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) &&
        !(address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)))
        return AdapterRoute::Unknown;
    std::size_t size = 0;
    const unsigned char* target = AddressBytes(address, size);
    NET_LUID luid{};
    if (target == nullptr || ::ConvertInterfaceIndexToLuid(ifIndex, &luid) != NO_ERROR) return AdapterRoute::Unknown;

    const ADDRESS_FAMILY family = address->sa_family;
    bool tableAsked = false, subnetsAsked = false;
    if (RouteTableCovers(luid, family, target, size, tableAsked)) return AdapterRoute::Routed;
    if (SubnetCovers(luid, family, target, size, subnetsAsked)) return AdapterRoute::Routed;
    return tableAsked && subnetsAsked ? AdapterRoute::NoRoute : AdapterRoute::Unknown;
}

}  // namespace vemba
