// A scripted HTTP server on 127.0.0.1 for the client tests: it reads each request
// whole (head and sized body), records it, then runs the test's answer behaviour.
// POSIX sockets on Linux, Winsock on Windows.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "net/http_client.h"

namespace vemba::test {

// The few calls that differ between the two socket libraries.
#ifdef _WIN32
using NativeSocket = SOCKET;
inline constexpr NativeSocket kNoNativeSocket = INVALID_SOCKET;
inline constexpr int kNoSignalFlag = 0;   // Winsock raises no signal on a closed peer
inline void StartNativeSockets() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
inline void CloseNative(NativeSocket s) { ::closesocket(s); }
inline bool Readable(NativeSocket s, int ms) {
    WSAPOLLFD p{s, POLLRDNORM, 0};
    return ::WSAPoll(&p, 1, ms) > 0;
}
inline NativeSocket AcceptNative(NativeSocket s) { return ::accept(s, nullptr, nullptr); }
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoNativeSocket = -1;
inline constexpr int kNoSignalFlag = MSG_NOSIGNAL;
inline void StartNativeSockets() {}
inline void CloseNative(NativeSocket s) { ::close(s); }
inline bool Readable(NativeSocket s, int ms) {
    pollfd p{s, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}
inline NativeSocket AcceptNative(NativeSocket s) { return ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC); }
#endif

// Client options with short limits, so a test against a silent or slow server ends
// within seconds.
inline HttpOptions Fast() {
    using namespace std::chrono_literals;
    HttpOptions o;
    o.waitTimeout = 400ms;
    o.resolveTimeout = 2000ms;
    o.deadline = 3000ms;
    return o;
}

class TestServer {
public:
    // Runs once per accepted connection after the request was read; stop is raised
    // when the server is being torn down.
    using Socket = NativeSocket;
    using Behaviour = std::function<void(Socket fd, const std::atomic<bool>& stop)>;

    explicit TestServer(Behaviour behaviour) : m_behaviour(std::move(behaviour)) {
        StartNativeSockets();
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 8);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }

    ~TestServer() {
        m_stop = true;
        m_thread.join();
        CloseNative(m_listen);
    }

    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }
    int Port() const { return m_port; }
    int Connections() const { return m_connections.load(); }
    std::string LastRequest() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastRequest;
    }

    // Behaviours used by many tests.
    static Behaviour Answer(std::string text) {
        return [text](Socket fd, const std::atomic<bool>&) { SendAll(fd, text); };
    }
    static Behaviour Silent() {
        return [](Socket fd, const std::atomic<bool>& stop) {
            while (!stop) {   // until the client hangs up
                char c;
                if (Readable(fd, 10) && ::recv(fd, &c, 1, 0) <= 0) return;
            }
        };
    }
    // Sends head, then repeats chunk until the peer goes away or the server stops,
    // pausing between chunks.
    static Behaviour Trickle(std::string head, std::string chunk, std::chrono::milliseconds pause) {
        return [head, chunk, pause](Socket fd, const std::atomic<bool>& stop) {
            if (!SendAll(fd, head)) return;
            while (!stop && SendAll(fd, chunk))
                if (pause.count() > 0) std::this_thread::sleep_for(pause);
        };
    }

    static bool SendAll(Socket fd, std::string_view data) {
        while (!data.empty()) {
            const auto n = ::send(fd, data.data(), static_cast<int>(data.size()), kNoSignalFlag);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

private:
    void Serve() {
        while (!m_stop) {
            if (!Readable(m_listen, 20)) continue;
            const Socket fd = AcceptNative(m_listen);
            if (fd == kNoNativeSocket) continue;
            ++m_connections;
            std::string request = ReadRequest(fd);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lastRequest = request;
            }
            m_behaviour(fd, m_stop);
            CloseNative(fd);
        }
    }

    std::string ReadRequest(Socket fd) {
        std::string req;
        std::size_t need = std::string::npos;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!m_stop && std::chrono::steady_clock::now() < until) {
            if (need == std::string::npos) {
                std::size_t end = req.find("\r\n\r\n");
                if (end != std::string::npos) {
                    need = end + 4;
                    std::size_t cl = req.find("Content-Length: ");
                    if (cl != std::string::npos && cl < end) need += std::stoul(req.substr(cl + 16));
                }
            }
            if (need != std::string::npos && req.size() >= need) break;
            if (!Readable(fd, 20)) continue;
            char buf[2048];
            const auto n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.append(buf, static_cast<std::size_t>(n));
        }
        return req;
    }

    Behaviour m_behaviour;
    Socket m_listen = kNoNativeSocket;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::string m_lastRequest;
    std::thread m_thread;
};

// A port on 127.0.0.1 that refuses connections: bound once, then released.
inline std::string RefusingHost() {
    StartNativeSockets();
    const NativeSocket s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    CloseNative(s);
    return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

}  // namespace vemba::test
