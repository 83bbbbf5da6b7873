// HTTP/1.0 exchanges: bounded name lookup, non-blocking connect, bounded writes and
// reads (platform/socket_io.h), a line parser for the answer head, capped body.
#include "net/http_client.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vemba {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kCancelSlice{50};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Text that goes into the request line or a header: no blanks, no control bytes,
// so a configured value can never add a header or a second request.
bool IsTokenText(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) return false;
    }
    return true;
}

std::string PostPath(std::string_view path) {
    std::string full;
    if (path.empty() || path.front() != '/') full = "/";
    full += path;   // appended, not "/" + text: GCC 12 warns falsely (-Wrestrict) on that form
    return full;
}

// Reads the head line by line as bytes arrive; each byte is scanned once. With
// skipInterim it reads on past every complete 1xx head to the head of the final answer.
class HeadReader {
public:
    explicit HeadReader(bool skipInterim = false) : m_skipInterim(skipInterim) {}

    HttpParse Feed(std::string_view bytes, HttpHead& head) {
        for (;;) {
            std::size_t nl = bytes.find('\n', std::max(m_pos, m_scanned));
            if (nl == std::string_view::npos) {
                m_scanned = bytes.size();
                return HttpParse::Incomplete;
            }
            std::string_view line = bytes.substr(m_pos, nl - m_pos);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            m_pos = nl + 1;
            m_scanned = m_pos;
            if (!m_firstLineDone) {
                m_firstLineDone = true;
                if (line.find("HTTP/") == std::string_view::npos) {
                    // No status line: usable without headers, the line itself is lost.
                    head.hasStatusLine = false;
                    head.statusCode = 0;
                    head.headers.Set("Content-Length", "-1");
                    head.headers.Set("Content-Type", "none/none");
                    head.bodyOffset = m_pos;
                    return HttpParse::Usable;
                }
                head.hasStatusLine = true;
                if (!ReadStatus(line, head.statusCode)) return HttpParse::Unusable;
                continue;
            }
            if (line.empty()) {
                if (m_skipInterim && IsInterim(head.statusCode)) {
                    head = HttpHead{};   // an interim answer's headers are not the final answer's
                    m_firstLineDone = false;
                    continue;
                }
                head.bodyOffset = m_pos;
                return HttpParse::Usable;
            }
            std::size_t colon = line.find(':');
            if (colon == std::string_view::npos)
                head.headers.Set(line, "");
            else
                head.headers.Set(line.substr(0, colon), Trim(line.substr(colon + 1)));
        }
    }

private:
    // "HTTP/1.1 302 Found": the second blank-separated piece is the code; only the
    // classes 1, 2 and 3 are usable.
    static bool ReadStatus(std::string_view line, int& code) {
        std::size_t i = 0;
        while (i < line.size() && line[i] == ' ') ++i;   // blanks before the first piece
        while (i < line.size() && line[i] != ' ') ++i;
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) return false;
        char first = line[i];
        code = 0;
        for (std::size_t n = 0; i < line.size() && n < 9 && std::isdigit(static_cast<unsigned char>(line[i])); ++i, ++n)
            code = code * 10 + (line[i] - '0');
        return first == '1' || first == '2' || first == '3';
    }

    // A usable code of class 1 (its first digit; ReadStatus read no leading zeros).
    static bool IsInterim(int code) {
        while (code >= 10) code /= 10;
        return code == 1;
    }

    std::size_t m_pos = 0;       // start of the next unread line
    std::size_t m_scanned = 0;   // bytes already searched for a line feed
    bool m_firstLineDone = false;
    bool m_skipInterim = false;
};

enum class Wait { Ready, Timeout, Cancelled, Error };

bool Cancelled(const HttpOptions& o) {
    return o.cancel && o.cancel->load();
}

// Waits until the socket can be read (or written) for at most `wait`, never past
// `deadline`, checking the cancel flag every few tens of milliseconds.
Wait WaitFor(SocketHandle socket, bool forWrite, milliseconds wait, Clock::time_point deadline, const HttpOptions& o) {
    Clock::time_point until = std::min(Clock::now() + wait, deadline);
    for (;;) {
        if (Cancelled(o)) return Wait::Cancelled;
        auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
        if (left.count() <= 0) return Wait::Timeout;
        switch (WaitForSocket(socket, forWrite, std::min(left, kCancelSlice) + milliseconds(1))) {
            case SocketWait::Ready: return Wait::Ready;
            case SocketWait::Failed: return Wait::Error;
            case SocketWait::NotYet: break;
        }
    }
}

HttpFailure FailureOf(Wait w) {
    switch (w) {
        case Wait::Timeout: return HttpFailure::Timeout;
        case Wait::Cancelled: return HttpFailure::Cancelled;
        default: return HttpFailure::Io;
    }
}

using Addresses = std::vector<SocketAddress>;

// The lookup runs on a detached helper thread so that a slow resolver cannot hold
// the caller past its bound; an abandoned lookup's result goes with its job.
struct LookupJob {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    bool ok = false;
    Addresses list;
};

HttpFailure Resolve(const std::string& host, unsigned port, milliseconds bound, Clock::time_point deadline,
                    const HttpOptions& o, Addresses& out) {
    // Address literals need no lookup.
    int error = 0;
    if (ResolveHost(host, port, /*numericOnly=*/true, out, error)) return HttpFailure::None;

    auto job = std::make_shared<LookupJob>();
    try {
        std::thread([job, host, port] {
            Addresses found;
            int lookupError = 0;
            const bool ok = ResolveHost(host, port, /*numericOnly=*/false, found, lookupError);
            std::lock_guard<std::mutex> lock(job->mutex);
            if (job->abandoned) return;
            job->ok = ok;
            job->list = std::move(found);
            job->finished = true;
            job->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return HttpFailure::Resolve;   // no thread to be had: treat as not resolved
    }

    Clock::time_point until = std::min(Clock::now() + bound, deadline);
    std::unique_lock<std::mutex> lock(job->mutex);
    while (!job->finished) {
        if (Cancelled(o) || Clock::now() >= until) {
            job->abandoned = true;
            return Cancelled(o) ? HttpFailure::Cancelled : HttpFailure::Resolve;
        }
        job->done.wait_until(lock, std::min(until, Clock::now() + kCancelSlice));
    }
    if (!job->ok || job->list.empty()) return HttpFailure::Resolve;
    out = std::move(job->list);
    return HttpFailure::None;
}

class Socket {
public:
    ~Socket() { Close(); }
    void Reset(SocketHandle socket) { Close(); m_socket = socket; }
    void Close() { CloseSocket(m_socket); m_socket = kNoSocket; }
    SocketHandle handle() const { return m_socket; }

private:
    SocketHandle m_socket = kNoSocket;
};

// The host's IPv4 addresses first, in the resolver's order, then any others (IPv6), so a
// broken IPv6 route cannot hide a working IPv4 one.
std::vector<const SocketAddress*> TryingOrder(const Addresses& list) {
    std::vector<const SocketAddress*> order;
    for (const SocketAddress& a : list)
        if (a.family == AddressFamily::Ipv4) order.push_back(&a);
    for (const SocketAddress& a : list)
        if (a.family != AddressFamily::Ipv4) order.push_back(&a);
    return order;
}

// Which addresses to try and whether bound: with a device, only the addresses it routes,
// bound to it; with none routed (or no such device), all of them unbound.
struct ConnectPlan {
    std::vector<const SocketAddress*> order;
    std::string device;                 // empty: unbound
    unsigned index = 0;                 // the device's interface index
    DeviceBinding binding = DeviceBinding::NotAsked;
    int error = 0;
};

ConnectPlan PlanConnect(const Addresses& list, const std::string& device) {
    ConnectPlan plan;
    plan.order = TryingOrder(list);
    if (device.empty()) return plan;
    int error = 0;
    const unsigned index = InterfaceIndexOf(device, error);
    if (index == 0) {
        plan.binding = DeviceBinding::Refused;
        plan.error = error;
        return plan;
    }
    std::vector<AdapterRoute> routes;
    for (const SocketAddress* a : plan.order) routes.push_back(AdapterRouteTo(index, a->get(), a->length));
    const BindPlan bind = ChooseBinding(routes);
    plan.binding = bind.binding;
    if (bind.binding != DeviceBinding::Bound) return plan;
    std::vector<const SocketAddress*> bound;
    for (std::size_t i : bind.bound) bound.push_back(plan.order[i]);
    plan.order = std::move(bound);
    plan.device = device;
    plan.index = index;
    return plan;
}

// Tries the plan's addresses in order. The connect step as a whole waits at most one
// time-out: a host with several dead addresses costs no more than one with a single
// address. A device that cannot be bound ends the step at once with bindError set.
HttpFailure ConnectAny(const ConnectPlan& plan, Clock::time_point deadline, const HttpOptions& o, Socket& sock,
                       int& bindError) {
    HttpFailure failure = HttpFailure::Connect;
    deadline = std::min(deadline, Clock::now() + o.waitTimeout);
    for (const SocketAddress* a : plan.order) {
        int error = 0;
        const SocketHandle socket = OpenStreamSocket(*a, error);
        if (socket == kNoSocket) continue;
        sock.Reset(socket);
        if (!plan.device.empty()) {
            if (const int refused = BindSocketToInterface(socket, *a, plan.device, plan.index); refused != 0) {
                bindError = refused;
                sock.Close();
                return HttpFailure::Connect;
            }
        }
        const ConnectStart start = StartConnect(socket, *a, error);
        if (start == ConnectStart::Connected) return HttpFailure::None;
        if (start == ConnectStart::Failed) continue;
        Wait w = WaitFor(socket, /*forWrite=*/true, o.waitTimeout, deadline, o);
        if (w == Wait::Cancelled) return HttpFailure::Cancelled;
        if (w != Wait::Ready) {
            failure = HttpFailure::Connect;
            continue;
        }
        if (ConnectOutcome(socket) == 0) return HttpFailure::None;
    }
    sock.Close();
    return failure;
}

// Connects as the plan says; when the device refuses to be bound (no permission, gone),
// connects unbound to every address instead and records why.
HttpFailure Connect(const Addresses& list, Clock::time_point deadline, const HttpOptions& o, Socket& sock,
                    HttpResult& result) {
    ConnectPlan plan = PlanConnect(list, o.bindDevice);
    result.binding = plan.binding;
    result.bindError = plan.error;
    int bindError = 0;
    HttpFailure f = ConnectAny(plan, deadline, o, sock, bindError);
    if (bindError == 0) return f;
    result.binding = DeviceBinding::Refused;
    result.bindError = bindError;
    plan.order = TryingOrder(list);
    plan.device.clear();
    return ConnectAny(plan, deadline, o, sock, bindError);
}

HttpFailure SendAll(SocketHandle socket, std::string_view data, Clock::time_point deadline, const HttpOptions& o) {
    while (!data.empty()) {
        Wait w = WaitFor(socket, /*forWrite=*/true, o.waitTimeout, deadline, o);
        if (w != Wait::Ready) return w == Wait::Timeout ? HttpFailure::Send : FailureOf(w);
        std::size_t sent = 0;
        const SocketIo io = SendSome(socket, data.data(), data.size(), sent);
        if (io == SocketIo::WouldBlock) continue;
        if (io != SocketIo::Done) return HttpFailure::Send;
        data.remove_prefix(sent);
    }
    return HttpFailure::None;
}

enum class Recv { Data, Eof, Failed };

// Appends what one read delivers to buf; failure names why nothing came.
Recv ReceiveChunk(SocketHandle socket, std::string& buf, Clock::time_point deadline, const HttpOptions& o,
                  HttpFailure& failure) {
    for (;;) {
        Wait w = WaitFor(socket, /*forWrite=*/false, o.waitTimeout, deadline, o);
        if (w != Wait::Ready) {
            failure = FailureOf(w);
            return Recv::Failed;
        }
        char chunk[4096];
        std::size_t got = 0;
        switch (ReceiveSome(socket, chunk, sizeof chunk, got)) {
            case SocketIo::Done: buf.append(chunk, got); return Recv::Data;
            case SocketIo::Closed: return Recv::Eof;
            case SocketIo::WouldBlock: continue;
            case SocketIo::Failed: break;
        }
        failure = HttpFailure::Io;
        return Recv::Failed;
    }
}

// A Content-Length made only of digits; anything else means "up to the close".
bool ContentLength(const HttpHeaders& headers, std::size_t& length) {
    std::string text = headers.Get("Content-Length");
    if (text.empty() || text.size() > 18) return false;
    std::size_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::size_t>(c - '0');
    }
    length = v;
    return true;
}

HttpResult Fail(HttpResult r, HttpFailure f) {
    r.ok = false;
    r.failure = f;
    return r;
}

// readBody: the answer is the final one (interim 1xx heads passed over) and its body is read.
// Without it the first head decides, whatever its class.
HttpResult Exchange(const std::string& hostText, const std::string& request, bool readBody, const HttpOptions& o) {
    HttpResult result;
    std::string host;
    unsigned port = 0;
    if (!IsTokenText(hostText) || !SplitHostPort(hostText, host, port)) return Fail(result, HttpFailure::BadTarget);

    Clock::time_point deadline = Clock::now() + o.deadline;
    Addresses addresses;
    if (HttpFailure f = Resolve(host, port, o.resolveTimeout, deadline, o, addresses); f != HttpFailure::None)
        return Fail(result, f);

    Socket sock;
    if (HttpFailure f = Connect(addresses, deadline, o, sock, result); f != HttpFailure::None)
        return Fail(result, f);
    if (HttpFailure f = SendAll(sock.handle(), request, deadline, o); f != HttpFailure::None) return Fail(result, f);

    // The header cap counts every byte before the final answer's body, interim heads too.
    std::string buf;
    HttpHead head;
    HeadReader reader(/*skipInterim=*/readBody);
    for (;;) {
        HttpFailure f = HttpFailure::None;
        Recv got = ReceiveChunk(sock.handle(), buf, deadline, o, f);
        if (got == Recv::Failed) return Fail(result, f);
        if (got == Recv::Eof) return Fail(result, HttpFailure::Closed);
        HttpParse p = reader.Feed(buf, head);
        if (p == HttpParse::Unusable) {
            result.hasStatusLine = true;
            result.statusCode = head.statusCode;
            return Fail(result, HttpFailure::Status);
        }
        if (p == HttpParse::Usable) {
            if (head.bodyOffset > o.maxHeaderBytes) return Fail(result, HttpFailure::TooLarge);
            break;
        }
        if (buf.size() > o.maxHeaderBytes) return Fail(result, HttpFailure::TooLarge);
    }
    result.hasStatusLine = head.hasStatusLine;
    result.statusCode = head.statusCode;
    result.headers = std::move(head.headers);

    if (readBody) {
        std::string body = buf.substr(head.bodyOffset);
        buf.clear();
        std::size_t expected = 0;
        bool sized = ContentLength(result.headers, expected);
        if (sized && expected > o.maxBodyBytes) return Fail(result, HttpFailure::TooLarge);
        while (!sized || body.size() < expected) {
            if (!sized && body.size() > o.maxBodyBytes) return Fail(result, HttpFailure::TooLarge);
            HttpFailure f = HttpFailure::None;
            Recv got = ReceiveChunk(sock.handle(), body, deadline, o, f);
            if (got == Recv::Failed) return Fail(result, f);
            if (got == Recv::Eof) {
                if (sized) return Fail(result, HttpFailure::Closed);
                break;
            }
        }
        if (sized)
            body.resize(expected);   // bytes past the announced length are not part of the answer
        else if (body.size() > o.maxBodyBytes)
            return Fail(result, HttpFailure::TooLarge);
        result.body = std::move(body);
    }
    result.ok = true;
    return result;
}

}  // namespace

void HttpHeaders::Set(std::string_view name, std::string_view value) {
    m_values[Lower(name)] = std::string(value);
}

std::string HttpHeaders::Get(std::string_view name) const {
    auto it = m_values.find(Lower(name));
    return it == m_values.end() ? std::string() : it->second;
}

bool HttpHeaders::Has(std::string_view name) const {
    return m_values.count(Lower(name)) != 0;
}

const char* HttpFailureName(HttpFailure failure) {
    switch (failure) {
        case HttpFailure::None: return "none";
        case HttpFailure::BadTarget: return "bad target";
        case HttpFailure::Resolve: return "resolve";
        case HttpFailure::Connect: return "connect";
        case HttpFailure::Send: return "send";
        case HttpFailure::Timeout: return "timeout";
        case HttpFailure::Closed: return "closed";
        case HttpFailure::Status: return "status";
        case HttpFailure::TooLarge: return "too large";
        case HttpFailure::Cancelled: return "cancelled";
        case HttpFailure::Io: return "io";
    }
    return "?";
}

HttpOptions ProbeOptions() {
    HttpOptions o;
    o.waitTimeout = milliseconds(3000);
    o.resolveTimeout = milliseconds(3000);
    o.deadline = milliseconds(15000);
    return o;
}

HttpOptions UpdateCheckOptions() {
    HttpOptions o;
    o.waitTimeout = milliseconds(10000);
    o.resolveTimeout = milliseconds(10000);
    o.deadline = milliseconds(60000);
    return o;
}

std::string BuildProbeRequest(std::string_view host) {
    std::string r;
    r += "GET / HTTP/1.0\r\n";
    r += "Host: " + std::string(host) + "\r\n";
    r += "Accept: */*\r\n";
    r += std::string("User-Agent: ") + kProbeUserAgent + "\r\n";
    r += "Connection: close\r\n";
    r += "\r\n";
    return r;
}

std::string BuildPostRequest(std::string_view host, std::string_view path, std::string_view body) {
    std::string r;
    r += "POST " + std::string(path) + " HTTP/1.0\r\n";
    r += "Host: " + std::string(host) + "\r\n";
    r += std::string("Content-type: ") + kFormContentType + "\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += std::string("User-Agent: ") + kPostUserAgent + "\r\n";
    r += "\r\n";
    r += body;
    return r;
}

HttpParse ParseHttpResponse(std::string_view bytes, HttpHead& head) {
    HeadReader reader;
    return reader.Feed(bytes, head);
}

HttpParse ParseFinalHttpResponse(std::string_view bytes, HttpHead& head) {
    HeadReader reader(/*skipInterim=*/true);
    return reader.Feed(bytes, head);
}

bool SplitHostPort(std::string_view text, std::string& host, unsigned& port) {
    std::string_view portText;
    if (!text.empty() && text.front() == '[') {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        host = std::string(text.substr(1, close - 1));
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            portText = rest.substr(1);
            if (portText.empty()) return false;
        }
    } else {
        std::size_t colon = text.find(':');
        if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
            host = std::string(text.substr(0, colon));
            portText = text.substr(colon + 1);
            if (portText.empty()) return false;
        } else {
            host = std::string(text);   // a name, or an IPv6 literal without a port
        }
    }
    if (host.empty()) return false;
    port = kHttpDefaultPort;
    if (!portText.empty()) {
        if (portText.size() > 5) return false;
        unsigned v = 0;
        for (char c : portText) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        if (v == 0 || v > 65535) return false;
        port = v;
    }
    return true;
}

HttpResult HttpProbeExchange(const std::string& host, const HttpOptions& options) {
    return Exchange(host, BuildProbeRequest(host), /*readBody=*/false, options);
}

bool HttpProbe(const std::string& host, const HttpOptions& options) {
    return HttpProbeExchange(host, options).ok;
}

HttpResult PostUpdateCheck(const std::string& host, const std::string& path, const std::string& body,
                           const HttpOptions& options) {
    std::string fullPath = PostPath(path);
    if (!IsTokenText(fullPath)) return Fail(HttpResult{}, HttpFailure::BadTarget);
    return Exchange(host, BuildPostRequest(host, fullPath, body), /*readBody=*/true, options);
}

}  // namespace vemba
