// TCP connections over POSIX sockets: getaddrinfo, non-blocking close-on-exec sockets,
// poll-bounded waits, sends without SIGPIPE.
#include "platform/socket_io.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vemba {

// The port is passed as a decimal string with AI_NUMERICSERV, so no service lookup happens.
// numericOnly also forbids a host name lookup. `error` receives a getaddrinfo code, not an errno.
// `addresses` is cleared only after a successful lookup, so a failed lookup leaves the caller's
// list as it was.
bool ResolveHost(const std::string& host, unsigned port, bool numericOnly, std::vector<SocketAddress>& addresses,
                 int& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
    addrinfo* list = nullptr;
    error = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (error != 0) return false;
    addresses.clear();
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        SocketAddress address;
        // An entry whose address does not fit `bytes` is skipped. If every entry is skipped, the
        // result is EAI_FAIL.
        if (a->ai_addrlen > sizeof address.bytes) continue;
        address.family = a->ai_family == AF_INET    ? AddressFamily::Ipv4
                         : a->ai_family == AF_INET6 ? AddressFamily::Ipv6
                                                    : AddressFamily::Other;
        address.systemFamily = a->ai_family;
        address.socketType = a->ai_socktype;
        address.protocol = a->ai_protocol;
        address.length = a->ai_addrlen;
        std::memcpy(address.bytes, a->ai_addr, a->ai_addrlen);
        addresses.push_back(address);
    }
    ::freeaddrinfo(list);
    if (addresses.empty()) error = EAI_FAIL;
    return !addresses.empty();
}

SocketHandle OpenStreamSocket(const SocketAddress& address, int& error) {
    // The socket is non-blocking from the start, so StartConnect returns at once instead of
    // waiting for the handshake.
    const int fd = ::socket(address.systemFamily, address.socketType | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol);
    if (fd < 0) {
        error = errno;
        return kNoSocket;
    }
    return fd;
}

void CloseSocket(SocketHandle socket) {
    if (socket != kNoSocket) ::close(static_cast<int>(socket));
}

// InProgress is the usual outcome on a non-blocking socket. The caller then waits with
// WaitForSocket(forWrite = true) and reads the result with ConnectOutcome.
ConnectStart StartConnect(SocketHandle socket, const SocketAddress& address, int& error) {
    if (::connect(static_cast<int>(socket), address.get(), static_cast<socklen_t>(address.length)) == 0)
        return ConnectStart::Connected;
    error = errno;
    return error == EINPROGRESS ? ConnectStart::InProgress : ConnectStart::Failed;
}

// SO_ERROR holds the result of the pending connect: 0 once connected, otherwise its errno.
int ConnectOutcome(SocketHandle socket) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

// An error or hang-up on the socket also makes poll return a positive count, so Ready can mean
// that the next call will fail. An interrupted poll counts as NotYet, so the caller just waits
// again.
SocketWait WaitForSocket(SocketHandle socket, bool forWrite, std::chrono::milliseconds wait) {
    pollfd p{static_cast<int>(socket), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    const int rc = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (rc > 0) return SocketWait::Ready;
    if (rc == 0 || errno == EINTR) return SocketWait::NotYet;
    return SocketWait::Failed;
}

// MSG_NOSIGNAL turns a peer that has gone into an EPIPE failure instead of a SIGPIPE. `sent` may
// be less than `size`, so the caller loops over the rest.
SocketIo SendSome(SocketHandle socket, const char* data, std::size_t size, std::size_t& sent) {
    const ssize_t n = ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
    if (n >= 0) {
        sent = static_cast<std::size_t>(n);
        return SocketIo::Done;
    }
    return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? SocketIo::WouldBlock : SocketIo::Failed;
}

SocketIo ReceiveSome(SocketHandle socket, char* buffer, std::size_t size, std::size_t& received) {
    const ssize_t n = ::recv(static_cast<int>(socket), buffer, size, 0);
    if (n > 0) {
        received = static_cast<std::size_t>(n);
        return SocketIo::Done;
    }
    // A return of 0 from recv is an orderly shutdown by the peer.
    if (n == 0) return SocketIo::Closed;
    return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? SocketIo::WouldBlock : SocketIo::Failed;
}

// Turns an errno value into the system's message text. It is not meant for getaddrinfo codes.
std::string SocketErrorText(int error) {
    return std::system_category().message(error);
}

}  // namespace vemba
