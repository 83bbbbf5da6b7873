// A simulated world for login-run tests: a timeline in milliseconds, a clock and a
// frame link that advance it, a scripted authenticator and a recording host.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "auth/frame_link.h"
#include "auth/mac_address.h"
#include "auth/run_clock.h"
#include "auth/run_host.h"

namespace vemba::sim {

using std::chrono::milliseconds;

// Simulated time and the actions scheduled on it (frames arriving, a user's stop).
class Timeline {
public:
    milliseconds now{0};

    void At(milliseconds when, std::function<void()> action) { m_actions.emplace(when, std::move(action)); }

    // Moves time toward `target`, running due actions in order; stops right after
    // the action that makes `done` true. Returns whether it stopped early.
    bool AdvanceUntil(milliseconds target, const std::function<bool()>& done) {
        while (!m_actions.empty() && m_actions.begin()->first <= target) {
            auto it = m_actions.begin();
            now = std::max(now, it->first);
            auto action = std::move(it->second);
            m_actions.erase(it);
            action();
            if (done()) return true;
        }
        now = std::max(now, target);
        return false;
    }

private:
    std::multimap<milliseconds, std::function<void()>> m_actions;  // equal times keep their order
};

class Clock : public RunClock {
public:
    explicit Clock(Timeline& t) : m_t(t) {}
    milliseconds Now() override { return m_t.now; }
    void Sleep(milliseconds d) override {
        if (!m_wake.exchange(false)) m_t.AdvanceUntil(m_t.now + d, [this] { return m_wake.load(); });
        m_wake = false;
    }
    void Wake() override { m_wake = true; }

private:
    Timeline& m_t;
    std::atomic<bool> m_wake{false};
};

struct Sent {
    milliseconds at;
    Bytes frame;
};

class Link : public FrameLink {
public:
    explicit Link(Timeline& t) : m_t(t) {}

    int openFailsFrom = 0;                                // this open (1-based) and later ones fail; 0: none
    bool filterFails = false;
    bool readErrors = false;                              // every read reports an error
    std::function<bool(const Bytes&)> sendFails;          // true: refuse this frame
    std::function<void(const Bytes&)> onSend;             // the authenticator's ear

    std::vector<std::string> opened;
    std::vector<std::string> filters;
    std::vector<Sent> sent;
    std::vector<Bytes> received;                          // frames handed to the run, in order
    int reads = 0;
    int closes = 0;

    void DeliverAt(milliseconds when, Bytes frame) {
        m_t.At(when, [this, f = std::move(frame)] { m_inbox.push_back(f); });
    }

    void Push(Bytes frame) { m_inbox.push_back(std::move(frame)); }

    bool Open(const std::string& device, std::string& error) override {
        opened.push_back(device);
        const bool fails = openFailsFrom > 0 && static_cast<int>(opened.size()) >= openFailsFrom;
        if (fails) error = "no such device";
        m_inbox.clear();  // a new handle sees only frames that arrive from now on
        return !fails;
    }
    bool SetFilter(const std::string& filter) override {
        filters.push_back(filter);
        return !filterFails;
    }
    ReadStatus Read(Bytes& frame, milliseconds timeout) override {
        ++reads;
        if (readErrors) return ReadStatus::kError;
        if (m_inbox.empty() && !m_wake.exchange(false))
            m_t.AdvanceUntil(m_t.now + timeout, [this] { return !m_inbox.empty() || m_wake.load(); });
        if (m_inbox.empty()) {
            m_wake = false;
            return ReadStatus::kTimeout;
        }
        frame = m_inbox.front();
        m_inbox.pop_front();
        received.push_back(frame);
        return ReadStatus::kFrame;
    }
    bool Send(std::span<const std::uint8_t> frame) override {
        Bytes copy(frame.begin(), frame.end());
        sent.push_back({m_t.now, copy});
        if (sendFails && sendFails(copy)) return false;
        if (onSend) onSend(copy);
        return true;
    }
    void Close() override { ++closes; }
    void Wake() override { m_wake = true; }

private:
    Timeline& m_t;
    std::deque<Bytes> m_inbox;
    std::atomic<bool> m_wake{false};
};

// What the run showed or asked for, in order, with the simulated time.
struct Event {
    milliseconds at;
    std::string what;  // "log:TEXT", "balloon:TEXT", "report2:TEXT", "update:TEXT", "netcheck", ...
};

class Host : public RunHost {
public:
    explicit Host(Timeline& t) : m_t(t) {}

    std::vector<Event> events;
    std::atomic<bool> stop{false};
    milliseconds keepOpenUntil{0};   // the user leaves the running window at this time
    bool netReachable = true;        // what the next network checks find
    milliseconds netAnswerDelay{1500};
    bool runaway = false;            // the run went on for more than 60 simulated days

    void AppendLog(const std::string& text) override { Record("log:" + text); }
    void ReportMessage(const std::string& text, int level) override {
        Record("report" + std::to_string(level) + ":" + text);
    }
    void PostBalloon(const std::string& text) override { Record("balloon:" + text); }
    void PostUpdateCheck(const std::string& text) override { Record("update:" + text); }
    void PostNetworkCheck() override {
        Record("netcheck");
        const int check = ++m_checks;
        if (netReachable)
            m_t.At(m_t.now + netAnswerDelay, [this, check] {
                if (check == m_checks) m_netOk = true;
            });
    }
    void ClearNetCheckOk() override { m_netOk = false; }
    bool NetCheckOk() override { return m_netOk; }
    bool StopRequested() override {
        if (m_t.now > std::chrono::hours(24 * 60) || ++m_stopPolls > 50'000'000) runaway = stop = true;
        return stop;
    }
    bool KeepOpen() override { return m_t.now < keepOpenUntil; }
    void HideMainWindow() override { Record("hide-main"); }
    void HideRunningWindow() override { Record("hide-running"); }
    void ReleaseAddress() override { Record("release"); }
    void RenewAddress() override { Record("renew"); }

    void Record(const std::string& what) { events.push_back({m_t.now, what}); }

private:
    Timeline& m_t;
    std::atomic<bool> m_netOk{false};
    int m_checks = 0;
    long m_stopPolls = 0;
};

// Received frames, 64 bytes as the link hands them over. An EAP packet carries its
// length twice, as EAPOL body length and as EAP length: 4 for Success and Failure.
inline Bytes ReceivedFrame(const MacAddress& to, std::uint8_t eapolType, std::uint8_t code) {
    Bytes f(kMinReceivedFrame, 0);
    for (int i = 0; i < 6; ++i) f[i] = to[i];
    const std::uint8_t server[6] = {0x00, 0x1a, 0xa9, 0x10, 0x20, 0x30};
    for (int i = 0; i < 6; ++i) f[6 + i] = server[i];
    f[12] = 0x88, f[13] = 0x8e, f[14] = 1, f[15] = eapolType;
    f[18] = code;
    if (eapolType == 0) f[17] = f[21] = 4;
    return f;
}
inline Bytes RequestFrame(const MacAddress& to, std::uint8_t id, std::uint8_t eapType) {
    Bytes f = ReceivedFrame(to, 0, 1);
    f[19] = id, f[17] = f[21] = eapType == 4 ? 22 : 5, f[22] = eapType;
    if (eapType == 4) {
        f[23] = 16;
        for (int i = 0; i < 16; ++i) f[24 + i] = static_cast<std::uint8_t>(0xA0 + i + id);
    }
    return f;
}
inline Bytes FailureFrame(const MacAddress& to, const std::string& code) {
    Bytes f = ReceivedFrame(to, 0, 4);
    for (int i = 0; i < 3; ++i) f[30 + i] = static_cast<std::uint8_t>(code[i]);
    return f;
}
inline Bytes KeyFrame(const MacAddress& to, std::uint8_t seed) {
    Bytes f = ReceivedFrame(to, 3, 1);  // descriptor type 1 at 18, read as an EAP code all the same
    for (int i = 19; i < 46; ++i) f[i] = static_cast<std::uint8_t>(seed * 7 + i);
    return f;
}

// Kinds of frames the run sends, told apart by EAPOL type, EAP type and length.
inline std::string SentKind(const Bytes& f) {
    if (f.size() < 18) return "short";
    switch (f[15]) {
        case 1: return "start";
        case 2: return "logoff";
        case 3: return f.size() == 78 ? "keyA" : f.size() == 66 ? "keyB" : "key?";
        case 0: return f.size() > 22 && f[22] == 1 ? "identity" : f.size() > 22 && f[22] == 4 ? "md5" : "eap?";
        default: return "?";
    }
}

// An authenticator of the vendor's make, driven by what the run sends.
struct Authenticator {
    MacAddress peer{};
    int startsAnswered = 1000;            // Start frames that get an identity request
    bool answerIdentity = true;           // send the MD5 challenge
    std::vector<std::string> results{"ok"};  // per MD5 answer: "ok", a code, or "" (silence); last repeats
    milliseconds latency{20};
    milliseconds keepAliveEvery{0};       // 0: no keep-alives
    int keepAlivesPerSession = 1000;

    int starts = 0;
    int md5Answers = 0;
    int session = 0;                      // bumped by every Logoff: keep-alives of old sessions stop

    void Attach(Timeline& t, Link& link) {
        link.onSend = [this, &t, &link](const Bytes& f) { OnSend(t, link, f); };
    }

    void OnSend(Timeline& t, Link& link, const Bytes& f) {
        const milliseconds at = t.now + latency;
        const std::string kind = SentKind(f);
        if (kind == "start") {
            if (starts++ < startsAnswered) link.DeliverAt(at, RequestFrame(peer, static_cast<std::uint8_t>(starts), 1));
        } else if (kind == "identity") {
            if (answerIdentity) link.DeliverAt(at, RequestFrame(peer, static_cast<std::uint8_t>(f[19] + 1), 4));
        } else if (kind == "md5") {
            const std::string r = results[std::min<std::size_t>(md5Answers++, results.size() - 1)];
            if (r == "ok") {
                link.DeliverAt(at, ReceivedFrame(peer, 0, 3));
                const int s = session;
                for (int i = 1; keepAliveEvery.count() > 0 && i <= keepAlivesPerSession; ++i)
                    t.At(at + i * keepAliveEvery, [this, &link, s, i] {
                        if (s == session) link.Push(KeyFrame(peer, static_cast<std::uint8_t>(i)));
                    });
            } else if (!r.empty()) {
                link.DeliverAt(at, FailureFrame(peer, r));
            }
        } else if (kind == "logoff") {
            ++session;
        }
    }
};

}  // namespace vemba::sim
