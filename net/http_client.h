// A small HTTP/1.0 client: the reachability probe (GET "/") and the form POST of the
// update check, one connection per exchange, every wait bounded, answers capped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "net/adapter_route.h"

namespace vemba {

// Answer headers, looked up by name without regard to case; a later line with the
// same name replaces an earlier one.
class HttpHeaders {
public:
    void Set(std::string_view name, std::string_view value);
    // The trimmed value, or empty text when the header is absent.
    std::string Get(std::string_view name) const;
    bool Has(std::string_view name) const;
    std::size_t Count() const { return m_values.size(); }

private:
    std::map<std::string, std::string> m_values;   // key: lower-case name
};

enum class HttpFailure {
    None,
    BadTarget,       // host or path text unusable (empty, blanks, control characters, bad port)
    Resolve,         // the host name did not resolve within its bound
    Connect,         // refused, unreachable or not made in time
    Send,            // a write failed or did not finish in time
    Timeout,         // a read waited longer than the time-out, or the deadline passed
    Closed,          // connection closed before the end of the headers (or of a sized body)
    Status,          // status code of class 4xx, 5xx or unreadable
    TooLarge,        // header block or body beyond its cap
    Cancelled,       // the caller's cancel flag was raised
    Io,              // any other socket error
};

const char* HttpFailureName(HttpFailure failure);

struct HttpResult {
    bool ok = false;                 // usable status line (or none at all) and complete headers
    HttpFailure failure = HttpFailure::None;
    bool hasStatusLine = false;      // false for an answer without "HTTP/" in its first line
    int statusCode = 0;
    HttpHeaders headers;
    std::string body;                // only when the exchange reads the body
    // How the connection kept to HttpOptions::bindDevice; bindError is the system's error
    // code of a refused binding (SocketErrorText gives its text).
    DeviceBinding binding = DeviceBinding::NotAsked;
    int bindError = 0;
};

struct HttpOptions {
    // Bound on each single wait: the connection, each write, each read.
    std::chrono::milliseconds waitTimeout{3000};
    // Bound on resolving the host name (the lookup runs on a helper thread).
    std::chrono::milliseconds resolveTimeout{3000};
    // Bound on the whole exchange, so a server that trickles bytes cannot hold it.
    std::chrono::milliseconds deadline{15000};
    std::size_t maxHeaderBytes = 64 * 1024;
    std::size_t maxBodyBytes = 1024 * 1024;
    // Raised by a program that is shutting down: the exchange gives up within ~50 ms.
    const std::atomic<bool>* cancel = nullptr;
    // The adapter the connection must go through, by its capture device name
    // (platform/interface_route.h), so that a second link cannot answer for it; empty:
    // wherever the routing tables lead. When the adapter cannot be bound, or has no route
    // to the host, the exchange goes unbound and HttpResult::binding says so.
    std::string bindDevice;
};

inline constexpr unsigned kHttpDefaultPort = 80;
inline constexpr const char* kProbeUserAgent = "Mozilla/5.0 (Windows NT 6.1; rv:20.0) Gecko/20100101 Firefox/20.0";
inline constexpr const char* kPostUserAgent = "wxWidgets 2.x";
inline constexpr const char* kFormContentType = "application/x-www-form-urlencoded";

// 3 s per wait for the probe, 10 s per wait for the update check.
HttpOptions ProbeOptions();
HttpOptions UpdateCheckOptions();

// The request bytes of each exchange. host is the text given by the caller (it may
// carry ":port"); path is sent as given.
std::string BuildProbeRequest(std::string_view host);
std::string BuildPostRequest(std::string_view host, std::string_view path, std::string_view body);

// Parses the head of an answer held in bytes: the first line, then header lines up
// to the empty line. Pure; also used by the client while bytes arrive.
enum class HttpParse { Incomplete, Usable, Unusable };
struct HttpHead {
    bool hasStatusLine = false;
    int statusCode = 0;
    HttpHeaders headers;
    std::size_t bodyOffset = 0;      // where the body starts in bytes (when Usable)
};
HttpParse ParseHttpResponse(std::string_view bytes, HttpHead& head);
// The same for the final answer: interim answers of class 1xx (a status line and
// headers up to the empty line each, "100 Continue" and the like) are passed over and
// their headers dropped; bodyOffset counts from the start of bytes.
HttpParse ParseFinalHttpResponse(std::string_view bytes, HttpHead& head);

// Splits "host", "host:port", "[v6]" or "[v6]:port"; false for an unusable text.
bool SplitHostPort(std::string_view text, std::string& host, unsigned& port);

// GET "/" of host: true when the answer's status is usable and its headers complete.
// The first head decides: an interim 1xx answer already shows that the host is reachable.
bool HttpProbe(const std::string& host, const HttpOptions& options = ProbeOptions());
// The same exchange, with the result for callers that want to know more.
HttpResult HttpProbeExchange(const std::string& host, const HttpOptions& options = ProbeOptions());

// POST of a form body to "/" + path (path given without or with its leading "/");
// passes over interim 1xx answers, all within the one time-out, deadline and header
// cap, and reads the whole body of a usable final answer.
HttpResult PostUpdateCheck(const std::string& host, const std::string& path, const std::string& body,
                           const HttpOptions& options = UpdateCheckOptions());

}  // namespace vemba
