// PcapLink on a real veth pair against hostapd and against our vendor authenticator.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "auth/vendor_constants.h"
#include "crypto/hmac_md5.h"
#include "crypto/md5.h"
#include "crypto/rc4.h"
#include "platform/pcap_link.h"
#include "tests/bed/bed_support.h"

namespace vemba {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Status = FrameLink::ReadStatus;

// Wall time elapsed, truncated to whole milliseconds.
std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// RUSAGE_THREAD counts only the calling thread, so helper threads in a test do not add to the
// figure; user and system time are summed.
std::chrono::microseconds ThreadCpuTime() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Our side of the bed: PcapLink on the outer end, filtered as the login run filters.
class LinkBed : public ::testing::Test {
protected:
    // The bed must be up before its MAC can be read, and the MAC must be known before the filter
    // that names it is set.
    void SetUp() override {
        if (const auto reason = bed::SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
        ASSERT_TRUE(m_bed.Up()) << "bed.sh up failed";
        m_mac = m_bed.OuterMac();
        std::string error;
        ASSERT_TRUE(m_link.Open(m_bed.OuterIf(), error)) << error;
        ASSERT_TRUE(m_link.SetFilter(OwnFilter()));
    }

    // Lets only EAPOL frames (type 0x888e) whose destination is our own MAC through, so frames
    // sent to the group address are dropped.
    std::string OwnFilter() const {
        return "(ether proto 0x888e) and (ether dst host " + MacTextFilter(m_mac) + ")";
    }

    // EAPOL header to the PAE group address from our MAC; the body follows at 18.
    Bytes Frame(std::uint8_t type, std::size_t bodyLen) const {
        // The body length is big-endian at 16 and 17. For example, a bodyLen of 22 gives f[16] = 0
        // and f[17] = 22 in a 40-byte frame.
        Bytes f(18 + bodyLen, 0);
        const std::uint8_t group[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x03};
        std::memcpy(&f[0], group, 6);
        std::memcpy(&f[6], m_mac.data(), 6);
        f[12] = 0x88;
        f[13] = 0x8E;
        f[14] = 1;
        f[15] = type;
        f[16] = static_cast<std::uint8_t>(bodyLen >> 8);
        f[17] = static_cast<std::uint8_t>(bodyLen);
        return f;
    }

    Status ReadWithin(Bytes& frame, std::chrono::milliseconds timeout) { return m_link.Read(frame, timeout); }

    bed::Bed m_bed;
    PcapLink m_link;
    MacAddress m_mac{};
};

// An EAPOL Start with an empty body should bring back hostapd's Identity Request addressed to our
// MAC. The frame is at least kMinReceivedFrame long, with zeros beyond what hostapd wrote.
TEST_F(LinkBed, HostapdIdentityRequestArrivesZeroPadded) {
    if (auto missing = bed::MissingTool("hostapd"); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(m_bed.StartHostapd(/*groupAddress=*/false)) << bed::ReadFile(m_bed.Dir() + "/hostapd.out");

    const auto start = Clock::now();
    ASSERT_TRUE(m_link.Send(Frame(1, 0)));
    Bytes frame;
    ASSERT_EQ(ReadWithin(frame, 3s), Status::kFrame);
    std::printf("identity request after %lld ms\n", static_cast<long long>(Since(start).count()));
    ASSERT_GE(frame.size(), kMinReceivedFrame);
    EXPECT_TRUE(std::equal(m_mac.begin(), m_mac.end(), frame.begin()));
    EXPECT_EQ(frame[15], 0);  // EAP packet
    EXPECT_EQ(frame[18], 1);  // Request
    EXPECT_EQ(frame[22], 1);  // Identity
    // hostapd sends 23 bytes and veth does not pad: the rest must read as zero.
    EXPECT_TRUE(std::all_of(frame.begin() + 23, frame.end(), [](std::uint8_t b) { return b == 0; }));
}

// The witness filter leaves out frames from our own MAC, so our Start cannot satisfy it. Only
// hostapd's answer to the group address can, and m_link's own-MAC filter must then let nothing
// through within 500 ms.
TEST_F(LinkBed, GroupAddressedRequestsDoNotPassTheFilter) {
    if (auto missing = bed::MissingTool("hostapd"); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(m_bed.StartHostapd(/*groupAddress=*/true)) << bed::ReadFile(m_bed.Dir() + "/hostapd.out");
    // A second handle sees what hostapd sends to the group address, proving that it answered.
    PcapLink witness;
    std::string error;
    ASSERT_TRUE(witness.Open(m_bed.OuterIf(), error)) << error;
    ASSERT_TRUE(witness.SetFilter("ether proto 0x888e and ether dst 01:80:c2:00:00:03 and not ether src " +
                                  MacTextFilter(m_mac)));

    ASSERT_TRUE(m_link.Send(Frame(1, 0)));
    Bytes frame;
    ASSERT_EQ(witness.Read(frame, 3s), Status::kFrame);
    EXPECT_EQ(frame[18], 1);
    EXPECT_EQ(ReadWithin(frame, 500ms), Status::kTimeout);
}

// Each read with nothing arriving must return kTimeout no sooner than its timeout and within 150
// ms after it; 0 ms checks that a zero timeout returns at once.
TEST_F(LinkBed, ReadReturnsAtItsTimeout) {
    for (const auto timeout : {0ms, 100ms, 400ms}) {
        Bytes frame;
        const auto start = Clock::now();
        EXPECT_EQ(ReadWithin(frame, timeout), Status::kTimeout);
        const auto took = Since(start);
        EXPECT_GE(took, timeout);
        EXPECT_LT(took, timeout + 150ms) << "timeout " << timeout.count() << " ms";
    }
}

// In each of five rounds, another thread calls Wake 100 ms into a 10 s read. The read must end
// with kTimeout less than 100 ms after the wake. The join before the next round keeps one round's
// wake from reaching the next read.
TEST_F(LinkBed, WakeFromAnotherThreadEndsABlockingRead) {
    std::chrono::milliseconds worst{0};
    for (int round = 0; round < 5; ++round) {
        Bytes frame;
        const auto start = Clock::now();
        std::thread waker([this] {
            std::this_thread::sleep_for(100ms);
            m_link.Wake();
        });
        EXPECT_EQ(ReadWithin(frame, 10s), Status::kTimeout);
        const auto late = Since(start) - 100ms;
        waker.join();
        worst = std::max(worst, late);
        EXPECT_LT(late, 100ms) << "round " << round;
    }
    std::printf("worst wake-up delay %lld ms\n", static_cast<long long>(worst.count()));
}

// Down removes the veth pair 200 ms into a 2 s read, and that read may end with either an error or
// a timeout. The later read is bounded by 450 ms of wall time and 100 ms of this thread's CPU
// time, which a busy loop would exceed.
TEST_F(LinkBed, AVanishingDeviceEndsTheReadWithoutSpinning) {
    Bytes frame;
    std::thread remover([this] {
        std::this_thread::sleep_for(200ms);
        m_bed.Down();
    });
    const auto start = Clock::now();
    const Status first = ReadWithin(frame, 2s);
    remover.join();
    EXPECT_NE(first, Status::kFrame);
    EXPECT_LT(Since(start), 2500ms);
    // Later reads end at once with an error, or wait their time-out: never a frame,
    // never longer, and never by spinning on the dead descriptor.
    const auto again = Clock::now();
    const auto cpuBefore = ThreadCpuTime();
    EXPECT_NE(ReadWithin(frame, 300ms), Status::kFrame);
    EXPECT_LT(Since(again), 450ms);
    EXPECT_LT(ThreadCpuTime() - cpuBefore, 100ms);
    std::printf("first read after removal: %s\n", first == Status::kError ? "error" : "timeout");
}

// Frame lengths rise evenly from 18 to 1514 bytes. Frame 1 is 18 + 1496 * 1 / 31 = 66 bytes, and
// frame 31 is 1514. The payload byte i + b tells the frames apart.
TEST_F(LinkBed, ABurstWaitsInTheCaptureBufferWholeUntilRead) {
    // Frames sent to our own address through a second handle pass our filter on their
    // way out (a socket never hears its own), so a burst of them queues in the capture
    // buffer while nothing reads: 32 frames, more than a login or a keep-alive ever
    // brings at once, up to a full Ethernet frame long.
    PcapLink sender;
    std::string error;
    ASSERT_TRUE(sender.Open(m_bed.OuterIf(), error)) << error;
    constexpr int kBurst = 32;
    constexpr std::size_t kLongest = 1514;
    std::vector<Bytes> sent;
    for (int i = 0; i < kBurst; ++i) {
        const std::size_t length = 18 + (kLongest - 18) * i / (kBurst - 1);
        Bytes f = Frame(0, length - 18);
        // The destination is our own MAC instead of the group address, so each frame passes
        // OwnFilter.
        std::memcpy(&f[0], m_mac.data(), 6);
        for (std::size_t b = 18; b < f.size(); ++b) f[b] = static_cast<std::uint8_t>(i + b);
        ASSERT_TRUE(sender.Send(f)) << sender.LastError();
        sent.push_back(std::move(f));
    }
    for (int i = 0; i < kBurst; ++i) {
        Bytes frame;
        ASSERT_EQ(ReadWithin(frame, 1s), Status::kFrame) << "frame " << i << " of " << kBurst << " lost";
        const Bytes& want = sent[i];
        // Only the sent prefix is compared, since a received frame may come back longer than it
        // was sent.
        ASSERT_GE(frame.size(), want.size()) << "frame " << i;
        EXPECT_TRUE(std::equal(want.begin(), want.end(), frame.begin())) << "frame " << i;
    }
}

// Our vendor authenticator, driven by hand-made frames: a quick check of the peer
// that the end-to-end tests rely on.
class AuthenticatorBed : public LinkBed {
protected:
    // The authenticator's path is the build-time VEMBA_TEST_AUTHENTICATOR. It runs inside the
    // namespace on the inner interface, and is awaited until "ready" appears in its log; auth.out
    // is shown if it never does.
    void StartAuthenticator(const std::vector<std::string>& extra) {
        m_log = m_bed.Dir() + "/auth.log";
        std::vector<std::string> argv{VEMBA_TEST_AUTHENTICATOR, "--iface", m_bed.InnerIf(), "--log", m_log};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ASSERT_GT(m_bed.StartInside(argv, m_bed.Dir() + "/auth.out"), 0);
        ASSERT_TRUE(bed::WaitForText(m_log, "ready", 5s)) << bed::ReadFile(m_bed.Dir() + "/auth.out");
    }

    // A missing or short frame is recorded as a failure and replaced by a zeroed kMinReceivedFrame
    // buffer, so callers can index it without reading past the end.
    Bytes Expect(std::uint8_t eapolType, std::uint8_t code) {
        Bytes f;
        EXPECT_EQ(ReadWithin(f, 2s), Status::kFrame);
        if (f.size() < kMinReceivedFrame) return Bytes(kMinReceivedFrame, 0);
        EXPECT_EQ(f[15], eapolType);
        EXPECT_EQ(f[18], code);
        return f;
    }

    // An EAP Response (code 2) with the request's id. Its EAP length is 5 plus the name (a 4-byte
    // header, the type byte, then the name), and only the low byte at 21 is set.
    Bytes IdentityAnswer(const Bytes& request, const std::string& name) {
        Bytes f = Frame(0, 5 + name.size());
        f[18] = 2;
        f[19] = request[19];
        f[21] = static_cast<std::uint8_t>(5 + name.size());
        f[22] = 1;
        std::memcpy(&f[23], name.data(), name.size());
        return f;
    }

    // The digest covers the challenge id, the password, in mode 1 the kMode1Suffix bytes, and then
    // the 16-byte challenge value at 24. It is written at 24, with its size, 16, at 23.
    Bytes Md5Answer(const Bytes& challenge, const std::string& password, int mode) {
        Bytes f = Frame(0, 22);
        f[18] = 2;
        f[19] = challenge[19];
        f[21] = 22;
        f[22] = 4;
        f[23] = 16;
        Md5Context ctx;
        Md5Init(ctx);
        Md5Update(ctx, &challenge[19], 1);
        Md5Update(ctx, reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
        if (mode == 1)
            Md5Update(ctx, reinterpret_cast<const std::uint8_t*>(kMode1Suffix.data()), kMode1Suffix.size());
        Md5Update(ctx, &challenge[24], 16);
        Md5Final(ctx, &f[24]);
        return f;
    }

    // The answer copies bytes 21 to 45 of the keep-alive. The plain key is RC4-encrypted in place
    // at 62 (18 header bytes plus 44 body bytes), using a 20-byte key built from keep-alive bytes
    // 29 to 44 and 41 to 44. The HMAC-MD5 over everything from byte 14 is keyed by keep-alive byte
    // 45 and stored at 46; breakSignature flips one bit inside that signature afterwards.
    Bytes KeyAnswer(const Bytes& keepalive, std::span<const std::uint8_t> plainKey, bool breakSignature) {
        Bytes f = Frame(3, 44 + plainKey.size());
        f[18] = 1;
        f[20] = static_cast<std::uint8_t>(plainKey.size());
        std::memcpy(&f[21], &keepalive[21], 25);
        std::uint8_t rc4Key[20];
        std::memcpy(rc4Key, &keepalive[29], 16);
        std::memcpy(rc4Key + 16, &keepalive[41], 4);
        Rc4State rc4;
        Rc4Setup(rc4, rc4Key, sizeof rc4Key);
        std::memcpy(&f[62], plainKey.data(), plainKey.size());
        Rc4Crypt(rc4, &f[62], plainKey.size());
        HmacMd5(&f[14], f.size() - 14, &keepalive[45], 1, &f[46]);
        if (breakSignature) f[50] ^= 1;
        return f;
    }

    // Start, Identity and MD5 answer; returns the result frame.
    Bytes Login(const std::string& name, const std::string& password, int mode) {
        EXPECT_TRUE(m_link.Send(Frame(1, 0)));
        const Bytes request = Expect(0, 1);
        EXPECT_EQ(request[22], 1);
        EXPECT_TRUE(m_link.Send(IdentityAnswer(request, name)));
        const Bytes challenge = Expect(0, 1);
        EXPECT_EQ(challenge[22], 4);
        EXPECT_TRUE(m_link.Send(Md5Answer(challenge, password, mode)));
        Bytes result;
        EXPECT_EQ(ReadWithin(result, 2s), Status::kFrame);
        if (result.size() < kMinReceivedFrame) result.assign(kMinReceivedFrame, 0);
        return result;
    }

    // The three characters at 30 to 32 of a Failure frame.
    static std::string Code(const Bytes& f) { return std::string(f.begin() + 30, f.begin() + 33); }

    std::string m_log;
};

// Only alice with s3cret in mode 1 succeeds. The same credentials in mode 0 and a wrong password
// both give 303, and an unknown user gives 302; each case must also leave its line in the
// authenticator's log.
TEST_F(AuthenticatorBed, LoginResultsFollowModeAndCodes) {
    StartAuthenticator({"--accept-mode", "1", "--user", "alice", "--password", "s3cret"});
    struct Case {
        const char* name;
        const char* password;
        int mode;
        std::uint8_t code;        // 3 Success, 4 Failure
        const char* failureCode;  // at offsets 30..32
        const char* logLine;
    };
    const Case cases[] = {
        {"alice", "s3cret", 1, 3, "", "md5 ok mode=1"},
        {"alice", "s3cret", 0, 4, "303", "md5 refused mode=0 code=303"},
        {"alice", "wrong", 1, 4, "303", "md5 bad code=303"},
        {"bob", "s3cret", 1, 4, "302", "md5 unknown-user code=302"},
    };
    for (const Case& c : cases) {
        const Bytes result = Login(c.name, c.password, c.mode);
        EXPECT_EQ(result[18], c.code) << c.logLine;
        if (c.code == 4) {
            EXPECT_EQ(Code(result), c.failureCode);
        }
        EXPECT_TRUE(bed::WaitForText(m_log, c.logLine, 1s)) << c.logLine;
    }
    EXPECT_NE(bed::ReadFile(m_log).find("identity user=alice"), std::string::npos);
}

// With a fixed fail code, every login gets a Failure carrying "127", whatever the credentials or
// mode.
TEST_F(AuthenticatorBed, FailCodeAnswersEveryLogin) {
    StartAuthenticator({"--fail-code", "127"});
    for (int mode : {0, 1}) EXPECT_EQ(Code(Login("user", "password", mode)), "127");
}

// Keep-alives come every 0.5 s. The first gets two correct answers; the second gets one answer
// with a broken signature and one built from the stale first keep-alive. The authenticator is
// expected to log both faults, send an EAP Failure, and then log our Logoff (type 2).
TEST_F(AuthenticatorBed, KeepalivesAreCheckedAndFailureFollows) {
    StartAuthenticator({"--keepalive-interval", "0.5", "--eap-failure-after", "2"});
    ASSERT_EQ(Login("user", "password", 0)[18], 3);

    const Bytes first = Expect(3, 1);
    EXPECT_TRUE(m_link.Send(KeyAnswer(first, kKeyDataA, false)));
    EXPECT_TRUE(m_link.Send(KeyAnswer(first, kKeyDataB, false)));
    const Bytes second = Expect(3, 1);
    EXPECT_TRUE(m_link.Send(KeyAnswer(second, kKeyDataA, true)));
    EXPECT_TRUE(m_link.Send(KeyAnswer(first, kKeyDataB, false)));  // copies the wrong keep-alive
    EXPECT_EQ(Expect(0, 4)[18], 4);                                // EAP Failure on line
    EXPECT_TRUE(m_link.Send(Frame(2, 0)));
    ASSERT_TRUE(bed::WaitForText(m_log, "logoff", 1s));
    EXPECT_EQ(bed::ReadFile(m_log).substr(bed::ReadFile(m_log).find("md5 ok")),
              "md5 ok mode=0\n"
              "keepalive 1\n"
              "key-answer-a ok\n"
              "key-answer-b ok\n"
              "keepalive 2\n"
              "key-answer-a bad-signature\n"
              "key-answer-b bad-copy\n"
              "eap-failure\n"
              "logoff\n");
}

}  // namespace
}  // namespace vemba
