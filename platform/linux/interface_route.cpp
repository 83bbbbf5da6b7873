// The adapter on Linux: the interface index by name, SO_BINDTODEVICE, and the route
// question over rtnetlink (one RTM_GETROUTE request, one answer).
#include "platform/interface_route.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vemba {

namespace {

// The kernel answers a route request while it is being sent; the wait only bounds a
// kernel that never answers.
constexpr int kAnswerWaitMs = 1000;

// Sequence numbers for route requests. fetch_add gives each caller its own number even across
// threads, and ReadAnswer uses it to pick the matching reply out of the datagram.
std::atomic<std::uint32_t> g_sequence{1};

// Owns one NETLINK_ROUTE socket for a single request. The destructor closes it, so each early
// return in AdapterRouteTo releases the descriptor. fd() is negative when socket() failed. Copying
// is deleted so that exactly one object closes the descriptor.
class NetlinkSocket {
public:
    NetlinkSocket() : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~NetlinkSocket() { if (m_fd >= 0) ::close(m_fd); }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Appends the raw bytes of a plain struct in host order. For example, a 16-byte nlmsghdr grows
// `out` by 16 bytes.
template <typename T>
void Append(std::vector<std::uint8_t>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// rta_len counts the 4-byte attribute header plus the payload, but not the padding. The zero
// padding then brings the buffer to a 4-byte boundary for the next attribute. A 4-byte IPv4
// address gives rta_len 8, and so does the u32 index; neither needs padding, and a 16-byte IPv6
// address gives rta_len 20.
void AppendAttribute(std::vector<std::uint8_t>& out, unsigned short type, const void* data, std::size_t size) {
    rtattr header{};
    header.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    header.rta_type = type;
    Append(out, header);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
    out.resize(out.size() + (RTA_ALIGN(size) - size), 0);
}

// The request, all fields in host order as rtnetlink wants them:
//   nlmsghdr  len | RTM_GETROUTE | NLM_F_REQUEST | seq | pid 0
//   rtmsg     family | dst_len 32 or 128 | zeros ... | flags RTM_F_FIB_MATCH
//   rtattr    RTA_DST, the address (4 or 16 bytes)
//   rtattr    RTA_OIF, the adapter's index (u32)
std::vector<std::uint8_t> BuildRequest(int family, const void* address, std::size_t size, unsigned ifIndex,
                                       std::uint32_t sequence) {
    std::vector<std::uint8_t> out;
    nlmsghdr header{};
    header.nlmsg_type = RTM_GETROUTE;
    header.nlmsg_flags = NLM_F_REQUEST;
    header.nlmsg_seq = sequence;
    Append(out, header);
    rtmsg route{};
    route.rtm_family = static_cast<unsigned char>(family);
    // The prefix length is in bits: 4 address bytes give 32 and 16 bytes give 128, which asks
    // about the full host address.
    route.rtm_dst_len = static_cast<unsigned char>(size * 8);
    route.rtm_flags = RTM_F_FIB_MATCH;
    Append(out, route);
    AppendAttribute(out, RTA_DST, address, size);
    const std::uint32_t index = ifIndex;
    AppendAttribute(out, RTA_OIF, &index, sizeof index);
    // The total length is known only after every part is appended, so it is patched into the
    // header last. IPv4: 16 + 12 + 8 + 8 = 44 bytes; IPv6: 16 + 12 + 20 + 8 = 56.
    const auto length = static_cast<std::uint32_t>(out.size());
    std::memcpy(out.data() + offsetof(nlmsghdr, nlmsg_len), &length, sizeof length);
    return out;
}

// Reads the answers in one datagram: a route (RTM_NEWROUTE) or an error (NLMSG_ERROR
// with a negative errno). Messages of other sequences are passed over.
AdapterRoute ReadAnswer(const std::uint8_t* data, std::size_t size, std::uint32_t sequence) {
    std::size_t at = 0;
    while (size - at >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, data + at, sizeof header);
        // A length below the header size would stop the cursor from advancing. A length past the
        // end would read outside the datagram. Either case gives Unknown.
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > size - at) return AdapterRoute::Unknown;
        if (header.nlmsg_seq == sequence) {
            if (header.nlmsg_type == RTM_NEWROUTE) return AdapterRoute::Routed;
            if (header.nlmsg_type == NLMSG_ERROR) {
                // The error payload starts with an int, which holds the negated errno.
                if (header.nlmsg_len < sizeof header + sizeof(int)) return AdapterRoute::Unknown;
                int error = 0;
                std::memcpy(&error, data + at + sizeof header, sizeof error);
                // Only the two unreachable errors mean NoRoute. Any other code, including 0, is
                // Unknown.
                return error == -ENETUNREACH || error == -EHOSTUNREACH ? AdapterRoute::NoRoute : AdapterRoute::Unknown;
            }
        }
        // The last message may lack its padding, so `at` can pass `size`. The break stops `size -
        // at` from wrapping around.
        at += NLMSG_ALIGN(header.nlmsg_len);
        if (at > size) break;
    }
    return AdapterRoute::Unknown;
}

}  // namespace

// errno is cleared first so that a failure which leaves errno unset is not reported with a stale
// value; in that case ENODEV is used. On success `error` is left untouched.
unsigned InterfaceIndexOf(const std::string& device, int& error) {
    errno = 0;
    const unsigned index = ::if_nametoindex(device.c_str());
    if (index == 0) error = errno != 0 ? errno : ENODEV;
    return index;
}

// On Linux only the device name matters; the address and the index are ignored. Returns 0, or the
// errno of setsockopt.
int BindSocketToInterface(SocketHandle socket, const SocketAddress&, const std::string& device, unsigned) {
    if (::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                     static_cast<socklen_t>(device.size())) != 0)
        return errno;
    return 0;
}

AdapterRoute AdapterRouteTo(unsigned ifIndex, const sockaddr* address, std::size_t length) {
    // Index 0 is what InterfaceIndexOf returns on failure, so it can name no adapter.
    if (address == nullptr || ifIndex == 0) return AdapterRoute::Unknown;
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const void* bytes = nullptr;
    std::size_t size = 0;
    // The whole sockaddr struct is copied only after `length` is checked to cover it. Copying also
    // avoids relying on the alignment of `address`.
    if (address->sa_family == AF_INET && length >= sizeof v4) {
        std::memcpy(&v4, address, sizeof v4);
        bytes = &v4.sin_addr;
        size = sizeof v4.sin_addr;
    } else if (address->sa_family == AF_INET6 && length >= sizeof v6) {
        std::memcpy(&v6, address, sizeof v6);
        bytes = &v6.sin6_addr;
        size = sizeof v6.sin6_addr;
    } else {
        return AdapterRoute::Unknown;
    }

    NetlinkSocket sock;
    if (sock.fd() < 0) return AdapterRoute::Unknown;
    const std::uint32_t sequence = g_sequence.fetch_add(1);
    const std::vector<std::uint8_t> request = BuildRequest(address->sa_family, bytes, size, ifIndex, sequence);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    // A partial send counts as failure, like an error.
    if (::sendto(sock.fd(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(request.size()))
        return AdapterRoute::Unknown;

    pollfd p{sock.fd(), POLLIN, 0};
    int ready = 0;
    // A signal restarts poll, and each restart gets the full wait again.
    do ready = ::poll(&p, 1, kAnswerWaitMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) return AdapterRoute::Unknown;
    std::uint8_t answer[8192];
    // poll has already reported data, so MSG_DONTWAIT cannot block. A reply larger than the buffer
    // arrives cut short, and ReadAnswer's length check then returns Unknown.
    const ssize_t got = ::recv(sock.fd(), answer, sizeof answer, MSG_DONTWAIT);
    if (got <= 0) return AdapterRoute::Unknown;
    return ReadAnswer(answer, static_cast<std::size_t>(got), sequence);
}

}  // namespace vemba
