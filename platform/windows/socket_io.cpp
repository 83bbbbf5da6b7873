// TCP connections over Winsock: started once per process, getaddrinfo, non-blocking
// sockets that child processes do not inherit, select-bounded waits.
#include "platform/socket_io.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>

namespace vemba {
namespace {

// Winsock is started on first use and stays up until the process ends: several threads
// may make exchanges at once, and none of them knows when the others are done.
bool SocketsStarted() {
    // A function-local static is initialised once even when several threads call at the same time.
    // Its result, success or failure, is kept, so a failed start is not retried and every later
    // call fails at once.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SOCKET Raw(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

}  // namespace

// On success `addresses` is replaced by every usable address. On failure it is left as it was, and
// `error` holds the getaddrinfo code, WSANOTINITIALISED, or WSANO_DATA when nothing usable came
// back. AF_UNSPEC lets the resolver return IPv4 and IPv6 addresses in its own order.
// AI_NUMERICSERV fits the port, which is always given as digits. With numericOnly, only a literal
// address is accepted and no name lookup is done.
bool ResolveHost(const std::string& host, unsigned port, bool numericOnly, std::vector<SocketAddress>& addresses,
                 int& error) {
    if (!SocketsStarted()) {
        error = WSANOTINITIALISED;
        return false;
    }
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
        // An address too long for the fixed buffer is skipped rather than cut short.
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
    if (addresses.empty()) error = WSANO_DATA;
    return !addresses.empty();
}

// The socket is made non-blocking so that connect, send and recv return at once and all waiting
// goes through WaitForSocket. If that switch fails, the socket is closed so that the handle does
// not leak.
SocketHandle OpenStreamSocket(const SocketAddress& address, int& error) {
    if (!SocketsStarted()) {
        error = WSANOTINITIALISED;
        return kNoSocket;
    }
    const SOCKET s = ::WSASocketW(address.systemFamily, address.socketType, address.protocol, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        error = ::WSAGetLastError();
        return kNoSocket;
    }
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        error = ::WSAGetLastError();
        ::closesocket(s);
        return kNoSocket;
    }
    return static_cast<SocketHandle>(s);
}

void CloseSocket(SocketHandle socket) {
    if (socket != kNoSocket) ::closesocket(Raw(socket));
}

// A non-blocking connect normally reports WSAEWOULDBLOCK. The caller then waits for write with
// WaitForSocket and reads the result with ConnectOutcome. `error` is set only when the call did
// not connect at once.
ConnectStart StartConnect(SocketHandle socket, const SocketAddress& address, int& error) {
    if (::connect(Raw(socket), address.get(), static_cast<int>(address.length)) == 0) return ConnectStart::Connected;
    error = ::WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS ? ConnectStart::InProgress : ConnectStart::Failed;
}

// Zero means the connection was made. Otherwise the result is the socket's pending error, such as
// a refusal, or the error of getsockopt itself.
int ConnectOutcome(SocketHandle socket) {
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(Raw(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return ::WSAGetLastError();
    return error;
}

// select rather than WSAPoll: WSAPoll of Windows before 10 2004 never reports a connection
// that failed, so a refused connection would wait out the whole time-out. A failed
// connection shows in the exception set.
SocketWait WaitForSocket(SocketHandle socket, bool forWrite, std::chrono::milliseconds wait) {
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (forWrite) {
        FD_SET(Raw(socket), &writable);
        FD_SET(Raw(socket), &failed);
    } else {
        FD_SET(Raw(socket), &readable);
    }
    // A negative wait polls once. The milliseconds are split into seconds and microseconds: 2500
    // ms gives {2, 500000}. Winsock ignores the first argument of select. Ready says only that a
    // set fired, not whether it was the write set or the exception set.
    const auto ms = wait.count() < 0 ? 0 : wait.count();
    timeval limit{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    const int rc = ::select(0, &readable, &writable, &failed, &limit);
    if (rc > 0) return SocketWait::Ready;
    return rc == 0 ? SocketWait::NotYet : SocketWait::Failed;
}

SocketIo SendSome(SocketHandle socket, const char* data, std::size_t size, std::size_t& sent) {
    // The size is capped at 2^30 so that it fits the int that send takes. A 3 GiB buffer is
    // offered as 1 GiB, and `sent` tells how much went, so the caller loops for the rest. WSAEINTR
    // is treated as a retry, like WSAEWOULDBLOCK.
    const int chunk = size > 0x40000000u ? 0x40000000 : static_cast<int>(size);
    const int n = ::send(Raw(socket), data, chunk, 0);
    if (n != SOCKET_ERROR) {
        sent = static_cast<std::size_t>(n);
        return SocketIo::Done;
    }
    const int error = ::WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINTR ? SocketIo::WouldBlock : SocketIo::Failed;
}

SocketIo ReceiveSome(SocketHandle socket, char* buffer, std::size_t size, std::size_t& received) {
    const int chunk = size > 0x40000000u ? 0x40000000 : static_cast<int>(size);
    const int n = ::recv(Raw(socket), buffer, chunk, 0);
    if (n > 0) {
        received = static_cast<std::size_t>(n);
        return SocketIo::Done;
    }
    // Zero from recv is the peer's orderly close. `received` is set only on Done.
    if (n == 0) return SocketIo::Closed;
    const int error = ::WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINTR ? SocketIo::WouldBlock : SocketIo::Failed;
}

// FormatMessageW, so that the text comes in the user's language and arrives as UTF-8
// whatever the ANSI code page; the line end Windows puts after each message is cut.
std::string SocketErrorText(int error) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER, the system allocates the text and stores its pointer
    // through the cast argument; LocalFree releases it below. Language 0 lets the system choose.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string utf8;
    if (length > 0 && text != nullptr) {
        const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            utf8.resize(static_cast<std::size_t>(bytes));
            ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), bytes, nullptr, nullptr);
        }
    }
    if (text != nullptr) ::LocalFree(text);
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ')) utf8.pop_back();
    // A code the system has no text for, say 12345, comes back as 'error 12345'.
    if (utf8.empty()) utf8 = "error " + std::to_string(error);
    return utf8;
}

}  // namespace vemba
