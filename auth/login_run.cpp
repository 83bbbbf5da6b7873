// The login run: attempts with retries and login-mode fallback, the on-line loop
// with its keep-alive answers and network checks, logoff and reconnection.
#include "auth/login_run.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "auth/eapol_wire.h"
#include "auth/failure_code.h"
#include "auth/frame_builder.h"

namespace vemba {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kFrameWait = seconds(60);      // one login wait, ~60 s
constexpr milliseconds kLoginErrorPause{1000};         // login: before the next read after an error
constexpr milliseconds kReadErrorPause{200};          // on line: before the next read after an error
constexpr milliseconds kNetCheckWait = seconds(7);
constexpr milliseconds kNetCheckPoll{200};
constexpr milliseconds kFailureTimeout = seconds(30); // after an EAP Failure with the Internet up
constexpr milliseconds kRenewDelay{100};
constexpr milliseconds kDismissPoll{250};
constexpr seconds kUnlimitedTimeout{1728000};         // 20 days

__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

int Seconds(milliseconds ms) {
    return static_cast<int>(std::chrono::duration_cast<seconds>(ms).count());
}

}  // namespace

LoginRun::LoginRun(const RunParams& params, FrameLink& link, RunClock& clock, RunHost& host)
    : m_params(params), m_link(link), m_clock(clock), m_host(host) {}

std::chrono::seconds LoginRun::OnLineTimeout(int userTimeout) {
    return userTimeout == 0 ? kUnlimitedTimeout : seconds(userTimeout * 60 + 15);
}

void LoginRun::Wake() {
    m_link.Wake();
    m_clock.Wake();
}

RunEnd LoginRun::Run() {
    m_mac = m_params.mac;
    m_macText = MacTextHyphens(m_mac);
    m_userName = m_params.userName;
    m_password = m_params.password;
    m_device = m_params.device;
    m_retries = m_params.retries;
    m_reconnectLimit = m_params.reconnections;
    m_retryWait = seconds(5 * m_params.retryWait);
    m_onLineTimeout = OnLineTimeout(m_params.timeout);
    m_modeSwitches = 0;
    m_reconnecting = false;
    m_reconnections = 0;
    m_updatePending = true;
    m_answersToUpdate = 2;
    m_lastFrame.clear();

    Log("开始连接, MAC: " + m_macText);
    m_host.HideMainWindow();
    m_mode = m_params.loginMode;

    for (;;) {
        const ConnectionEnd end = Connect();
        if (end == ConnectionEnd::kAdapterFailed) {
            // No logoff and no reconnection after this; the address is released
            // only when this was the last attempt allowed of a first connection.
            return EndRun(m_attempt > m_retries && !m_reconnecting);
        }
        if (end == ConnectionEnd::kOnLine) {
            StayOnLine();
        } else if (!m_reconnecting) {
            return EndRun(true);
        }
        if (!LogOffAndMayReconnect()) return EndRun(true);
    }
}

// One connection: numbered attempts, each opening the adapter anew.
LoginRun::ConnectionEnd LoginRun::Connect() {
    m_attempt = 0;
    for (;;) {
        if (m_attempt == 0) {
            Log("▲ 开始...");
        } else {
            const int wait = Seconds(m_retryWait);
            Log(Format("第%d次重试: 等待%d秒后继续", m_attempt, wait));
            Balloon(Format("%d秒后进行第%d次重试", wait, m_attempt));
            m_clock.Sleep(m_retryWait);
        }
        if (m_attempt > m_retries || StopRequested()) return ConnectionEnd::kEnded;

        std::string error;
        const bool opened = m_link.Open(m_device, error);
        ++m_attempt;
        if (!opened) {
            m_host.ReportMessage("打开选中网卡失败\n请检查网卡是否被禁用，建议点击“关闭返回”后再主界面点击“刷新网卡”\n", 2);
            Log("打开选中网卡失败，请检查网卡是否被禁用，建议点击“关闭返回”后再主界面点击“刷新网卡”");
            return ConnectionEnd::kAdapterFailed;
        }
        m_host.ReportMessage("打开选中网卡: 完成", 0);

        switch (Attempt()) {
            case AttemptEnd::kOnLine: return ConnectionEnd::kOnLine;
            case AttemptEnd::kEnded: return ConnectionEnd::kEnded;
            case AttemptEnd::kModeSwitched: continue;  // the next attempt decides whether R allows it
            case AttemptEnd::kRetry:
                if (m_attempt > m_retries) return ConnectionEnd::kEnded;
                continue;
        }
    }
}

// Filter, Start, Identity answer, MD5 answer and the result, on the open adapter.
LoginRun::AttemptEnd LoginRun::Attempt() {
    if (!m_link.SetFilter("(ether proto 0x888e) and (ether dst host " + MacTextFilter(m_mac) + ")")) {
        Log("初始化网卡：失败");
        return AttemptEnd::kRetry;
    }
    Log("初始化网卡: 完成");

    if (StopRequested()) return AttemptEnd::kEnded;
    if (!sendStart()) {
        Log("请求登录: 失败");
        return AttemptEnd::kRetry;
    }
    Log(Format("请求登录: 方式%d", m_mode));

    if (StopRequested()) return AttemptEnd::kEnded;
    switch (WaitForFrame(LoginStep::kIdentity, m_clock.Now() + kFrameWait)) {
        case WaitEnd::kStop: return AttemptEnd::kEnded;
        case WaitEnd::kTimeout:
            LogAndBalloon("请求登录超时, 请检查网线和重选网卡");
            return AttemptEnd::kRetry;
        case WaitEnd::kFrame: break;
    }
    if (ReadEapKind(m_lastFrame) == EapKind::kFailure) return LoginRefused();
    if (!sendIdentity()) {
        Log("发起用户认证: 错误");
        return AttemptEnd::kRetry;
    }

    // An identity request repeated before the challenge (our answer went astray, or
    // the authenticator asks twice) is answered again, within the same wait.
    const milliseconds challengeDeadline = m_clock.Now() + kFrameWait;
    for (;;) {
        if (StopRequested()) return AttemptEnd::kEnded;
        switch (WaitForFrame(LoginStep::kChallenge, challengeDeadline)) {
            case WaitEnd::kStop: return AttemptEnd::kEnded;
            case WaitEnd::kTimeout:
                Log("发起用户认证: 超时");
                return AttemptEnd::kRetry;
            case WaitEnd::kFrame: break;
        }
        const EapKind kind = ReadEapKind(m_lastFrame);
        if (kind == EapKind::kFailure) return LoginRefused();
        if (kind == EapKind::kMd5Challenge) break;
        if (!sendIdentity()) {
            Log("发起用户认证: 错误");
            return AttemptEnd::kRetry;
        }
    }
    if (!sendMd5Answer()) {
        Log("发起密码验证: 超时");
        return AttemptEnd::kRetry;
    }
    Log("等待服务器验证密码: 等待回应");

    if (StopRequested()) return AttemptEnd::kEnded;
    switch (WaitForFrame(LoginStep::kResult, m_clock.Now() + kFrameWait)) {
        case WaitEnd::kStop: return AttemptEnd::kEnded;
        case WaitEnd::kTimeout:
            Log("等待服务器验证密码: 超时");
            return AttemptEnd::kRetry;
        case WaitEnd::kFrame: break;
    }
    if (ReadEapKind(m_lastFrame) == EapKind::kSuccess) return AttemptEnd::kOnLine;
    return LoginRefused();
}

// The EAP Failure in m_lastFrame ends the attempt, at whichever wait it came:
// code "303" tries the other login mode while switches remain; any other code,
// and "303" once they are used up, ends the connection with the code's message.
LoginRun::AttemptEnd LoginRun::LoginRefused() {
    if (HasFailureCode(m_lastFrame, "303") && m_modeSwitches < m_params.loginModeCount) {
        ++m_modeSwitches;
        m_mode = (m_mode + 1) % m_params.loginModeCount;
        Log(Format("认证失败, 下面尝试方式%d", m_mode));
        return AttemptEnd::kModeSwitched;
    }
    Log(FailureMessage(m_lastFrame));
    return AttemptEnd::kEnded;
}

// Reads until a frame that can be the awaited step arrives (it becomes m_lastFrame),
// the deadline passes, or stop is demanded (Wake() ends the read at once). An EAP
// Failure ends every wait; any other frame the step cannot use (a key frame, an
// echoed Response, a malformed challenge, a request or a Success out of turn) is
// passed over and the wait goes on to the same deadline. A read error counts as
// no frame; the short sleep after it keeps a dead link from spinning.
LoginRun::WaitEnd LoginRun::WaitForFrame(LoginStep step, milliseconds deadline) {
    const auto awaited = [step](EapKind kind) {
        switch (step) {
            case LoginStep::kIdentity: return kind == EapKind::kIdentityRequest;
            case LoginStep::kChallenge: return kind == EapKind::kMd5Challenge || kind == EapKind::kIdentityRequest;
            case LoginStep::kResult: return kind == EapKind::kSuccess;
        }
        return false;
    };
    Bytes frame;
    for (;;) {
        if (StopRequested()) return WaitEnd::kStop;
        const milliseconds left = deadline - m_clock.Now();
        if (left <= milliseconds::zero()) return WaitEnd::kTimeout;
        const FrameLink::ReadStatus status = m_link.Read(frame, left);
        if (status == FrameLink::ReadStatus::kFrame) {
            const EapKind kind = ReadEapKind(frame);
            if (kind == EapKind::kFailure || awaited(kind)) break;
        } else if (status == FrameLink::ReadStatus::kError) {
            m_clock.Sleep(std::min(left, kLoginErrorPause));
        }
    }
    m_lastFrame = std::move(frame);
    return StopRequested() ? WaitEnd::kStop : WaitEnd::kFrame;
}

// From EAP Success to the logoff step: answers keep-alives, checks the network
// when the authenticator falls silent or sends an EAP Failure.
void LoginRun::StayOnLine() {
    Log("★ 密码验证通过: 登陆成功");
    Balloon("登录成功, 网络10秒后可用");
    m_clock.Sleep(kRenewDelay);
    m_host.RenewAddress();
    m_host.HideRunningWindow();
    if (StopRequested()) return;

    m_currentTimeout = m_onLineTimeout;
    for (;;) {
        const WaitEnd wait = WaitOnLine();
        if (wait == WaitEnd::kStop || StopRequested()) return;

        if (wait == WaitEnd::kTimeout || LastFrameIsFailure()) {
            switch (CheckNetwork()) {
                case NetCheck::kStop: return;
                case NetCheck::kReachable:
                    if (LastFrameIsFailure()) m_currentTimeout = kFailureTimeout;
                    Log("网络检查正常");
                    if (StopRequested()) return;
                    continue;
                case NetCheck::kUnreachable:
                    LogAndBalloon("▲ 网络异常");
                    if (LastFrameIsFailure()) LogAndBalloon("▲ 被服务器要求下线");
                    m_reconnecting = true;
                    return;
            }
        }

        if (!AnswerKeepAlive()) {
            m_reconnecting = true;
            return;
        }
        if (StopRequested()) return;
    }
}

// Waits for a frame that the on-line loop acts upon: an EAPOL-Key frame, an
// EAP Request or an EAP Failure. Other frames are passed over without
// restarting the wait.
LoginRun::WaitEnd LoginRun::WaitOnLine() {
    const milliseconds deadline = m_clock.Now() + m_currentTimeout;
    Bytes frame;
    for (;;) {
        const milliseconds left = deadline - m_clock.Now();
        if (left <= milliseconds::zero()) return WaitEnd::kTimeout;
        if (StopRequested()) return WaitEnd::kStop;
        // One read for the whole wait: on line the worker sleeps until a frame comes,
        // the time-out ends or Wake() brings a stop, with no periodic wake-ups.
        const FrameLink::ReadStatus status = m_link.Read(frame, left);
        if (status == FrameLink::ReadStatus::kError) {
            m_clock.Sleep(std::min(left, kReadErrorPause));
        } else if (status == FrameLink::ReadStatus::kFrame) {
            m_lastFrame = frame;
            const std::uint8_t code = ByteAt(frame, kOffEapCode);
            if (ByteAt(frame, kOffEapolType) == kEapolTypeKey || code == kEapCodeRequest || code == kEapCodeFailure)
                return WaitEnd::kFrame;
        }
    }
}

// Key answer A then B to the last frame; after the second good pair of the
// run the update notice goes out once. After a standard (mode 0) login an
// identity request or MD5 challenge first gets its EAP answer; the key answers
// still follow, as a vendor's authenticator may count on them and a standard
// one passes EAPOL-Key frames over.
bool LoginRun::AnswerKeepAlive() {
    if (m_mode == 0 && !AnswerReauthentication()) return false;
    if (!sendKeyAnswerA()) {
        LogAndBalloon("A应答服务器失败");
        return false;
    }
    if (!sendKeyAnswerB()) {
        LogAndBalloon("B应答服务器失败");
        return false;
    }
    Log("网络正常");
    if (m_updatePending && --m_answersToUpdate == 0) {
        m_host.PostUpdateCheck("a=" + m_macText + "&c=ok");
        m_updatePending = false;
    }
    m_currentTimeout = m_onLineTimeout;
    m_reconnections = 0;
    m_reconnecting = false;
    return true;
}

// A standard authenticator re-authenticates the port from time to time (an
// identity request, then an MD5 challenge, then EAP Success) and closes it when
// either request goes unanswered, so on line both are answered as at login. The
// Success that follows is passed over by the on-line wait.
bool LoginRun::AnswerReauthentication() {
    switch (ReadEapKind(m_lastFrame)) {
        case EapKind::kIdentityRequest:
            if (sendIdentity()) return true;
            LogAndBalloon("发起用户认证: 错误");
            return false;
        case EapKind::kMd5Challenge:
            if (sendMd5Answer()) return true;
            LogAndBalloon("发起密码验证: 超时");
            return false;
        default: return true;
    }
}

// Has the host test the Internet and polls its answer for up to 7 s. A late
// answer is wiped by the next check, which clears the flag first.
LoginRun::NetCheck LoginRun::CheckNetwork() {
    m_host.ClearNetCheckOk();
    m_host.PostNetworkCheck();
    const milliseconds deadline = m_clock.Now() + kNetCheckWait;
    for (;;) {
        if (m_host.NetCheckOk()) return NetCheck::kReachable;
        if (StopRequested()) return NetCheck::kStop;
        const milliseconds left = deadline - m_clock.Now();
        if (left <= milliseconds::zero()) return NetCheck::kUnreachable;
        m_clock.Sleep(std::min(left, kNetCheckPoll));
    }
}

// Sends the Logoff frame and decides whether a new connection follows; when
// it does, announces it and waits the retry wait first.
bool LoginRun::LogOffAndMayReconnect() {
    if (!sendLogoff()) sendLogoff();
    Log("退出登录");
    if (!m_reconnecting || m_reconnections >= m_reconnectLimit || StopRequested()) return false;

    ++m_reconnections;
    LogAndBalloon(Format("第 %d 次断线重连, 等待%d秒", m_reconnections, Seconds(m_retryWait)));
    m_clock.Sleep(m_retryWait);
    return true;
}

RunEnd LoginRun::EndRun(bool releaseAddress) {
    const RunEnd how = StopRequested() ? RunEnd::kStopped : RunEnd::kFailed;
    m_link.Close();
    if (releaseAddress) m_host.ReleaseAddress();
    Log("▲ 已经停止");
    while (m_host.KeepOpen()) m_clock.Sleep(kDismissPoll);
    Log("---------------------------------");
    return how;
}

bool LoginRun::sendStart() { return m_link.Send(BuildStartFrame(m_mac)); }
bool LoginRun::sendLogoff() { return m_link.Send(BuildLogoffFrame(m_mac)); }
bool LoginRun::sendIdentity() { return m_link.Send(BuildIdentityFrame(m_mac, m_lastFrame, m_userName)); }
bool LoginRun::sendMd5Answer() {
    return m_link.Send(BuildMd5AnswerFrame(m_mac, m_lastFrame, m_userName, m_password, m_mode));
}
bool LoginRun::sendKeyAnswerA() { return m_link.Send(BuildKeyAnswerA(m_mac, m_lastFrame)); }
bool LoginRun::sendKeyAnswerB() { return m_link.Send(BuildKeyAnswerB(m_mac, m_lastFrame)); }

bool LoginRun::StopRequested() { return m_host.StopRequested(); }

bool LoginRun::LastFrameIsFailure() const { return ByteAt(m_lastFrame, kOffEapCode) == kEapCodeFailure; }

void LoginRun::Log(const std::string& text) { m_host.AppendLog(text); }

void LoginRun::Balloon(const std::string& text) { m_host.PostBalloon(text); }

void LoginRun::LogAndBalloon(const std::string& text) {
    Log(text);
    Balloon(text);
}

}  // namespace vemba
