// vemba-test-authenticator: a small vendor-style 802.1X authenticator for the test bed.
//
// Listens on one interface (normally the inner end of a bed's veth pair, started
// with `ip netns exec`) and plays the switch's part: EAP-Request/Identity on an
// EAPOL-Start, an MD5 challenge, then EAP-Success or an EAP-Failure carrying a
// three-digit reason code at offsets 30..32; while the peer is on line it sends
// EAPOL-Key keep-alives and checks both key answers (signature and key data).
// On request it sends frames that no login can use ahead of its requests, or falls
// silent at the Start or the MD5 answer (the peer is left waiting).
// Every event is one line of the log file, for the tests to read.
#include <net/if.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "auth/vendor_constants.h"
#include "crypto/hmac_md5.h"
#include "crypto/md5.h"
#include "crypto/rc4.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;
using Clock = std::chrono::steady_clock;

// Wire layout, written out here on its own so that the client's frame code is
// checked against an independent reading of it.
constexpr std::size_t kOffType = 15, kOffBodyLen = 16, kOffCode = 18, kOffId = 19, kOffEapLen = 20,
                      kOffEapType = 22, kOffValue = 24, kOffFailureCode = 30;
// Offsets inside an EAPOL-Key frame: replay counter at 21, key IV at 29, key index at 45, the
// 16-byte signature at 46 and the key data from 62 to the end of the frame.
constexpr std::size_t kOffReplay = 21, kOffIv = 29, kOffIndex = 45, kOffSignature = 46, kOffKey = 62;
// 45 + 1 - 21 = 25 bytes (8 of replay counter, 16 of IV, 1 of index) that a key answer must repeat
// unchanged from the last keep-alive.
constexpr std::size_t kCopiedLen = kOffIndex + 1 - kOffReplay;  // replay counter, IV, index
// Every frame built by Header is padded with zeros up to this size, so short EAP packets leave
// padding that Failure uses for its reason code.
constexpr std::size_t kMinFrame = 60;
// 78 = 62 + 16 bytes of key data and 66 = 62 + 4; an answer of any other length is logged as bad
// and not checked further.
constexpr std::size_t kKeyAnswerALen = 78, kKeyAnswerBLen = 66;

// Set only by the signal handler and by a read error; the main loop tests it once per pass, so
// shutdown waits for at most one poll of about 100 ms.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Every option on the command line takes a value; the -1 defaults can only come from here, because
// ParseLong rejects negative numbers.
struct Options {
    std::string iface;
    std::string user = "user";
    std::string password = "password";
    int acceptMode = -1;  // -1: either mode
    std::string failCode;
    std::string wrongPasswordCode = "303";
    std::string unknownUserCode = "302";
    double keepaliveInterval = 0;  // seconds; 0: no keep-alives
    long keepalives = -1;          // -1: no limit
    long eapFailureAfter = -1;     // -1: never
    long keepalivesAfterFailure = 0;  // keep-alives that follow the EAP Failure (the peer may stay on line)
    long garbage = 0;              // frames of random bytes sent after each answered keep-alive
    long stray = 0;                // sets of frames no login can use, sent before each request and the result
    std::string silentAt;          // "start" or "md5": that frame of the peer is logged and never answered
    std::string logPath;
};

// Null unless --log was given; Log then writes to standard error only.
FILE* g_log = nullptr;

// Each line is flushed at once so that a test reading the file sees an event as soon as it
// happens.
void Log(const std::string& line) {
    if (g_log != nullptr) {
        std::fprintf(g_log, "%s\n", line.c_str());
        std::fflush(g_log);
    }
    std::fprintf(stderr, "authenticator: %s\n", line.c_str());
}

void Usage() {
    std::fprintf(stderr,
                 "usage: vemba-test-authenticator --iface IF [--user NAME] [--password PW]\n"
                 "  [--accept-mode 0|1|any] [--fail-code CODE] [--wrong-password-code CODE]\n"
                 "  [--unknown-user-code CODE] [--keepalive-interval SEC] [--keepalives N]\n"
                 "  [--eap-failure-after N] [--keepalives-after-failure N] [--garbage N]\n"
                 "  [--stray-frames N] [--silent-at start|md5]\n"
                 "  [--log FILE]\n");
}

// Exactly three characters are accepted, because Failure copies at most three bytes into the
// frame.
bool ParseCode(const char* text, std::string& out) {
    if (std::strlen(text) != 3) return false;
    out = text;
    return true;
}

// Rejects empty text, trailing characters, out-of-range values (errno) and negatives; "5x" and
// "-1" both fail.
bool ParseLong(const char* text, long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && out >= 0;
}

// Each option consumes the next argument as its value, so a trailing option with no value, or any
// unknown name, makes the whole command line invalid.
bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        // Checked before the name is compared, so even an unknown last option is reported as a
        // missing value.
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (name == "--iface") {
            o.iface = value;
        } else if (name == "--user") {
            o.user = value;
        } else if (name == "--password") {
            o.password = value;
        } else if (name == "--accept-mode") {
            const std::string_view v = value;
            if (v == "any") o.acceptMode = -1;
            else if (v == "0") o.acceptMode = 0;
            else if (v == "1") o.acceptMode = 1;
            else return false;
        } else if (name == "--fail-code") {
            if (!ParseCode(value, o.failCode)) return false;
        } else if (name == "--wrong-password-code") {
            if (!ParseCode(value, o.wrongPasswordCode)) return false;
        } else if (name == "--unknown-user-code") {
            if (!ParseCode(value, o.unknownUserCode)) return false;
        } else if (name == "--keepalive-interval") {
            char* end = nullptr;
            o.keepaliveInterval = std::strtod(value, &end);
            // The negated comparison also rejects NaN, which compares false with everything.
            if (end == value || *end != '\0' || !(o.keepaliveInterval >= 0)) return false;
        } else if (name == "--keepalives") {
            if (!ParseLong(value, o.keepalives)) return false;
        } else if (name == "--eap-failure-after") {
            if (!ParseLong(value, o.eapFailureAfter)) return false;
        } else if (name == "--keepalives-after-failure") {
            if (!ParseLong(value, o.keepalivesAfterFailure)) return false;
        } else if (name == "--garbage") {
            if (!ParseLong(value, o.garbage)) return false;
        } else if (name == "--stray-frames") {
            if (!ParseLong(value, o.stray)) return false;
        } else if (name == "--silent-at") {
            o.silentAt = value;
            if (o.silentAt != "start" && o.silentAt != "md5") return false;
        } else if (name == "--log") {
            o.logPath = value;
        } else {
            return false;
        }
    }
    // The interface is the only option without a default.
    return !o.iface.empty();
}

std::string HexMac(const Mac& m) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return text;
}

// Identity text for the log: printable ASCII kept, anything else as \xNN.
std::string Printable(const std::uint8_t* data, std::size_t len) {
    std::string text;
    for (std::size_t i = 0; i < len; ++i) {
        const std::uint8_t c = data[i];
        // The space and the backslash are escaped along with control and non-ASCII bytes, so "a b"
        // logs as a\x20b and a literal \x cannot be mistaken for an escape.
        if (c >= 0x21 && c < 0x7F && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            text += esc;
        }
    }
    return text;
}

// Big-endian, as the EAPOL and EAP length fields are on the wire; values above 0xFFFF lose their
// high bits.
void Put16(Bytes& f, std::size_t at, std::size_t value) {
    f[at] = static_cast<std::uint8_t>(value >> 8);
    f[at + 1] = static_cast<std::uint8_t>(value);
}

std::size_t Get16(const Bytes& f, std::size_t at) { return static_cast<std::size_t>(f[at] << 8 | f[at + 1]); }

// A single-peer state machine: a Start sets the peer and moves Idle to Identity, the identity
// answer moves to Md5, a good MD5 answer moves to Online, and a Logoff or any MD5 answer, good or
// bad, returns to Idle; keep-alives run only while Online and not silent, driven by main's calls
// to NextDue and OnTimer.
class Authenticator {
public:
    Authenticator(Options options, pcap_t* handle, const Mac& own)
        : m_o(std::move(options)), m_handle(handle), m_own(own), m_random(std::random_device{}()) {}

    // Frames shorter than the 14-byte Ethernet header plus 4-byte EAPOL header are ignored; the
    // EAPOL type byte at offset 15 picks the handler.
    void OnFrame(const Bytes& f) {
        if (f.size() < 18) return;
        switch (f[kOffType]) {
        case 1: OnStart(f); break;
        case 2:
            Log("logoff");
            // Leaving Online stops keep-alives, since NextDue and OnTimer both require that state.
            m_state = State::kIdle;
            break;
        case 0: OnEap(f); break;
        case 3: OnKeyAnswer(f); break;
        default: Log("unexpected eapol-type=" + std::to_string(f[kOffType]));
        }
    }

    // Time until the next keep-alive action is due; nullopt when none is pending.
    std::optional<Clock::time_point> NextDue() const {
        // The time may already be past; main clamps the wait to zero in that case.
        if (m_state != State::kOnline || m_silent) return std::nullopt;
        return m_nextKeepalive;
    }

    // Called after every poll, so it must tolerate being early; keep-alives are counted in
    // m_keepalivesSent and compared against the limits below.
    void OnTimer() {
        if (m_state != State::kOnline || m_silent || Clock::now() < m_nextKeepalive) return;
        // The Failure replaces a keep-alive at its slot: with --eap-failure-after 2 and
        // --keepalives-after-failure 1 the sequence is keep-alive 1, keep-alive 2, Failure,
        // keep-alive 3, then silent once 3 >= 2 + 1.
        if (!m_failureSent && m_o.eapFailureAfter >= 0 && m_keepalivesSent >= m_o.eapFailureAfter) {
            Send(Failure(""));
            Log("eap-failure");
            m_failureSent = true;
            // With no keep-alives wanted after the Failure, the timer stops here without logging
            // "silent".
            m_silent = m_o.keepalivesAfterFailure <= 0;
            // Adding to the previous due time rather than to now keeps a fixed schedule even if a
            // poll wakes late.
            m_nextKeepalive += Interval();
            return;
        }
        // After a Failure the limit is eapFailureAfter plus keepalivesAfterFailure; before it,
        // --keepalives applies, and -1 means no limit.
        const bool done = m_failureSent ? m_keepalivesSent >= m_o.eapFailureAfter + m_o.keepalivesAfterFailure
                                        : m_o.keepalives >= 0 && m_keepalivesSent >= m_o.keepalives;
        if (done) {
            Log("silent");
            m_silent = true;
            return;
        }
        SendKeepalive();
        m_nextKeepalive += Interval();
    }

private:
    enum class State { kIdle, kIdentity, kMd5, kOnline };

    // Converts the option's fractional seconds, for example 0.5, into the steady clock's own tick
    // type.
    Clock::duration Interval() const {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_o.keepaliveInterval));
    }

    // Destination is the peer learned from its Start, source is this interface, EtherType 0x888E,
    // EAPOL version 1; the body length field holds bodyLen even when the frame is padded past it.
    Bytes Header(std::uint8_t type, std::size_t bodyLen) const {
        Bytes f(std::max(kMinFrame, 18 + bodyLen), 0);
        std::memcpy(&f[0], m_peer.data(), 6);
        std::memcpy(&f[6], m_own.data(), 6);
        f[12] = 0x88;
        f[13] = 0x8E;
        f[14] = 1;
        f[kOffType] = type;
        Put16(f, kOffBodyLen, bodyLen);
        return f;
    }

    // EAP packet with a 4-byte header; code 3 Success, 4 Failure carry nothing more.
    Bytes Eap(std::uint8_t code, std::uint8_t id, std::size_t eapLen) const {
        // The EAP length is written both as EAPOL body length and EAP length, so callers set the
        // type and data bytes themselves.
        Bytes f = Header(0, eapLen);
        f[kOffCode] = code;
        f[kOffId] = id;
        Put16(f, kOffEapLen, eapLen);
        return f;
    }

    // The reason code sits in the frame's padding, after the 4-byte EAP Failure.
    Bytes Failure(const std::string& code) {
        // Each Failure takes a fresh identifier; an empty code leaves the padding bytes at 30..32
        // zero, which is how OnTimer's Failure is sent.
        Bytes f = Eap(4, ++m_id, 4);
        for (std::size_t i = 0; i < code.size() && i < 3; ++i) f[kOffFailureCode + i] = static_cast<std::uint8_t>(code[i]);
        return f;
    }

    // A failed send is only logged; the state machine moves on as if the frame had gone out.
    void Send(const Bytes& f) {
        if (pcap_sendpacket(m_handle, f.data(), static_cast<int>(f.size())) != 0)
            Log(std::string("send-error ") + pcap_geterr(m_handle));
    }

    // The peer address is taken from any Start, so a new Start from another MAC redirects all
    // later frames to it.
    void OnStart(const Bytes& f) {
        std::memcpy(m_peer.data(), &f[6], 6);
        Log("start from=" + HexMac(m_peer));
        if (m_o.silentAt == "start") {
            Log("silent after start");
            return;
        }
        // A random first identifier; later requests increment it and each response must echo the
        // current value.
        m_id = static_cast<std::uint8_t>(m_random());
        Bytes request = Eap(1, m_id, 5);
        request[kOffEapType] = 1;
        // Stray frames go out before the real request so the peer must skip them to find it.
        SendStray(true);
        Send(request);
        m_state = State::kIdentity;
    }

    void OnEap(const Bytes& f) {
        // Besides the code, the frame must reach the first data byte at 23 so that the identity or
        // value size can be read.
        if (f[kOffCode] != 2 || f.size() < 23) return;  // only responses are ours to read
        const std::uint8_t type = f[kOffEapType];
        if (f[kOffId] != m_id) {
            Log("eap bad-id got=" + std::to_string(f[kOffId]) + " want=" + std::to_string(m_id));
            return;
        }
        if (m_state == State::kIdentity && type == 1) {
            const std::size_t eapLen = Get16(f, kOffEapLen);
            // The name runs from byte 23 for EAP length minus 5 bytes, capped by the captured
            // size: an EAP length of 9 with "erin" gives 4 bytes, and the padding after it is not
            // read.
            const std::size_t nameLen = std::min(eapLen < 5 ? 0 : eapLen - 5, f.size() - 23);
            m_identity.assign(f.begin() + 23, f.begin() + static_cast<std::ptrdiff_t>(23 + nameLen));
            Log("identity user=" + Printable(m_identity.data(), m_identity.size()));
            SendChallenge();
        } else if (m_state == State::kMd5 && type == 4) {
            OnMd5Answer(f);
        } else {
            Log("unexpected eap-type=" + std::to_string(type));
        }
    }

    // The challenge is 16 random bytes; EAP length 22 is the 4-byte header, the type byte, the
    // value size byte at 23 and 16 value bytes from 24.
    void SendChallenge() {
        ++m_id;
        for (auto& b : m_challenge) b = static_cast<std::uint8_t>(m_random());
        Bytes f = Eap(1, m_id, 22);
        f[kOffEapType] = 4;
        f[23] = 16;
        std::memcpy(&f[kOffValue], m_challenge.data(), 16);
        SendStray(true);
        Send(f);
        m_state = State::kMd5;
    }

    // MD5 over the current identifier byte, the password, in mode 1 the vendor suffix, then the
    // challenge; the identifier is still the one sent with the challenge because nothing changes
    // m_id between the two.
    std::array<std::uint8_t, 16> Expected(int mode) const {
        vemba::Md5Context ctx;
        vemba::Md5Init(ctx);
        vemba::Md5Update(ctx, &m_id, 1);
        vemba::Md5Update(ctx, reinterpret_cast<const std::uint8_t*>(m_o.password.data()), m_o.password.size());
        if (mode == 1)
            vemba::Md5Update(ctx, reinterpret_cast<const std::uint8_t*>(vemba::kMode1Suffix.data()),
                             vemba::kMode1Suffix.size());
        vemba::Md5Update(ctx, m_challenge.data(), m_challenge.size());
        std::array<std::uint8_t, 16> out{};
        vemba::Md5Final(ctx, out.data());
        return out;
    }

    void OnMd5Answer(const Bytes& f) {
        // Reset first, so a second MD5 answer to the same challenge falls to "unexpected eap-type"
        // and can never log in twice.
        m_state = State::kIdle;
        if (m_o.silentAt == "md5") {
            Log("silent after md5");
            return;
        }
        // Checks run in this order: silence, frame format, a forced --fail-code, the user name,
        // and only then the digest; so an unknown user with a forced code gets the forced code.
        if (f.size() < kOffValue + 16 || f[23] != 16) {
            Log("md5 bad-format");
            Send(Failure(m_o.wrongPasswordCode));
            return;
        }
        if (!m_o.failCode.empty()) {
            Log("md5 fail code=" + m_o.failCode);
            Send(Failure(m_o.failCode));
            return;
        }
        if (std::string(m_identity.begin(), m_identity.end()) != m_o.user) {
            Log("md5 unknown-user code=" + m_o.unknownUserCode);
            Send(Failure(m_o.unknownUserCode));
            return;
        }
        int matched = -1;
        // Both modes are tried; if both matched, mode 1 would win as the later one.
        for (int mode : {0, 1})
            if (std::memcmp(&f[kOffValue], Expected(mode).data(), 16) == 0) matched = mode;
        if (matched >= 0 && (m_o.acceptMode < 0 || m_o.acceptMode == matched)) {
            Log("md5 ok mode=" + std::to_string(matched));
            // The Success keeps the challenge's identifier, and no early Success is among these
            // stray frames.
            SendStray(false);
            Send(Eap(3, m_id, 4));
            m_state = State::kOnline;
            m_keepalivesSent = 0;
            m_failureSent = false;
            // An interval of 0 means on line with no keep-alives at all.
            m_silent = m_o.keepaliveInterval <= 0;
            m_nextKeepalive = Clock::now() + Interval();
            // Cleared so that a key answer arriving before the first keep-alive of this session
            // logs "no-keepalive" rather than matching an old one.
            m_lastKeepalive.reset();
            return;
        }
        Log(matched >= 0 ? "md5 refused mode=" + std::to_string(matched) + " code=" + m_o.wrongPasswordCode
                         : "md5 bad code=" + m_o.wrongPasswordCode);
        Send(Failure(m_o.wrongPasswordCode));
    }

    //   18    19      21        29         45     46          62
    //   |desc | keyLen| replay  | key IV   | index| signature | (no key data: body 44)
    void SendKeepalive() {
        // Byte 18 holds the descriptor (1), bytes 19..20 the key length 16; there is no key data,
        // so the frame is exactly 62 bytes.
        Bytes f = Header(3, 44);
        f[kOffCode] = 1;
        Put16(f, 19, 16);
        for (std::size_t i = kOffReplay; i < kOffIndex; ++i) f[i] = static_cast<std::uint8_t>(m_random());
        // The low bit of the index is forced to 1 on every keep-alive, while stray key frames use
        // a fully random index.
        f[kOffIndex] = static_cast<std::uint8_t>(m_random() | 1);
        std::uint8_t signature[16];
        // HMAC-MD5 over the 48 bytes from the EAPOL version to the body's end, signature field
        // still zero, combined with the one index byte.
        vemba::HmacMd5(&f[14], 4 + 44, &f[kOffIndex], 1, signature);
        std::memcpy(&f[kOffSignature], signature, 16);
        Send(f);
        ++m_keepalivesSent;
        // Kept whole so CheckKeyAnswer can compare the copied replay counter, IV and index against
        // it.
        m_lastKeepalive = f;
        Log("keepalive " + std::to_string(m_keepalivesSent));
    }

    void OnKeyAnswer(const Bytes& f) {
        const bool isA = f.size() == kKeyAnswerALen;
        const char* name = isA ? "key-answer-a" : f.size() == kKeyAnswerBLen ? "key-answer-b" : nullptr;
        if (name == nullptr) {
            Log("key-answer bad-length=" + std::to_string(f.size()));
            return;
        }
        Log(std::string(name) + " " + CheckKeyAnswer(f, isA));
        // Garbage follows only answer B, so each answered keep-alive triggers one burst of
        // --garbage frames.
        if (!isA && m_o.garbage > 0) {
            for (long i = 0; i < m_o.garbage; ++i) Send(Garbage());
            Log("garbage sent=" + std::to_string(m_o.garbage));
        }
    }

    // A frame of random bytes and random length (14 to 1514, so also shorter than the
    // Ethernet minimum) that an on-line peer must pass over: addressed to it as EAPOL,
    // but neither a key frame nor an EAP Request or Failure.
    Bytes Garbage() {
        // The minimum of 14 keeps the two address copies and the EtherType inside the buffer.
        std::uniform_int_distribution<std::size_t> length(14, 1514);
        Bytes f(length(m_random));
        for (auto& b : f) b = static_cast<std::uint8_t>(m_random());
        std::memcpy(&f[0], m_peer.data(), 6);
        std::memcpy(&f[6], m_own.data(), 6);
        f[12] = 0x88;
        f[13] = 0x8E;
        // Type 3 would make a random frame a key frame, and codes 1 and 4 a Request or Failure,
        // which the peer would have to act on; both are rewritten.
        if (f.size() > kOffType && f[kOffType] == 3) f[kOffType] = 0;
        if (f.size() > kOffCode && (f[kOffCode] == 1 || f[kOffCode] == 4)) f[kOffCode] = 2;
        return f;
    }

    // Frames that a peer in the middle of a login must pass over, with the current
    // identifier: an EAPOL-Key frame, an echo of an EAP Response, MD5 challenges whose
    // value size is 15 or whose value the EAP length cuts short (one in a 26-byte
    // frame, below the Ethernet minimum) and, ahead of a request, an early Success.
    void SendStray(bool beforeRequest) {
        // Each set is sent --stray-frames times in a row, so 2 sends 12 frames before a request
        // and 10 before the Success.
        if (m_o.stray <= 0) return;
        std::vector<Bytes> frames;
        Bytes key = Header(3, 44);
        key[kOffCode] = 1;
        Put16(key, 19, 16);
        for (std::size_t i = kOffReplay; i <= kOffIndex; ++i) key[i] = static_cast<std::uint8_t>(m_random());
        frames.push_back(key);
        // The echoed identity is cut to the frame size, so a long user name is truncated rather
        // than overflowing.
        Bytes response = Eap(2, m_id, 5 + m_o.user.size());
        response[kOffEapType] = 1;
        std::memcpy(&response[23], m_o.user.data(), std::min<std::size_t>(m_o.user.size(), response.size() - 23));
        frames.push_back(response);
        // EAP length 21 fits a value size of 15 exactly, so only the size byte makes the challenge
        // unusable.
        Bytes size15 = Eap(1, m_id, 21);
        size15[kOffEapType] = 4;
        size15[23] = 15;
        frames.push_back(size15);
        // Value size 16 but EAP length 10 leaves only 4 value bytes inside the packet.
        Bytes cutShort = Eap(1, m_id, 10);
        cutShort[kOffEapType] = 4;
        cutShort[23] = 16;
        frames.push_back(cutShort);
        Bytes tiny = Eap(1, m_id, 8);
        tiny[kOffEapType] = 4;
        tiny[23] = 16;
        // Cut to 26 bytes, shorter than the 60-byte minimum Header gives other frames.
        tiny.resize(26);
        frames.push_back(tiny);
        if (beforeRequest) frames.push_back(Eap(3, m_id, 4));
        for (long n = 0; n < m_o.stray; ++n)
            for (const Bytes& f : frames) Send(f);
        Log("stray sent=" + std::to_string(m_o.stray * static_cast<long>(frames.size())));
    }

    std::string CheckKeyAnswer(const Bytes& f, bool isA) const {
        const std::size_t keyLen = isA ? 16 : 4;
        // Body length must be 44 plus the key data (60 for A, 48 for B) and the key length field
        // 16 or 4; only the low byte of the body length is compared to the sum, the high byte must
        // be zero.
        if (f[kOffBodyLen] != 0 || f[kOffBodyLen + 1] != 44 + keyLen || f[14] != 1 || f[kOffCode] != 1 ||
            Get16(f, 19) != keyLen)
            return "bad-header";
        if (!m_lastKeepalive) return "no-keepalive";
        if (std::memcmp(&f[kOffReplay], &(*m_lastKeepalive)[kOffReplay], kCopiedLen) != 0) return "bad-copy";

        // The signature is recomputed over the whole answer with its signature field zeroed, keyed
        // by the answer's own index byte.
        Bytes unsigned_ = f;
        std::memset(&unsigned_[kOffSignature], 0, 16);
        std::uint8_t signature[16];
        vemba::HmacMd5(&unsigned_[14], unsigned_.size() - 14, &f[kOffIndex], 1, signature);
        if (std::memcmp(signature, &f[kOffSignature], 16) != 0) return "bad-signature";

        // 20-byte RC4 key: the 16 IV bytes followed again by the IV's last four (bytes 41..44).
        std::uint8_t rc4Key[20];
        std::memcpy(rc4Key, &f[kOffIv], 16);
        std::memcpy(rc4Key + 16, &f[kOffIv + 12], 4);
        vemba::Rc4State rc4;
        vemba::Rc4Setup(rc4, rc4Key, sizeof rc4Key);
        Bytes key(f.begin() + kOffKey, f.end());
        vemba::Rc4Crypt(rc4, key.data(), key.size());
        // The decrypted key data is compared with the fixed vendor data, 16 bytes for A and 4 for
        // B.
        const bool keyOk = isA ? std::memcmp(key.data(), vemba::kKeyDataA.data(), 16) == 0
                               : std::memcmp(key.data(), vemba::kKeyDataB.data(), 4) == 0;
        return keyOk ? "ok" : "bad-key";
    }

    Options m_o;
    pcap_t* m_handle;
    Mac m_own;
    Mac m_peer{};
    std::mt19937 m_random;
    State m_state = State::kIdle;
    std::uint8_t m_id = 0;
    std::array<std::uint8_t, 16> m_challenge{};
    std::vector<std::uint8_t> m_identity;
    long m_keepalivesSent = 0;
    bool m_failureSent = false;
    // Starts silent so that no keep-alive is scheduled before a login succeeds.
    bool m_silent = true;
    Clock::time_point m_nextKeepalive{};
    std::optional<Bytes> m_lastKeepalive;
};

// Any datagram socket can carry the SIOCGIFHWADDR ioctl; a name longer than the field is cut by
// snprintf and the lookup then fails.
bool OwnMac(const std::string& iface, Mac& mac) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", iface.c_str());
    const bool ok = ::ioctl(fd, SIOCGIFHWADDR, &request) == 0;
    ::close(fd);
    if (ok) std::memcpy(mac.data(), request.ifr_hwaddr.sa_data, 6);
    return ok;
}

// Immediate mode delivers each frame as it arrives, the filter passes EAPOL only, and the inbound
// direction keeps this program's own sends from being read back as peer frames.
pcap_t* OpenDevice(const std::string& iface) {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_create(iface.c_str(), errbuf);
    if (handle == nullptr) {
        std::fprintf(stderr, "authenticator: %s\n", errbuf);
        return nullptr;
    }
    pcap_set_snaplen(handle, 65536);
    pcap_set_promisc(handle, 1);
    pcap_set_immediate_mode(handle, 1);
    bpf_program program{};
    // Non-blocking mode lets main drain every queued frame after a poll and stop when pcap_next_ex
    // returns 0.
    if (pcap_activate(handle) < 0 || pcap_setnonblock(handle, 1, errbuf) == -1 ||
        pcap_compile(handle, &program, "ether proto 0x888e", 1, PCAP_NETMASK_UNKNOWN) == -1 ||
        pcap_setfilter(handle, &program) == -1 || pcap_setdirection(handle, PCAP_D_IN) == -1) {
        std::fprintf(stderr, "authenticator: %s\n", pcap_geterr(handle));
        pcap_freecode(&program);
        pcap_close(handle);
        return nullptr;
    }
    pcap_freecode(&program);
    return handle;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return 2;
    }
    if (!options.logPath.empty()) {
        g_log = std::fopen(options.logPath.c_str(), "a");
        if (g_log == nullptr) {
            std::perror(options.logPath.c_str());
            return 1;
        }
    }
    // No SA_RESTART flag, so a signal interrupts poll and the loop sees g_stop at once.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    Mac own{};
    if (!OwnMac(options.iface, own)) {
        std::fprintf(stderr, "authenticator: no MAC address for %s\n", options.iface.c_str());
        return 1;
    }
    pcap_t* handle = OpenDevice(options.iface);
    if (handle == nullptr) return 1;
    // Polled for readability before each pcap read loop.
    const int fd = pcap_get_selectable_fd(handle);

    Authenticator authenticator(options, handle, own);
    Log("ready mac=" + HexMac(own));
    while (g_stop == 0) {
        // Short polls keep the reaction to SIGTERM quick without a self-pipe.
        auto wait = std::chrono::milliseconds(100);
        if (const auto due = authenticator.NextDue()) {
            // Rounded up so the wake-up is not a millisecond early, which would only spin until
            // the due time.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
            wait = std::clamp(left, std::chrono::milliseconds(0), wait);
        }
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(wait.count()));
        // Reads until the queue is empty (0) or an error (negative), which also ends the outer
        // loop.
        for (;;) {
            pcap_pkthdr* header = nullptr;
            const u_char* data = nullptr;
            const int got = pcap_next_ex(handle, &header, &data);
            if (got != 1) {
                if (got < 0) {
                    Log(std::string("read-error ") + pcap_geterr(handle));
                    g_stop = 1;
                }
                break;
            }
            // Only the captured bytes are passed; with a 65536 snap length that is the whole
            // frame.
            authenticator.OnFrame(Bytes(data, data + header->caplen));
        }
        // Runs after every wake-up, whether it came from a frame, the timeout or a signal.
        authenticator.OnTimer();
    }
    Log("exit");
    pcap_close(handle);
    if (g_log != nullptr) std::fclose(g_log);
    return 0;
}
