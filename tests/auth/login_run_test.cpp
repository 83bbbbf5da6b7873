// Login run tests: every path of the login, on-line and reconnection logic in
// simulated time, and a stop from another thread on a blocking link.
#include "auth/login_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

#include "auth/frame_builder.h"
#include "auth/login_clock.h"
#include "tests/auth/login_sim.h"

namespace vemba {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

// Adapter address for every simulated run. The authenticator takes it as its peer, the capture
// filter is built from it (see the filter check in the first test), and every builder call in the
// expectations uses it.
constexpr MacAddress kMac = {0x02, 0x1c, 0x42, 0xab, 0xcd, 0xef};
// Every run that ends records these two events last. The tests compare event tails against them,
// and the "log:" prefix names the host channel the event went to.
const std::string kStopped = "log:▲ 已经停止";
const std::string kSeparator = "log:---------------------------------";
// Logged, and in some cases ballooned, when nothing answers the start frame within the 60 s wait.
// Tests prepend "log:" or "balloon:" to match the recorded event.
const std::string kNoAnswer = "请求登录超时, 请检查网线和重选网卡";
// The same open-failure message in two forms: the log line, and the report text sent on the
// "report2:" channel with line breaks in place of the comma.
const std::string kOpenFailedLog = "打开选中网卡失败，请检查网卡是否被禁用，建议点击“关闭返回”后再主界面点击“刷新网卡”";
const std::string kOpenFailedReport =
    "打开选中网卡失败\n请检查网卡是否被禁用，建议点击“关闭返回”后再主界面点击“刷新网卡”\n";

// Byte copy of the text, so user name and password compare equal to what the builders receive in
// the expected frames.
Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A copy of `frame` with the bytes at some offsets replaced.
Bytes With(Bytes frame, std::initializer_list<std::pair<std::size_t, std::uint8_t>> changes) {
    // `at` throws on an offset past the end, so a case with a bad offset fails loudly instead of
    // writing outside the frame.
    for (const auto& [offset, value] : changes) frame.at(offset) = value;
    return frame;
}

// Everything one simulated run needs; tables make a fresh one per case.
struct World {
    sim::Timeline t;
    sim::Clock clock{t};
    sim::Link link{t};
    sim::Host host{t};
    sim::Authenticator auth;
    RunParams s;
    LoginRun run{s, link, clock, host};

    // Defaults shared by every case: login mode 1 of two modes, on-line timeout index 1, and no
    // retries or reconnections unless a test sets them.
    World() {
        s.userName = Text("student01");
        s.password = Text("secret");
        s.device = "eth1";
        s.mac = kMac;
        s.timeout = 1;  // 75 s on line
        s.loginMode = 1;
        s.loginModeCount = 2;
        auth.peer = kMac;
        // Ties the authenticator to the timeline and the link, so it answers the run's sent frames
        // at simulated times.
        auth.Attach(t, link);
    }
};

// One `World` per test. Table tests call `Reset` per case, so each case starts from a fresh
// timeline with nothing queued.
class LoginRunTest : public ::testing::Test {
protected:
    std::unique_ptr<World> w = std::make_unique<World>();

    void Reset() {
        // Checks the world about to be discarded; TearDown only ever sees the last one.
        EXPECT_FALSE(w->host.runaway) << "the run did not end by itself";
        w = std::make_unique<World>();
    }
    void TearDown() override { EXPECT_FALSE(w->host.runaway) << "the run did not end by itself"; }

    // The user asks for a stop at `when`; with `wake`, as the windows do, the wait in progress ends.
    void StopAt(milliseconds when, bool wake = true) {
        // The stop is scheduled on the simulated timeline. Without `wake`, the run has to notice
        // `host.stop` on its own, which the stop tests use to measure how long each wait takes to
        // react.
        w->t.At(when, [this, wake] {
            w->host.stop = true;
            if (wake) w->run.Wake();
        });
    }

    // Recorded events starting with `prefix`, prefix removed.
    Strings Lines(const std::string& prefix) const {
        Strings out;
        // `rfind(prefix, 0) == 0` is a starts-with test.
        for (const auto& e : w->host.events)
            if (e.what.rfind(prefix, 0) == 0) out.push_back(e.what.substr(prefix.size()));
        return out;
    }
    int Count(const std::string& what) const {
        return static_cast<int>(std::count_if(w->host.events.begin(), w->host.events.end(),
                                              [&](const sim::Event& e) { return e.what == what; }));
    }
    // Time of the n-th event equal to `what`; -1 ms when there is none.
    milliseconds At(const std::string& what, int n = 0) const {
        // `n--` counts matches down, so n = 1 skips the first match and returns the time of the
        // second.
        for (const auto& e : w->host.events)
            if (e.what == what && n-- == 0) return e.at;
        return -1ms;
    }
    // The events after the first one equal to `what` (at most `limit`).
    Strings After(const std::string& what, std::size_t limit = 1000) const {
        // Stays empty when no event equals `what`, so a missing event shows up as a failed
        // comparison against the expected tail.
        Strings out;
        bool seen = false;
        for (const auto& e : w->host.events) {
            if (seen && out.size() < limit) out.push_back(e.what);
            // `seen` is set after the push, so the matching event itself is left out, while later
            // equal events are kept.
            seen = seen || e.what == what;
        }
        return out;
    }
    Strings SentKinds(std::size_t from = 0) const {
        // Tests pass `from` = 3 to skip the start, identity and MD5 frames of the first login.
        Strings out;
        for (std::size_t i = from; i < w->link.sent.size(); ++i) out.push_back(sim::SentKind(w->link.sent[i].frame));
        return out;
    }
    std::vector<sim::Sent> Sent(const std::string& kind) const {
        std::vector<sim::Sent> out;
        for (const auto& f : w->link.sent)
            if (sim::SentKind(f.frame) == kind) out.push_back(f);
        return out;
    }
    Strings LoginModeLines() const {
        Strings out;
        for (const auto& l : Lines("log:"))
            if (l.rfind("请求登录: 方式", 0) == 0 || l.rfind("认证失败", 0) == 0) out.push_back(l);
        return out;
    }
    milliseconds SuccessAt() const { return At("log:★ 密码验证通过: 登陆成功"); }
    std::vector<Bytes> SentFrames() const {
        std::vector<Bytes> out;
        for (const auto& f : w->link.sent) out.push_back(f.frame);
        return out;
    }
    // `frame` arrives `delay` after the run first sends a frame of `kind`; the
    // authenticator's own frames of that moment are scheduled first.
    void AfterFirst(const std::string& kind, milliseconds delay, const Bytes& frame) {
        // The previous `onSend` (the authenticator's) runs first, so its answers for the same
        // moment are queued before the injected frame. The mutable `done` makes only the first
        // frame of `kind` trigger a delivery, at `delay` after the current simulated time.
        w->link.onSend = [this, inner = w->link.onSend, kind, delay, frame, done = false](const Bytes& f) mutable {
            inner(f);
            if (done || sim::SentKind(f) != kind) return;
            done = true;
            w->link.DeliverAt(w->t.now + delay, frame);
        };
    }
};

// Turns a builder's result into `Bytes`, so it can be compared with recorded frames in EXPECT_EQ.
Bytes Of(const Bytes& b) { return b; }

// ---------------------------------------------------------------------------
// A whole run

TEST_F(LoginRunTest, LogsOnStaysOnLineAndLogsOffWhenStopped) {
    // One keep-alive at about 30 s comes before the stop at 45 s. `keepOpenUntil` holds the
    // running window open, so the separator is only expected once it closes.
    w->auth.keepAliveEvery = 30s;
    StopAt(45s);
    w->host.keepOpenUntil = 100s;

    EXPECT_EQ(w->run.Run(), RunEnd::kStopped);

    const Strings expected = {
        "log:开始连接, MAC: 02-1C-42-AB-CD-EF",
        "hide-main",
        "log:▲ 开始...",
        "report0:打开选中网卡: 完成",
        "log:初始化网卡: 完成",
        "log:请求登录: 方式1",
        "log:等待服务器验证密码: 等待回应",
        "log:★ 密码验证通过: 登陆成功",
        "balloon:登录成功, 网络10秒后可用",
        "renew",
        "hide-running",
        "log:网络正常",
        "log:退出登录",
        "release",
        kStopped,
        kSeparator,
    };
    Strings got;
    for (const auto& e : w->host.events) got.push_back(e.what);
    EXPECT_EQ(got, expected);
    // One keep-alive is answered with the pair keyA then keyB, and the stop adds the logoff.
    EXPECT_EQ(SentKinds(), (Strings{"start", "identity", "md5", "keyA", "keyB", "logoff"}));
    EXPECT_EQ(w->link.opened, Strings{"eth1"});
    EXPECT_EQ(w->link.filters, Strings{"(ether proto 0x888e) and (ether dst host 02:1c:42:ab:cd:ef)"});
    // The address renewal follows the login success by exactly 100 ms.
    EXPECT_EQ(At("renew") - SuccessAt(), 100ms);
    EXPECT_EQ(At("log:退出登录"), 45s);
    EXPECT_GE(At(kSeparator), 100s);  // only once the user has left the running window
    EXPECT_LT(At(kSeparator), 100s + 250ms);
}

// Idle cost on line: each read ends with a frame or the stop, none with a timer.
TEST_F(LoginRunTest, OnLineTheWorkerWakesOnlyForFramesAndTheStop) {
    // The timeout index is large enough that no on-line wait expires before the stop at 630 s, so
    // every read ends with a frame. Ten keep-alives, one every 60 s, fall before the stop.
    w->s.timeout = 20;
    w->auth.keepAliveEvery = 60s;
    StopAt(630s);

    EXPECT_EQ(w->run.Run(), RunEnd::kStopped);

    EXPECT_EQ(Count("log:网络正常"), 10);
    EXPECT_EQ(w->link.reads, 3 + 10 + 1);  // identity request, challenge, success; keep-alives; the stop
}

TEST_F(LoginRunTest, SendsTheBuildersFramesForTheLogin) {
    StopAt(5s);
    w->run.Run();

    // Frames the authenticator delivered: identity request, MD5 challenge and success. The
    // expected frames are built from the first two.
    const auto& in = w->link.received;
    const auto& out = w->link.sent;
    ASSERT_EQ(in.size(), 3u);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0].frame, Of(BuildStartFrame(kMac)));
    EXPECT_EQ(out[1].frame, Of(BuildIdentityFrame(kMac, in[0], Text("student01"))));
    EXPECT_EQ(out[2].frame, Of(BuildMd5AnswerFrame(kMac, in[1], Text("student01"), Text("secret"), 1)));
    EXPECT_EQ(out.back().frame, Of(BuildLogoffFrame(kMac)));
}

// ---------------------------------------------------------------------------
// Attempts, retries and their waits

struct RetryCase {
    // `waitIndex` selects the wait between attempts at 5 s per step, for example index 2 gives 10
    // s and index 6 gives 30 s.
    int retries;
    int waitIndex;
    Strings retryLogs;  // after "第"
    Strings balloons;
};

TEST_F(LoginRunTest, SilentAuthenticatorUsesEveryRetryWithItsWait) {
    const std::string b = kNoAnswer;
    const RetryCase cases[] = {
        {0, 0, {}, {b}},
        {2, 2, {"1次重试: 等待10秒后继续", "2次重试: 等待10秒后继续"},
         {b, "10秒后进行第1次重试", b, "10秒后进行第2次重试", b}},
        {1, 6, {"1次重试: 等待30秒后继续"}, {b, "30秒后进行第1次重试", b}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retries);
        Reset();
        // The start is never answered, so each attempt ends after its 60 s wait.
        w->auth.startsAnswered = 0;
        w->s.retries = c.retries;
        w->s.retryWait = c.waitIndex;

        EXPECT_EQ(w->run.Run(), RunEnd::kFailed);

        EXPECT_EQ(Lines("log:第"), c.retryLogs);
        EXPECT_EQ(Lines("balloon:"), c.balloons);
        EXPECT_EQ(Count("log:" + kNoAnswer), c.retries + 1);
        EXPECT_EQ(w->link.opened.size(), static_cast<std::size_t>(c.retries + 1));
        // Nothing was logged on, so no Logoff is sent.
        EXPECT_EQ(SentKinds(), Strings(c.retries + 1, "start"));  // no Logoff
        for (std::size_t i = 1; i < w->link.sent.size(); ++i)
            EXPECT_EQ(w->link.sent[i].at - w->link.sent[i - 1].at, 60s + std::chrono::seconds(5 * c.waitIndex));
        // The address is released once per run, however many attempts it made.
        EXPECT_EQ(Count("release"), 1);
        EXPECT_EQ(w->host.events.back().what, kSeparator);
    }
}

// Chooses which of the three login waits goes unanswered. An empty `result` means the MD5 answer
// gets no result frame.
struct WaitCase {
    int startsAnswered;
    bool answerIdentity;
    std::string result;
    std::string log;
    bool balloon;
};

TEST_F(LoginRunTest, EachOfTheThreeWaitsTimesOutAfterSixtySeconds) {
    const WaitCase cases[] = {
        {0, true, "ok", kNoAnswer, true},
        {1, false, "ok", "发起用户认证: 超时", false},
        {1, true, "", "等待服务器验证密码: 超时", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        Reset();
        w->auth.startsAnswered = c.startsAnswered;
        w->auth.answerIdentity = c.answerIdentity;
        w->auth.results = {c.result};

        EXPECT_EQ(w->run.Run(), RunEnd::kFailed);

        EXPECT_EQ(Count("log:" + c.log), 1);
        EXPECT_EQ(Count("balloon:" + c.log), c.balloon ? 1 : 0);
        // The 60 s is counted from the last frame sent, which is the one that began the timed-out
        // wait.
        EXPECT_EQ(At("log:" + c.log) - w->link.sent.back().at, 60s);
        Strings tail = {"release", kStopped, kSeparator};
        // Only the first wait's time-out is ballooned, and the balloon comes right after the log
        // line.
        if (c.balloon) tail.insert(tail.begin(), "balloon:" + c.log);
        EXPECT_EQ(After("log:" + c.log), tail);
    }
}

TEST_F(LoginRunTest, DeadLinkReadErrorsTimeOutWithoutSpinning) {
    // Every read fails at once, yet the attempt still ends at the 60 s mark. The bound of 61 reads
    // over that wait shows the failing read is not repeated in a tight loop.
    w->link.readErrors = true;
    EXPECT_EQ(w->run.Run(), RunEnd::kFailed);
    EXPECT_EQ(At("log:" + kNoAnswer), 60s);
    EXPECT_LE(w->link.reads, 61);
}

struct SendFailCase {
    std::string refused;  // kind of frame the link refuses, or "filter"
    std::string log;
};

TEST_F(LoginRunTest, RefusedFilterOrFrameRetries) {
    const SendFailCase cases[] = {
        {"filter", "初始化网卡：失败"},
        {"start", "请求登录: 失败"},
        {"identity", "发起用户认证: 错误"},
        {"md5", "发起密码验证: 超时"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        Reset();
        w->s.retries = 1;
        // A filter refusal is set separately because the filter is not a frame. In the filter
        // case, the send predicate matches no kind.
        w->link.filterFails = c.refused == "filter";
        // Captures `c` by reference; it lives for this loop iteration, and that iteration's run.
        w->link.sendFails = [&](const Bytes& f) { return sim::SentKind(f) == c.refused; };

        EXPECT_EQ(w->run.Run(), RunEnd::kFailed);

        // One retry gives two attempts, each logging its failure once. The retry wait keeps index
        // 0, hence the 0-second retry log.
        EXPECT_EQ(Count("log:" + c.log), 2);
        EXPECT_EQ(w->link.opened.size(), 2u);
        // No attempt reaches the wait for the password result, because the refused frame ends the
        // attempt before it.
        EXPECT_EQ(Count("log:等待服务器验证密码: 等待回应"), 0);
        EXPECT_EQ(Lines("log:第"), Strings{"1次重试: 等待0秒后继续"});
        EXPECT_EQ(After("log:" + c.log).back(), kSeparator);
    }
}

// ---------------------------------------------------------------------------
// Failure codes and the login-mode switch

TEST_F(LoginRunTest, Code303TriesTheOtherModeThenReportsTheWrongPassword) {
    // Retries are plentiful, so what ends the run here is the mode switches, not the retry count.
    w->s.retries = 10;
    w->auth.results = {"303"};

    EXPECT_EQ(w->run.Run(), RunEnd::kFailed);

    // With two modes the run switches 1→0 and 0→1, then reports the wrong password on the third
    // 303. Each attempt reopens the adapter, hence three opens.
    EXPECT_EQ(LoginModeLines(), (Strings{"请求登录: 方式1", "认证失败, 下面尝试方式0", "请求登录: 方式0",
                                         "认证失败, 下面尝试方式1", "请求登录: 方式1", "认证失败, 错误原因: 密码错误"}));
    EXPECT_EQ(w->link.opened.size(), 3u);
    const auto md5 = Sent("md5");
    ASSERT_EQ(md5.size(), 3u);
    // Each attempt takes three frames, so the challenge of attempt i is `received[3 * i + 1]`.
    ASSERT_EQ(w->link.received.size(), 9u);  // identity request, challenge, failure per attempt
    const int modes[] = {1, 0, 1};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(md5[i].frame, Of(BuildMd5AnswerFrame(kMac, w->link.received[3 * i + 1], Text("student01"),
                                                       Text("secret"), modes[i])));
    EXPECT_EQ(After("log:认证失败, 错误原因: 密码错误"), (Strings{"release", kStopped, kSeparator}));
}

TEST_F(LoginRunTest, Code303WithoutRetriesWaitsOnceThenEnds) {
    // Without retries, the switch is still announced and its wait (index 1, 5 s) still taken, but
    // no further attempt or open follows.
    w->s.retries = 0;
    w->s.retryWait = 1;
    w->auth.results = {"303"};

    EXPECT_EQ(w->run.Run(), RunEnd::kFailed);

    EXPECT_EQ(After("log:认证失败, 下面尝试方式0"),
              (Strings{"log:第1次重试: 等待5秒后继续", "balloon:5秒后进行第1次重试", "release", kStopped, kSeparator}));
    EXPECT_EQ(At("release") - At("log:认证失败, 下面尝试方式0"), 5s);
    EXPECT_EQ(w->link.opened.size(), 1u);
}

// Code 302 ends the run at once: no mode switch, no retry, one open.
TEST_F(LoginRunTest, Code302EndsAtOnceDespiteRetries) {
    w->s.retries = 5;
    w->auth.results = {"302"};
    EXPECT_EQ(w->run.Run(), RunEnd::kFailed);
    EXPECT_EQ(After("log:认证失败, 错误原因: 用户名错误(不存在)"), (Strings{"release", kStopped, kSeparator}));
    EXPECT_EQ(w->link.opened.size(), 1u);
}

TEST_F(LoginRunTest, ModeSwitchesCountOverTheWholeRun) {
    w->s.retries = 10;
    w->s.reconnections = 1;
    w->host.netReachable = false;               // the line is lost after the first login
    // Results are used in order: 303 then ok for the first login (ending in mode 0). After the
    // line is lost, the reconnection gets 303 (switching to mode 1) and then a final 303.
    w->auth.results = {"303", "ok", "303", "303"};

    EXPECT_EQ(w->run.Run(), RunEnd::kFailed);

    EXPECT_EQ(LoginModeLines(), (Strings{"请求登录: 方式1", "认证失败, 下面尝试方式0", "请求登录: 方式0",
                                         // the reconnection keeps mode 0 and has one switch left
                                         "请求登录: 方式0", "认证失败, 下面尝试方式1", "请求登录: 方式1",
                                         "认证失败, 错误原因: 密码错误"}));
}

// ---------------------------------------------------------------------------
// Frames a login wait cannot take as its step

// Each login wait, named by the frame whose sending begins it.
struct LoginWait {
    // Named by `sim::SentKind`; matched against sent frames by `AfterFirst` and `Sent`.
    const char* begunBy;
    std::string timeoutLog;
    void (*silence)(World&);  // the authenticator sends nothing at this step
};

// StrayCase::waits indexes this table: 0 start, 1 identity, 2 md5.
const LoginWait kLoginWaits[] = {
    {"start", kNoAnswer, [](World& w) { w.auth.startsAnswered = 0; }},
    {"identity", "发起用户认证: 超时", [](World& w) { w.auth.answerIdentity = false; }},
    {"md5", "等待服务器验证密码: 超时", [](World& w) { w.auth.results = {""}; }},
};

struct StrayCase {
    const char* name;
    Bytes frame;
    std::vector<int> waits;  // the waits (index into kLoginWaits) at which it cannot be the step
};

TEST_F(LoginRunTest, LoginWaitsPassOverFramesThatCannotBeTheirStep) {
    // Each stray case below changes single bytes of this challenge by offset. The case's name says
    // what the change makes of the frame.
    const Bytes challenge = sim::RequestFrame(kMac, 9, 4);
    Bytes echo = BuildMd5AnswerFrame(kMac, challenge, Text("student01"), Text("secret"), 1);
    // Our own MD5 answer, cut to the minimum received length, so it passes as an incoming frame.
    echo.resize(kMinReceivedFrame);
    const StrayCase cases[] = {
        {"EAPOL-Key frame", sim::KeyFrame(kMac, 3), {0, 1, 2}},
        {"our own Response, echoed", echo, {0, 1, 2}},
        {"MD5 value size 15", With(challenge, {{23, 15}}), {0, 1, 2}},
        {"MD5 value size 16 in an EAP length of 21", With(challenge, {{21, 21}}), {0, 1, 2}},
        {"EAP packet longer than its EAPOL body", With(challenge, {{17, 21}}), {0, 1, 2}},
        {"EAPOL body longer than the frame", With(challenge, {{17, 47}}), {0, 1, 2}},
        {"challenge cut short by the captured length", Bytes(challenge.begin(), challenge.begin() + 39), {0, 1, 2}},
        {"Notification request", sim::RequestFrame(kMac, 9, 2), {0, 1, 2}},
        {"request without a type", With(sim::RequestFrame(kMac, 9, 1), {{17, 4}, {21, 4}}), {0, 1, 2}},
        {"20 bytes of 0xFF", Bytes(20, 0xFF), {0, 1, 2}},
        {"EAP Success before the MD5 answer", sim::ReceivedFrame(kMac, 0, 3), {0, 1}},
        {"MD5 challenge out of turn", challenge, {0, 2}},
        {"Identity request after the MD5 answer", sim::RequestFrame(kMac, 9, 1), {2}},
    };
    StopAt(5s);
    w->run.Run();
    // An undisturbed run with the same stop time. Every stray case must reproduce these sent
    // frames exactly.
    const std::vector<Bytes> clean = SentFrames();

    for (const auto& c : cases) {
        for (const int i : c.waits) {
            const LoginWait& wait = kLoginWaits[i];
            SCOPED_TRACE(testing::Message() << c.name << ", after " << wait.begunBy);

            // Just before the frame awaited: the login goes on as if it had not come.
            Reset();
            AfterFirst(wait.begunBy, 10ms, c.frame);
            StopAt(5s);
            w->run.Run();
            // The three login frames plus the stray one; the stray frame is neither answered nor
            // allowed to change the sent frames.
            EXPECT_EQ(w->link.received.size(), 4u);
            EXPECT_EQ(SentFrames(), clean);

            // Alone: not answered, and the wait keeps its 60 s.
            Reset();
            // With the real answer missing, the stray frame at 30 s is the only frame in the wait.
            wait.silence(*w);
            AfterFirst(wait.begunBy, 30s, c.frame);
            EXPECT_EQ(w->run.Run(), RunEnd::kFailed);
            ASSERT_FALSE(w->link.received.empty());
            EXPECT_EQ(w->link.received.back(), c.frame);
            EXPECT_EQ(SentKinds().back(), wait.begunBy);
            // The time-out is still 60 s from the frame that began the wait, so the stray frame
            // did not restart it.
            EXPECT_EQ(At("log:" + wait.timeoutLog) - Sent(wait.begunBy).front().at, 60s);
        }
    }
}

TEST_F(LoginRunTest, RepeatedIdentityRequestIsAnsweredAgainWithinTheChallengeWait) {
    // A second identity request, arriving after the first identity answer has been sent.
    const Bytes repeated = sim::RequestFrame(kMac, 77, 1);
    AfterFirst("identity", 10ms, repeated);
    StopAt(5s);
    w->run.Run();
    ASSERT_EQ(SentKinds(), (Strings{"start", "identity", "identity", "md5", "logoff"}));
    // The second answer is built from the repeated request, not copied from the first answer.
    EXPECT_EQ(Sent("identity")[1].frame, Of(BuildIdentityFrame(kMac, repeated, Text("student01"))));
    EXPECT_GE(SuccessAt(), 0ms);

    Reset();
    w->auth.answerIdentity = false;
    // The identity step is unanswered, so the repeated request at 30 s is answered, but the
    // challenge wait still ends 60 s after the first identity frame.
    AfterFirst("identity", 30s, repeated);
    EXPECT_EQ(w->run.Run(), RunEnd::kFailed);
    const auto identity = Sent("identity");
    ASSERT_EQ(identity.size(), 2u);
    EXPECT_EQ(identity[1].at - identity[0].at, 30s);
    EXPECT_EQ(At("log:发起用户认证: 超时") - identity[0].at, 60s);
}

struct EarlyFailureCase {
    const char* begunBy;  // the failure comes in the wait this frame begins
    std::string code;
    Strings modeLines;
    Strings sentFirst;    // the failure is never answered
};

TEST_F(LoginRunTest, EapFailureEndsTheAttemptAtEveryWait) {
    // A 303 switches the mode, and the next attempt in mode 0 logs on, so that run ends by the
    // stop. Codes 302 and 127 end the run at once, despite the retry.
    const EarlyFailureCase cases[] = {
        {"start", "303", {"请求登录: 方式1", "认证失败, 下面尝试方式0", "请求登录: 方式0"}, {"start", "start"}},
        {"identity", "303", {"请求登录: 方式1", "认证失败, 下面尝试方式0", "请求登录: 方式0"},
         {"start", "identity", "start"}},
        {"start", "302", {"请求登录: 方式1", "认证失败, 错误原因: 用户名错误(不存在)"}, {"start"}},
        {"identity", "127", {"请求登录: 方式1", "认证失败, 错误原因: 通用帐号余额不足支付所有的月租之和"},
         {"start", "identity"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " after " << c.begunBy);
        Reset();
        w->s.retries = 1;
        AfterFirst(c.begunBy, 10ms, sim::FailureFrame(kMac, c.code));
        StopAt(5s);

        const RunEnd end = w->run.Run();

        EXPECT_EQ(LoginModeLines(), c.modeLines);
        Strings first = SentKinds();
        // Only the first kinds are compared: after a switch, the next attempt's frames follow.
        first.resize(std::min(first.size(), c.sentFirst.size()));
        EXPECT_EQ(first, c.sentFirst);
        const bool switched = c.code == "303";
        EXPECT_EQ(end, switched ? RunEnd::kStopped : RunEnd::kFailed);
        EXPECT_EQ(SuccessAt() >= 0ms, switched);  // the next attempt, in mode 0, logs on
        if (!switched) {
            // Without a switch, nothing more is sent; in particular, no Logoff.
            EXPECT_EQ(SentKinds(), c.sentFirst);
        }
    }
}

// ---------------------------------------------------------------------------
// Adapter that cannot be opened

struct OpenFailCase {
    int retries;
    int failingOpen;    // 1-based
    bool reconnecting;  // the failing open belongs to a reconnection
    bool release;
};

// An adapter that cannot be opened ends the run whatever retries or reconnections remain, and
// reports the failure once.
TEST_F(LoginRunTest, AdapterOpenFailureReportsOnceAndEndsTheRun) {
    const OpenFailCase cases[] = {
        {0, 1, false, true},   // the last attempt allowed: the address is released
        {3, 1, false, false},  // retries left, yet no retry and no release
        {1, 2, false, true},   // the retry was the last attempt allowed
        {3, 2, true, false},   // a reconnection: no Logoff follows either
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.retries << "/" << c.failingOpen);
        Reset();
        // For a plain attempt, the start goes unanswered, so a second open is a retry. Otherwise
        // the first login succeeds, the unreachable network loses the line, and the second open
        // belongs to a reconnection.
        if (!c.reconnecting) w->auth.startsAnswered = 0;
        w->host.netReachable = false;
        w->link.openFailsFrom = c.failingOpen;
        w->s.retries = c.retries;
        // Enough reconnections that only the open failure can end these runs.
        w->s.reconnections = 3;

        EXPECT_EQ(w->run.Run(), RunEnd::kFailed);

        EXPECT_EQ(Lines("report2:"), Strings{kOpenFailedReport});
        Strings tail = {"log:" + kOpenFailedLog};
        if (c.release) tail.push_back("release");
        tail.push_back(kStopped);
        tail.push_back(kSeparator);
        EXPECT_EQ(After("report2:" + kOpenFailedReport), tail);
        EXPECT_EQ(w->link.opened.size(), static_cast<std::size_t>(c.failingOpen));
        EXPECT_EQ(Sent("logoff").size(), c.reconnecting ? 1u : 0u);  // only the one after the lost line
    }
}

// ---------------------------------------------------------------------------
// Stop at each wait

struct StopCase {
    // `logoffs` is the number of Logoff frames expected, and `checksFinished` the number of
    // network checks that report a result before the stop.
    const char* where;
    std::function<void(World&)> setup;
    milliseconds stopAt;
    milliseconds slowestReaction;  // without a wake: the wait's own poll or its end
    std::size_t logoffs;
    int checksFinished;
};

// Worked limits: start at 0 s with the wait ending at 60 s gives 60 − 30.5 = 29.5 s; a retry wait
// from 60 to 90 s stopped at 70 s gives 20 s; the keep-alive at 60.06 s minus 45.05 s is within
// 15.1 s; 112 − 95 s is about 17 s.
const StopCase kStopCases[] = {
    // A wait has no poll of its own: without a wake the stop is seen when the 60 s wait ends.
    {"login frame wait", [](World& w) { w.auth.startsAnswered = 0; }, 30'500ms, 29'500ms, 0, 0},
    {"retry wait",
     [](World& w) {
         w.auth.startsAnswered = 0;
         w.s.retries = 1;
         // Index 6 gives a 30 s retry wait.
         w.s.retryWait = 6;  // 60 s to 90 s
     },
     70s, 20s, 0, 0},
    // On line likewise, at the next keep-alive (60.06 s).
    {"on line", [](World& w) { w.auth.keepAliveEvery = 30s; }, 45'050ms, 15'100ms, 1, 0},
    {"network check", [](World& w) { w.host.netReachable = false; }, 78s, 200ms, 1, 0},
    {"reconnect wait",
     [](World& w) {
         w.host.netReachable = false;
         w.s.reconnections = 2;
         w.s.retryWait = 6;  // the line is lost at ~82 s, the wait ends at ~112 s
     },
     95s, 17'200ms, 2, 1},
};

// The parameter is a case index into kStopCases and whether the stop also wakes the run.
class LoginRunStopTest : public LoginRunTest, public testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(LoginRunStopTest, StopEndsTheRunFromEveryWait) {
    const auto& c = kStopCases[std::get<0>(GetParam())];
    const bool wake = std::get<1>(GetParam());
    SCOPED_TRACE(c.where);
    c.setup(*w);
    StopAt(c.stopAt, wake);

    EXPECT_EQ(w->run.Run(), RunEnd::kStopped);

    // Measured from the scheduled stop to the run's stop log, in simulated time.
    const milliseconds reaction = At(kStopped) - c.stopAt;
    if (wake) {
        // With a wake, every wait ends at the very moment of the stop.
        EXPECT_EQ(reaction, 0ms);
    } else {
        EXPECT_GE(reaction, 0ms);
        EXPECT_LE(reaction, c.slowestReaction);
    }
    EXPECT_EQ(Sent("logoff").size(), c.logoffs);
    // Only the reconnect case has a finished check (the one that found the line lost) before the
    // stop.
    EXPECT_EQ(Count("log:网络检查正常") + Count("log:▲ 网络异常"), c.checksFinished);
    EXPECT_EQ(Count("release"), 1);
    EXPECT_EQ(w->host.events.back().what, kSeparator);
}

// Combine runs every stop case both with and without a wake, ten runs in all.
INSTANTIATE_TEST_SUITE_P(AllWaits, LoginRunStopTest,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(kStopCases))), testing::Bool()));

// The reconnection has begun (its start log is there) when the stop comes. The run sends one more
// Logoff but opens the adapter no second time.
TEST_F(LoginRunTest, StopDuringTheReconnectWaitLogsOffOnceMore) {
    w->host.netReachable = false;
    w->s.reconnections = 2;
    w->s.retryWait = 6;
    StopAt(95s);
    w->run.Run();
    EXPECT_EQ(After("balloon:第 1 次断线重连, 等待30秒"),
              (Strings{"log:▲ 开始...", "log:退出登录", "release", kStopped, kSeparator}));
    EXPECT_EQ(w->link.opened.size(), 1u);
}

// ---------------------------------------------------------------------------
// On line: keep-alives, time-outs and network checks

TEST_F(LoginRunTest, EveryKeepAliveGetsKeyAnswerAThenB) {
    w->auth.keepAliveEvery = 30s;
    // Three keep-alives in the session, all before the stop at 100 s.
    w->auth.keepAlivesPerSession = 3;
    StopAt(100s);
    w->run.Run();

    EXPECT_EQ(SentKinds(3), (Strings{"keyA", "keyB", "keyA", "keyB", "keyA", "keyB", "logoff"}));
    const auto a = Sent("keyA"), b = Sent("keyB");
    const auto& in = w->link.received;
    ASSERT_EQ(in.size(), 6u);  // identity request, challenge, success, three keep-alives
    for (std::size_t i = 0; i < 3; ++i) {
        // Both answers of a pair are built from the same keep-alive, received after the three
        // login frames.
        EXPECT_EQ(a[i].frame, Of(BuildKeyAnswerA(kMac, in[3 + i])));
        EXPECT_EQ(b[i].frame, Of(BuildKeyAnswerB(kMac, in[3 + i])));
    }
    EXPECT_EQ(Count("log:网络正常"), 3);
    EXPECT_EQ(Lines("update:"), Strings{"a=02-1C-42-AB-CD-EF&c=ok"});
    // The update check goes out once per run, right after the second answer pair.
    EXPECT_EQ(After("log:网络正常", 2).back(), "update:a=02-1C-42-AB-CD-EF&c=ok");  // right after the second pair
}

struct OnLineFrameCase {
    const char* name;
    Bytes frame;
    bool answered;
    bool checked;  // a network check at once
};

TEST_F(LoginRunTest, OnLineActsOnKeyRequestAndFailureFramesOnly) {
    const OnLineFrameCase cases[] = {
        {"EAPOL-Key", sim::KeyFrame(kMac, 9), true, false},
        {"EAP Request/Identity", sim::RequestFrame(kMac, 7, 1), true, false},
        {"EAP Failure", sim::FailureFrame(kMac, "000"), false, true},
        {"EAP Success", sim::ReceivedFrame(kMac, 0, 3), false, false},
        {"short garbage", Bytes(20, 0xFF), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // Frame at 20 s, stop at 90 s. Without any frame, the on-line wait would end about 75.1 s
        // after the login, before the stop.
        w->link.DeliverAt(20s, c.frame);
        StopAt(90s);

        w->run.Run();

        EXPECT_EQ(SentKinds(3), c.answered ? (Strings{"keyA", "keyB", "logoff"}) : (Strings{"logoff"}));
        if (c.answered) {
            EXPECT_EQ(w->link.sent[3].frame, Of(BuildKeyAnswerA(kMac, c.frame)));
        }
        // A passed-over frame does not restart the 75 s wait that began 100 ms after the login.
        const milliseconds loginAt = SuccessAt();
        // Worked values: a failure checks at once at 20 s. An answered frame restarts the wait, to
        // 20 + 75 = 95 s, past the stop, so there is no check. A passed-over frame leaves the
        // check at login + 100 ms + 75 s.
        EXPECT_EQ(At("netcheck"), c.checked ? 20s : c.answered ? -1ms : loginAt + 100ms + 75s);
    }
}

struct ReauthCase {
    const char* name;
    int firstMode;
    Strings results;     // the authenticator's answer to each MD5 answer
    bool eapAnswers;     // the login ended in mode 0: requests on line get their EAP answer
};

// A standard authenticator re-authenticates the port on line: Identity request,
// MD5 challenge, EAP Success, each answered by the next.
TEST_F(LoginRunTest, AfterAModeZeroLoginReauthenticationIsAnsweredAsAtLogin) {
    const ReauthCase cases[] = {
        {"mode 0", 0, {"ok"}, true},
        {"mode 0 after a 303 in mode 1", 1, {"303", "ok"}, true},
        {"mode 1", 1, {"ok"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // Mode 0 is either the first mode or reached by the switch after the 303. Mode 1 treats
        // the request as a keep-alive.
        w->s.loginMode = c.firstMode;
        w->s.retries = 1;
        w->auth.results = c.results;
        const Bytes identityRequest = sim::RequestFrame(kMac, 50, 1);
        // The re-authentication begins with this identity request at 20 s, well before the 75 s
        // on-line wait ends.
        w->link.DeliverAt(20s, identityRequest);
        StopAt(60s);

        EXPECT_EQ(w->run.Run(), RunEnd::kStopped);

        Strings onLine;
        for (const auto& f : w->link.sent)
            if (f.at >= 20s) onLine.push_back(sim::SentKind(f.frame));
        const auto in = std::find(w->link.received.begin(), w->link.received.end(), identityRequest);
        ASSERT_NE(in, w->link.received.end());
        if (c.eapAnswers) {
            // In mode 0, the request and the challenge each get their EAP answer followed by a key
            // pair. The Success that follows gets nothing.
            EXPECT_EQ(onLine, (Strings{"identity", "keyA", "keyB", "md5", "keyA", "keyB", "logoff"}));
            ASSERT_EQ(w->link.received.end() - in, 3);  // the request, the challenge, the Success
            const Bytes& challenge = in[1];
            EXPECT_EQ(in[2], sim::ReceivedFrame(kMac, 0, 3));
            const auto& out = w->link.sent;
            // The last seven sent frames are exactly the on-line sequence checked above.
            const std::size_t k = out.size() - 7;
            EXPECT_EQ(out[k].frame, Of(BuildIdentityFrame(kMac, identityRequest, Text("student01"))));
            EXPECT_EQ(out[k + 1].frame, Of(BuildKeyAnswerA(kMac, identityRequest)));
            EXPECT_EQ(out[k + 3].frame, Of(BuildMd5AnswerFrame(kMac, challenge, Text("student01"), Text("secret"), 0)));
            EXPECT_EQ(out[k + 4].frame, Of(BuildKeyAnswerA(kMac, challenge)));
        } else {
            EXPECT_EQ(onLine, (Strings{"keyA", "keyB", "logoff"}));  // as for any keep-alive
        }
        // The Success that ends the re-authentication brings no second login.
        EXPECT_EQ(Count("log:★ 密码验证通过: 登陆成功"), 1);
        EXPECT_EQ(Count("balloon:登录成功, 网络10秒后可用"), 1);
        // Each key pair logs the on-line state once, so mode 0 has two logs and mode 1 one.
        EXPECT_EQ(Count("log:网络正常"), c.eapAnswers ? 2 : 1);
        EXPECT_EQ(Count("netcheck"), 0);
        EXPECT_EQ(Count("log:退出登录"), 1);
    }
}

TEST_F(LoginRunTest, RefusedReauthenticationAnswerLogsOffAndReconnects) {
    const std::pair<std::string, std::string> cases[] = {
        {"identity", "发起用户认证: 错误"},
        {"md5", "发起密码验证: 超时"},
    };
    for (const auto& [refused, message] : cases) {
        SCOPED_TRACE(refused);
        Reset();
        w->s.loginMode = 0;
        w->s.reconnections = 1;
        w->auth.startsAnswered = 1;
        int sentOfKind = 0;
        // The first frame of the kind belongs to the login, so only the second (the
        // re-authentication answer) is refused.
        w->link.sendFails = [&, kind = refused](const Bytes& f) { return sim::SentKind(f) == kind && ++sentOfKind == 2; };
        w->link.DeliverAt(20s, sim::RequestFrame(kMac, 50, 1));

        EXPECT_EQ(w->run.Run(), RunEnd::kFailed);

        // A refused answer is ballooned, then the run logs off and begins its single reconnection
        // with a 0-second wait.
        EXPECT_EQ(After("log:" + message, 3),
                  (Strings{"balloon:" + message, "log:退出登录", "log:第 1 次断线重连, 等待0秒"}));
        // Nothing follows the refused answer but the Logoff.
        const Strings expected = refused == "identity" ? Strings{"identity", "logoff"}
                                                       : Strings{"identity", "keyA", "keyB", "md5", "logoff"};
        Strings kinds = SentKinds(3);
        kinds.resize(std::min(kinds.size(), expected.size()));
        EXPECT_EQ(kinds, expected);
    }
}

TEST_F(LoginRunTest, SilenceWithTheInternetUpChecksOncePerTimeout) {
    // With the network reachable, each check succeeds and the next one is scheduled 75 s after the
    // success log.
    StopAt(200s);
    w->run.Run();
    EXPECT_EQ(At("netcheck", 0), SuccessAt() + 100ms + 75s);
    EXPECT_EQ(Count("log:网络检查正常"), 2);
    EXPECT_LE(At("log:网络检查正常", 0) - At("netcheck", 0), 1'700ms);  // found soon after the answer
    // Second check 75 s after the first success, which fits twice before 200 s.
    EXPECT_EQ(At("netcheck", 1), At("log:网络检查正常", 0) + 75s);
    EXPECT_EQ(Sent("logoff").size(), 1u);
}

TEST_F(LoginRunTest, SilenceWithTheInternetDownLogsOffAfterSevenSeconds) {
    // No reconnections are set, so the failed check ends the run.
    w->host.netReachable = false;
    EXPECT_EQ(w->run.Run(), RunEnd::kFailed);
    // The failed check is reported 7 s after it was posted.
    EXPECT_EQ(At("log:▲ 网络异常") - At("netcheck"), 7s);
    EXPECT_EQ(After("netcheck"),
              (Strings{"log:▲ 网络异常", "balloon:▲ 网络异常", "log:退出登录", "release", kStopped, kSeparator}));
    EXPECT_EQ(SentKinds().back(), "logoff");
}

TEST_F(LoginRunTest, EapFailureWithTheInternetUpShortensTheNextWaitTo30Seconds) {
    // A failure frame on line posts a check at once. When it succeeds, the next wait is 30 s, not
    // 75 s.
    w->link.DeliverAt(10s, sim::FailureFrame(kMac, "000"));
    StopAt(60s);
    w->run.Run();
    EXPECT_EQ(At("netcheck", 0), 10s);
    EXPECT_EQ(At("netcheck", 1), At("log:网络检查正常", 0) + 30s);
    EXPECT_EQ(Count("log:▲ 网络异常"), 0);
}

TEST_F(LoginRunTest, EapFailureWithTheInternetDownLogsOffAndReconnects) {
    w->host.netReachable = false;
    w->s.reconnections = 1;
    // Only the first start is answered, so the reconnection attempt times out and its session ends
    // with a Logoff.
    w->auth.startsAnswered = 1;  // the line stays dead afterwards
    w->link.DeliverAt(10s, sim::FailureFrame(kMac, "000"));

    EXPECT_EQ(w->run.Run(), RunEnd::kFailed);

    EXPECT_EQ(After("netcheck"),
              (Strings{"log:▲ 网络异常", "balloon:▲ 网络异常", "log:▲ 被服务器要求下线", "balloon:▲ 被服务器要求下线",
                       "log:退出登录", "log:第 1 次断线重连, 等待0秒", "balloon:第 1 次断线重连, 等待0秒",
                       "log:▲ 开始...", "report0:打开选中网卡: 完成", "log:初始化网卡: 完成", "log:请求登录: 方式1",
                       "log:" + kNoAnswer, "balloon:" + kNoAnswer, "log:退出登录", "release", kStopped, kSeparator}));
    // One Logoff for the lost line, and one after the reconnection's failed attempt.
    EXPECT_EQ(Sent("logoff").size(), 2u);
}

TEST_F(LoginRunTest, NinthTimeoutIndexWaits555Seconds) {
    // Index 9 gives a 555 s on-line wait, measured from 100 ms after the login.
    w->s.timeout = 9;
    StopAt(600s);
    w->run.Run();
    EXPECT_EQ(At("netcheck") - SuccessAt() - 100ms, 555s);
}

TEST(LoginRunTimeout, FollowsTheTimeoutIndex) {
    EXPECT_EQ(LoginRun::OnLineTimeout(1), std::chrono::seconds(75));
    EXPECT_EQ(LoginRun::OnLineTimeout(9), std::chrono::seconds(555));
    // Index 0 gives 1,728,000 s.
    EXPECT_EQ(LoginRun::OnLineTimeout(0), std::chrono::seconds(1'728'000));
}

struct AnswerFailCase {
    std::string refused;
    std::string message;
    Strings sentAfterLogin;
};

TEST_F(LoginRunTest, RefusedKeyAnswerLogsOffAndReconnects) {
    const AnswerFailCase cases[] = {
        {"keyA", "A应答服务器失败", {"keyA", "logoff"}},
        {"keyB", "B应答服务器失败", {"keyA", "keyB", "logoff"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        Reset();
        w->auth.keepAliveEvery = 30s;
        w->auth.startsAnswered = 1;
        // Every frame of the refused kind fails, so the reconnection's own login is not reached
        // either. `startsAnswered` = 1 ends it at its start.
        w->link.sendFails = [&](const Bytes& f) { return sim::SentKind(f) == c.refused; };
        w->s.reconnections = 1;

        EXPECT_EQ(w->run.Run(), RunEnd::kFailed);

        Strings kinds = SentKinds(3);
        // Only the frames right after the login are compared; the reconnection's frames follow.
        kinds.resize(c.sentAfterLogin.size());
        EXPECT_EQ(kinds, c.sentAfterLogin);
        EXPECT_EQ(After("log:" + c.message, 3),
                  (Strings{"balloon:" + c.message, "log:退出登录", "log:第 1 次断线重连, 等待0秒"}));
    }
}

TEST_F(LoginRunTest, RefusedLogoffIsSentOnceMore) {
    // However many refusals, the Logoff is sent at most twice, and logged once.
    const std::pair<int, std::size_t> cases[] = {{0, 1}, {1, 2}, {5, 2}};  // refusals, Logoff frames
    for (const auto& [refusals, frames] : cases) {
        SCOPED_TRACE(refusals);
        Reset();
        int refused = 0;
        // `refused` counts refusals by reference; `n` is captured by value per case.
        w->link.sendFails = [&, n = refusals](const Bytes& f) { return sim::SentKind(f) == "logoff" && refused++ < n; };
        StopAt(10s);
        EXPECT_EQ(w->run.Run(), RunEnd::kStopped);
        EXPECT_EQ(Sent("logoff").size(), frames);
        EXPECT_EQ(Count("log:退出登录"), 1);
    }
}

// ---------------------------------------------------------------------------
// Reconnection counting

TEST_F(LoginRunTest, WithoutReconnectionsTheFirstLossEndsTheRun) {
    w->host.netReachable = false;
    // No reconnections: the first lost line ends the run with no reconnection log and no second
    // open.
    w->s.reconnections = 0;
    EXPECT_EQ(w->run.Run(), RunEnd::kFailed);
    EXPECT_EQ(Lines("log:第 ").size(), 0u);
    EXPECT_EQ(w->link.opened.size(), 1u);
    EXPECT_EQ(After("log:退出登录"), (Strings{"release", kStopped, kSeparator}));
}

TEST_F(LoginRunTest, DeadLineUsesUpTheReconnections) {
    w->host.netReachable = false;
    w->s.reconnections = 2;
    // Index 3 gives 15 s between each reconnection log and its start frame.
    w->s.retryWait = 3;
    w->auth.startsAnswered = 1;

    EXPECT_EQ(w->run.Run(), RunEnd::kFailed);

    EXPECT_EQ(Lines("log:第 "), (Strings{"1 次断线重连, 等待15秒", "2 次断线重连, 等待15秒"}));
    EXPECT_EQ(Lines("balloon:第 "), (Strings{"1 次断线重连, 等待15秒", "2 次断线重连, 等待15秒"}));
    EXPECT_EQ(Count("log:退出登录"), 3);
    // Each of the three sessions ends with its own Logoff: after the lost line, and after each
    // reconnection's unanswered attempt.
    EXPECT_EQ(Sent("logoff").size(), 3u);
    EXPECT_EQ(w->link.opened.size(), 3u);
    const auto starts = Sent("start");
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[1].at - At("log:第 1 次断线重连, 等待15秒"), 15s);
    EXPECT_EQ(starts[2].at - At("log:第 2 次断线重连, 等待15秒"), 15s);
    // Once both reconnections are used, the run ends.
    EXPECT_EQ(After("log:第 2 次断线重连, 等待15秒").back(), kSeparator);
}

TEST_F(LoginRunTest, GoodAnswerPairResetsTheReconnectionsAndUpdateGoesOutOnce) {
    w->host.netReachable = false;
    w->s.reconnections = 1;
    w->auth.keepAliveEvery = 30s;
    // Each session loses the line after two pairs, and the unreachable network then ends it.
    w->auth.keepAlivesPerSession = 2;  // then the line falls silent, every session
    StopAt(600s);

    EXPECT_EQ(w->run.Run(), RunEnd::kStopped);

    const Strings reconnects = Lines("log:第 ");
    EXPECT_GE(reconnects.size(), 3u);
    // A good answer pair resets the count, so every reconnection is the first, with a 0-second
    // wait.
    for (const auto& r : reconnects) EXPECT_EQ(r, "1 次断线重连, 等待0秒");
    EXPECT_GE(Count("log:网络正常"), 2 * static_cast<int>(reconnects.size()));
    // The update check is posted once per run, not once per session.
    EXPECT_EQ(Lines("update:").size(), 1u);
}

// ---------------------------------------------------------------------------
// A stop from another thread while the worker blocks

class BlockingLink : public FrameLink {
public:
    std::atomic<int> readsStarted{0};
    bool Open(const std::string&, std::string&) override { return true; }
    bool SetFilter(const std::string&) override { return !failFilter; }
    // Ignores the time-out: without a wake this read would hold the worker for 10 s.
    ReadStatus Read(Bytes&, milliseconds) override {
        std::unique_lock lock(m_mutex);
        ++readsStarted;
        m_cv.wait_for(lock, 10s, [this] { return m_woken; });
        // Clearing the flag makes one wake end one read only.
        m_woken = false;
        return ReadStatus::kTimeout;
    }
    bool Send(std::span<const std::uint8_t>) override { return true; }
    void Close() override {}
    // The flag is set under the lock before the notify, so a wake arriving before the read starts
    // waiting is not lost: the predicate sees it at once.
    void Wake() override {
        {
            std::lock_guard lock(m_mutex);
            m_woken = true;
        }
        m_cv.notify_all();
    }
    // Refusing the filter makes the attempt fail, which sends the run into its retry wait.
    bool failFilter = false;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_woken = false;
};

// Host for the threaded test. The log is guarded because the worker appends while the test thread
// polls `Logged`, and `stop` is atomic for the same reason.
class ThreadHost : public RunHost {
public:
    std::atomic<bool> stop{false};
    void AppendLog(const std::string& text) override {
        std::lock_guard lock(m_mutex);
        m_logs.push_back(text);
    }
    bool Logged(const std::string& text) {
        std::lock_guard lock(m_mutex);
        return std::find(m_logs.begin(), m_logs.end(), text) != m_logs.end();
    }
    void ReportMessage(const std::string&, int) override {}
    void PostBalloon(const std::string&) override {}
    void PostUpdateCheck(const std::string&) override {}
    void PostNetworkCheck() override {}
    void ClearNetCheckOk() override {}
    // Reports no successful network check.
    bool NetCheckOk() override { return false; }
    bool StopRequested() override { return stop; }
    bool KeepOpen() override { return false; }
    void HideMainWindow() override {}
    void HideRunningWindow() override {}
    void ReleaseAddress() override {}
    void RenewAddress() override {}

private:
    std::mutex m_mutex;
    Strings m_logs;
};

struct ThreadStopCase {
    const char* where;
    // Index 6 gives the 30 s retry wait; without the filter refusal, the run sits in a read that
    // is never answered.
    bool failFilter;    // true: the run sits in a 30 s retry wait, else in a blocked read
    std::string ready;  // logged once the worker is in that wait
};

TEST(LoginRunThreads, WakeFromAnotherThreadEndsTheWaitAtOnce) {
    const ThreadStopCase cases[] = {
        {"blocked read", false, "请求登录: 方式1"},
        {"retry wait", true, "第1次重试: 等待30秒后继续"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        RunParams us;
        us.loginMode = 1;
        us.loginModeCount = 2;
        us.retries = 1;
        us.retryWait = 6;
        BlockingLink link;
        link.failFilter = c.failFilter;
        // Real time: reactions are measured with the steady clock, not a timeline.
        SteadyRunClock clock;
        ThreadHost host;
        LoginRun run{us, link, clock, host};

        RunEnd end = RunEnd::kFailed;
        // `end` is written by the worker and read only after `join`, which orders the two.
        std::thread worker([&] { end = run.Run(); });
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!host.Logged(c.ready) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(50ms);  // let it settle into the wait

        const auto stopped = std::chrono::steady_clock::now();
        host.stop = true;
        run.Wake();
        worker.join();

        // Well below the 10 s read and the 30 s wait, so the wake, and not a time-out, ended the
        // wait.
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, 3s);
        EXPECT_EQ(end, RunEnd::kStopped);
        EXPECT_TRUE(host.Logged("▲ 已经停止"));
    }
}

TEST(SteadyRunClock, WakeBeforeSleepEndsTheNextSleepOnly) {
    SteadyRunClock clock;
    // The wake comes before any sleep; the 10 s sleep must still end early.
    clock.Wake();
    const auto t0 = clock.Now();
    clock.Sleep(10s);
    EXPECT_LT(clock.Now() - t0, 1s);
    // The earlier wake has been used up, so this sleep lasts its full 30 ms.
    clock.Sleep(30ms);
    EXPECT_GE(clock.Now() - t0, 30ms);
}

}  // namespace
}  // namespace vemba
