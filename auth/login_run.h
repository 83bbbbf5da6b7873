// One login run: logs on with EAP-MD5, stays on line, reconnects, logs off.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "auth/frame_link.h"
#include "auth/mac_address.h"
#include "auth/run_clock.h"
#include "auth/run_host.h"
#include "auth/run_params.h"

namespace vemba {

// How a run came to its end: the user asked for it, or the login or the line failed.
enum class RunEnd { kStopped, kFailed };

// The worker's whole run, from "开始连接" to the separator line, written against
// three seams: the frame link, the clock and the host (windows or terminal).
// Run() is called once, on the worker thread; Wake() may be called from any
// thread after the host has raised its stop flag, so that the wait in progress
// ends at once.
class LoginRun {
public:
    LoginRun(const RunParams& params, FrameLink& link, RunClock& clock, RunHost& host);
    LoginRun(const LoginRun&) = delete;
    LoginRun& operator=(const LoginRun&) = delete;

    RunEnd Run();
    void Wake();

    // The on-line time-out for a `userTimeout` index: index * 60 + 15 seconds,
    // 20 days for 0 ("无限制").
    static std::chrono::seconds OnLineTimeout(int userTimeout);

private:
    enum class ConnectionEnd { kOnLine, kEnded, kAdapterFailed };
    enum class AttemptEnd { kOnLine, kRetry, kModeSwitched, kEnded };
    enum class WaitEnd { kFrame, kTimeout, kStop };
    enum class NetCheck { kReachable, kUnreachable, kStop };
    // The three login waits: for the identity request, the MD5 challenge, the result.
    enum class LoginStep { kIdentity, kChallenge, kResult };

    ConnectionEnd Connect();
    AttemptEnd Attempt();
    AttemptEnd LoginRefused();
    WaitEnd WaitForFrame(LoginStep step, std::chrono::milliseconds deadline);
    void StayOnLine();
    WaitEnd WaitOnLine();
    bool AnswerKeepAlive();
    bool AnswerReauthentication();
    NetCheck CheckNetwork();
    bool LogOffAndMayReconnect();
    RunEnd EndRun(bool releaseAddress);

    // The worker's frame builders: each builds its frame from the adapter's MAC (and
    // the frame being answered, the last one received), hands it to the link once and
    // is true when the link took it.
    bool sendStart();
    bool sendLogoff();
    bool sendIdentity();
    bool sendMd5Answer();
    bool sendKeyAnswerA();
    bool sendKeyAnswerB();

    bool StopRequested();
    bool LastFrameIsFailure() const;
    void Log(const std::string& text);
    void Balloon(const std::string& text);
    void LogAndBalloon(const std::string& text);

    const RunParams& m_params;
    FrameLink& m_link;
    RunClock& m_clock;
    RunHost& m_host;

    // Fixed for the run.
    MacAddress m_mac{};
    std::string m_macText;
    Bytes m_userName;                     // 8-bit forms, without terminator
    Bytes m_password;
    std::string m_device;
    int m_retries = 0;                    // R: a connection makes at most R + 1 attempts
    int m_reconnectLimit = 0;             // N: reconnections allowed in a row
    std::chrono::milliseconds m_retryWait{0};
    std::chrono::milliseconds m_onLineTimeout{0};

    // Run state.
    int m_mode = 0;
    int m_attempt = 0;
    int m_modeSwitches = 0;
    bool m_reconnecting = false;
    int m_reconnections = 0;
    bool m_updatePending = true;
    int m_answersToUpdate = 2;
    std::chrono::milliseconds m_currentTimeout{0};
    Bytes m_lastFrame;                    // the most recent frame the link delivered
};

}  // namespace vemba
