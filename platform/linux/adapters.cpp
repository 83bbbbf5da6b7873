// Adapter discovery over pcap_findalldevs; MACs and hardware types from SIOCGIFHWADDR.
#include "platform/adapters.h"

#include <net/if.h>
#include <net/if_arp.h>
#include <pcap/pcap.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vemba {

namespace {

enum class HwKind { Ethernet, Other, Unknown };

// Asks the kernel for the interface's hardware address: its family tells the link
// type, its first six bytes the MAC in use now.
bool ReadHardwareAddress(const std::string& device, sockaddr& hw, std::string& error, MacQueryFailure& failure) {
    // IFNAMSIZ counts the terminating NUL, so a name of IFNAMSIZ bytes or more cannot fit in
    // ifr_name; such names are reported as OpenFailed, the same as an interface that does not
    // exist.
    if (device.empty() || device.size() >= IFNAMSIZ) {
        error = "no interface of that name";
        failure = MacQueryFailure::OpenFailed;
        return false;
    }
    // Any datagram socket serves as a handle for interface ioctls; nothing is sent on it.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        // Resource exhaustion is reported as NoMemory, so callers can tell it apart from a socket
        // that cannot be opened at all.
        failure = (errno == ENOMEM || errno == ENOBUFS || errno == EMFILE || errno == ENFILE)
                      ? MacQueryFailure::NoMemory
                      : MacQueryFailure::OpenFailed;
        return false;
    }
    // Zero-initialising the request keeps ifr_name NUL-terminated after the copy, since the length
    // check above left at least one spare byte.
    ifreq req{};
    std::memcpy(req.ifr_name, device.data(), device.size());
    int rc = ::ioctl(fd, SIOCGIFHWADDR, &req);
    // errno is saved before close(), which may overwrite it.
    int err = errno;
    ::close(fd);
    if (rc != 0) {
        error = std::string("SIOCGIFHWADDR: ") + std::strerror(err);
        // ENODEV or ENXIO means the interface is gone, which is the same case as an unknown name;
        // any other error is a failed query on an existing interface.
        failure = (err == ENODEV || err == ENXIO) ? MacQueryFailure::OpenFailed : MacQueryFailure::QueryFailed;
        return false;
    }
    hw = req.ifr_hwaddr;
    return true;
}

// Filters the pcap list: the "any" pseudo-device, loopback devices and every device whose hardware
// type is not ARPHRD_ETHER are dropped, and the query's error text is discarded.
bool IsEthernetDevice(const pcap_if_t& dev) {
    if (!dev.name || std::strcmp(dev.name, "any") == 0) return false;
    if (dev.flags & PCAP_IF_LOOPBACK) return false;
    sockaddr hw{};
    std::string error;
    MacQueryFailure failure = MacQueryFailure::None;
    return ReadHardwareAddress(dev.name, hw, error, failure) && hw.sa_family == ARPHRD_ETHER;
}

}  // namespace

// `failure` is optional; when given, it is written on every path, with None on success.
bool QueryAdapterMac(const std::string& device, MacAddress& mac, std::string& error, MacQueryFailure* failure) {
    sockaddr hw{};
    MacQueryFailure kind = MacQueryFailure::None;
    bool ok = ReadHardwareAddress(device, hw, error, kind);
    // For example, a loopback interface reports hardware type 772 (ARPHRD_LOOPBACK) and gets the
    // error "not an Ethernet interface (hardware type 772)".
    if (ok && hw.sa_family != ARPHRD_ETHER) {
        error = "not an Ethernet interface (hardware type " + std::to_string(hw.sa_family) + ")";
        kind = MacQueryFailure::QueryFailed;
        ok = false;
    }
    if (failure) *failure = kind;
    if (!ok) return false;
    // sa_data is char and may be signed, so each byte is cast to an unsigned value; `error` is
    // cleared so an empty error means success.
    for (std::size_t i = 0; i < mac.size(); ++i) mac[i] = static_cast<std::uint8_t>(hw.sa_data[i]);
    error.clear();
    return true;
}

std::vector<AdapterInfo> FindCaptureAdapters(std::string& error, bool* moreThanMax) {
    std::vector<AdapterInfo> adapters;
    if (moreThanMax) *moreThanMax = false;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* all = nullptr;
    // On failure the text comes from errbuf, and any partial list is still freed.
    if (pcap_findalldevs(&all, errbuf) != 0) {
        error = errbuf;
        if (all) pcap_freealldevs(all);
        return adapters;
    }
    error.clear();
    for (pcap_if_t* dev = all; dev; dev = dev->next) {
        if (!IsEthernetDevice(*dev)) continue;
        // The cap is checked after the Ethernet filter, so only Ethernet devices count, and the
        // flag is set only when one more Ethernet device exists beyond kMaxAdapters.
        if (adapters.size() == kMaxAdapters) {
            if (moreThanMax) *moreThanMax = true;
            break;
        }
        AdapterInfo info;
        info.deviceName = dev->name;
        // Linux capture devices rarely carry a description; an empty item would leave
        // the user nothing to choose by, so the device name stands in.
        info.description = (dev->description && *dev->description) ? dev->description : dev->name;
        // A failed MAC query keeps the adapter in the list; the failure is recorded in its own
        // fields.
        info.macOk = QueryAdapterMac(info.deviceName, info.mac, info.macError, &info.macFailure);
        adapters.push_back(std::move(info));
    }
    pcap_freealldevs(all);
    // `error` was cleared once enumeration succeeded, so an empty result here gets its own
    // message.
    if (adapters.empty() && error.empty()) error = "no Ethernet capture device";
    return adapters;
}

}  // namespace vemba
