// A scripted HTTP server on 127.0.0.1 for the client tests: it reads each request
// whole (head and sized body), records it, then runs the test's answer behaviour.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "net/http_client.h"

namespace vemba::test {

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
    using Behaviour = std::function<void(int fd, const std::atomic<bool>& stop)>;

    explicit TestServer(Behaviour behaviour) : m_behaviour(std::move(behaviour)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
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
        ::close(m_listen);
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
        return [text](int fd, const std::atomic<bool>&) { SendAll(fd, text); };
    }
    static Behaviour Silent() {
        return [](int fd, const std::atomic<bool>& stop) {
            while (!stop) {   // until the client hangs up
                pollfd p{fd, POLLIN, 0};
                char c;
                if (::poll(&p, 1, 10) > 0 && ::recv(fd, &c, 1, 0) <= 0) return;
            }
        };
    }
    // Sends head, then repeats chunk until the peer goes away or the server stops,
    // pausing between chunks.
    static Behaviour Trickle(std::string head, std::string chunk, std::chrono::milliseconds pause) {
        return [head, chunk, pause](int fd, const std::atomic<bool>& stop) {
            if (!SendAll(fd, head)) return;
            while (!stop && SendAll(fd, chunk))
                if (pause.count() > 0) std::this_thread::sleep_for(pause);
        };
    }

    static bool SendAll(int fd, std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

private:
    void Serve() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++m_connections;
            std::string request = ReadRequest(fd);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lastRequest = request;
            }
            m_behaviour(fd, m_stop);
            ::close(fd);
        }
    }

    std::string ReadRequest(int fd) {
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
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[2048];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.append(buf, static_cast<std::size_t>(n));
        }
        return req;
    }

    Behaviour m_behaviour;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::string m_lastRequest;
    std::thread m_thread;
};

// A port on 127.0.0.1 that refuses connections: bound once, then released.
inline std::string RefusingHost() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

}  // namespace vemba::test
