// tests/tray/desktop_notices_test.cpp: notices through a notification server on a private
// session bus (the tests' own recording server), and the balloon's turn when no server
// takes them: none on the bus, or one that never answers.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tray/gui_test_support.h"
#include "ui/desktop_services.h"

using traytest::RunLoopFor;
using traytest::RunLoopUntil;

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// notification_server.py on the test's bus; its Notify calls, one JSON line each.
class RecordingServer {
public:
    explicit RecordingServer(bool silent) {
        char dir[] = "/tmp/vemba-notices-XXXXXX";
        m_dir = mkdtemp(dir);
        m_log = m_dir + "/calls.log";
        m_pid = fork();
        if (m_pid == 0) {
            const std::string script = std::string(VEMBA_TEST_SUPPORT_DIR) + "/notification_server.py";
            execl("/usr/bin/python3", "python3", script.c_str(), m_log.c_str(), silent ? "--silent" : nullptr,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        m_ready = RunLoopUntil([this] { return !ReadLines(m_log).empty(); }, 10000);
    }
    ~RecordingServer() { Stop(); std::system(("rm -rf " + m_dir).c_str()); }
    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    bool Ready() const { return m_ready; }
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls = ReadLines(m_log);
        if (!calls.empty() && calls.front() == "ready") calls.erase(calls.begin());
        return calls;
    }

private:
    std::string m_dir, m_log;
    pid_t m_pid = -1;
    bool m_ready = false;
};

bool Has(const std::string& line, const std::string& part) {
    return line.find(part) != std::string::npos;
}

const wxString kFirst = wxString::FromUTF8("登录成功, 网络10秒后可用");
const wxString kSecond = wxString::FromUTF8("▲ 网络异常");

}  // namespace

TEST(DesktopNotices, ServerShowsEachNoticeReplacingTheOneBefore) {
    RecordingServer server(false);
    ASSERT_TRUE(server.Ready());
    auto sender = ConnectDesktopNotices();
    ASSERT_NE(sender, nullptr);
    int balloons = 0;
    // Sent back to back: the second waits for the first's id, so it can replace it.
    sender->Send(kFirst, [&] { ++balloons; });
    sender->Send(kSecond, [&] { ++balloons; });
    ASSERT_TRUE(RunLoopUntil([&] { return server.Calls().size() >= 2; }, 5000));
    RunLoopFor(200);
    const auto calls = server.Calls();
    ASSERT_EQ(calls.size(), 2u);
    for (const std::string& call : calls) {
        EXPECT_TRUE(Has(call, R"("app": "Vemba 802.1x Client")")) << call;
        EXPECT_TRUE(Has(call, R"("summary": "Vemba 802.1x Client")")) << call;
        EXPECT_TRUE(Has(call, R"("expire": 3000)")) << call;
        EXPECT_TRUE(Has(call, R"("actions": [])")) << call;
        // The program's icon: 41x37, rows of 4 bytes per pixel with alpha.
        EXPECT_TRUE(Has(call, R"("image": [41, 37, 164, true, 8, 4, 6068])")) << call;
        EXPECT_TRUE(Has(call, R"("desktop_entry": "vemba8021x-client")")) << call;
    }
    EXPECT_TRUE(Has(calls[0], R"("body": ")" + std::string(kFirst.utf8_str()) + "\"")) << calls[0];
    EXPECT_TRUE(Has(calls[0], R"("replaces_id": 0,)")) << calls[0];
    EXPECT_TRUE(Has(calls[1], R"("body": ")" + std::string(kSecond.utf8_str()) + "\"")) << calls[1];
    // The server answered 41 for the first notice; the second replaces it.
    EXPECT_TRUE(Has(calls[0], R"("id": 41)")) << calls[0];
    EXPECT_TRUE(Has(calls[1], R"("replaces_id": 41,)")) << calls[1];
    EXPECT_EQ(balloons, 0);
}

TEST(DesktopNotices, WithoutServerEachNoticeGoesToTheBalloonInOrderAtOnce) {
    auto sender = ConnectDesktopNotices();
    ASSERT_NE(sender, nullptr);
    std::vector<wxString> balloons;
    const auto sent = std::chrono::steady_clock::now();
    sender->Send(kFirst, [&] { balloons.push_back(kFirst); });
    sender->Send(kSecond, [&] { balloons.push_back(kSecond); });
    ASSERT_TRUE(RunLoopUntil([&] { return balloons.size() == 2; }, 5000));
    EXPECT_EQ(balloons, (std::vector<wxString>{kFirst, kSecond}));
    // The bus says at once that no one serves the name: no wait for the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(900));
}

TEST(DesktopNotices, ServerThatNeverAnswersGivesTheBalloonAfterTheBoundAndTheNextNoticeStartsAfresh) {
    auto sender = ConnectDesktopNotices();
    ASSERT_NE(sender, nullptr);
    std::vector<wxString> balloons;
    std::chrono::steady_clock::duration waited{};
    {
        RecordingServer silent(true);
        ASSERT_TRUE(silent.Ready());
        const auto sent = std::chrono::steady_clock::now();
        sender->Send(kFirst, [&] {
            balloons.push_back(kFirst);
            waited = std::chrono::steady_clock::now() - sent;
        });
        // Held back until the server has had its chance, then shown after all.
        RunLoopFor(500);
        EXPECT_TRUE(balloons.empty());
        ASSERT_TRUE(RunLoopUntil([&] { return balloons.size() == 1; }, 5000));
        EXPECT_GE(waited, std::chrono::milliseconds(900));
        ASSERT_EQ(silent.Calls().size(), 1u);
    }
    // A working server now: the notice reaches it, replacing nothing the quiet one kept.
    RecordingServer server(false);
    ASSERT_TRUE(server.Ready());
    sender->Send(kSecond, [&] { balloons.push_back(kSecond); });
    ASSERT_TRUE(RunLoopUntil([&] { return server.Calls().size() == 1; }, 5000));
    EXPECT_TRUE(Has(server.Calls()[0], R"("replaces_id": 0,)")) << server.Calls()[0];
    RunLoopFor(200);
    EXPECT_EQ(balloons.size(), 1u);
}
