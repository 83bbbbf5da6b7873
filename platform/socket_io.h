// TCP connections for the HTTP exchanges: name lookup, non-blocking sockets, bounded
// waits and the system's text for a socket error. The caller bounds every step; nothing
// here waits longer than it is told to.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sockaddr;

namespace vemba {

// A socket of the system (a descriptor on Linux, a SOCKET on Windows).
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

enum class AddressFamily { Ipv4, Ipv6, Other };

// One address of a host, as the resolver gave it, with what a socket for it needs.
struct SocketAddress {
    AddressFamily family = AddressFamily::Other;
    int systemFamily = 0;
    int socketType = 0;
    int protocol = 0;
    std::size_t length = 0;
    alignas(8) unsigned char bytes[128] = {};

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(bytes); }
};

// The addresses of `host` for a TCP connection to `port`, in the resolver's order. With
// `numericOnly` only an address literal is taken and nothing is looked up. Blocks for as
// long as the resolver takes: callers that must not wait run it on a helper thread.
// True with at least one address, else false with the resolver's error code in `error`.
bool ResolveHost(const std::string& host, unsigned port, bool numericOnly, std::vector<SocketAddress>& addresses,
                 int& error);

// A non-blocking stream socket for `address`'s family, not inherited by child processes;
// kNoSocket with the system's error code when none can be made.
SocketHandle OpenStreamSocket(const SocketAddress& address, int& error);
void CloseSocket(SocketHandle socket);

enum class ConnectStart { Connected, InProgress, Failed };
ConnectStart StartConnect(SocketHandle socket, const SocketAddress& address, int& error);
// After a started connection made the socket writable: 0 when it was made, else the error.
int ConnectOutcome(SocketHandle socket);

enum class SocketWait { Ready, NotYet, Failed };
// Waits at most `wait` until the socket can be read (or, with `forWrite`, written; a
// connection that failed counts as ready). NotYet also after an interruption.
SocketWait WaitForSocket(SocketHandle socket, bool forWrite, std::chrono::milliseconds wait);

enum class SocketIo { Done, WouldBlock, Closed, Failed };
// Sends what the socket takes now of data; Done with `sent` bytes. Never raises SIGPIPE.
SocketIo SendSome(SocketHandle socket, const char* data, std::size_t size, std::size_t& sent);
// Reads what has arrived, at most `size` bytes; Closed at the end of the stream.
SocketIo ReceiveSome(SocketHandle socket, char* buffer, std::size_t size, std::size_t& received);

// The system's text for a socket or system error code, one line in UTF-8.
std::string SocketErrorText(int error);

}  // namespace vemba
