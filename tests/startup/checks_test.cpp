// The worker's network-check (4003) and update-check (4002) notices, handled by the main
// window against HTTP servers on 127.0.0.1: the flag, the stored announcement, overlapping
// checks, unreachable servers and a window closed while an exchange waits.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/login_worker.h"
#include "net/update_check.h"
#include "settings/ini_file.h"
#include "settings/text_bytes.h"
#include "ui/running_dlg.h"
#include "tests/net/test_server.h"
#include "tests/startup/startup_support.h"

namespace startuptest {
namespace {

using vemba::test::RefusingHost;
using vemba::test::TestServer;

const char* kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

class CheckTest : public ::testing::Test {
protected:
    void SetUp() override { std::remove(ConfigPath().c_str()); }
    void TearDown() override {
        if (frame != nullptr) DestroyAndWait(frame);
    }
    StartupProbe* Start(const std::string& ini) {
        WriteConfig(ini);
        frame = new StartupProbe();
        return frame;
    }
    // Posts a notice the way the worker does: queued, handled by the event loop.
    void Post(int id, const wxString& text = wxString()) {
        auto* event = new wxCommandEvent(wxEVT_MENU, id);
        event->SetString(text);
        wxQueueEvent(frame, event);
    }
    bool WaitForExchanges(std::chrono::milliseconds limit = 8s) {
        // Let the posted notice be handled, then wait until its exchange has ended and
        // what it carried to the GUI thread has run.
        RunEventLoopFor(50ms);
        const bool ended = RunEventLoopUntil([&] { return frame->m_exchanges->Running() == 0; }, limit);
        RunEventLoopFor(100ms);
        return ended;
    }

    RecordingPresenter boxes;   // the tray box of a bare X server
    StartupProbe* frame = nullptr;
};

std::string ProbeHosts(const std::string& first, const std::string& second) {
    return "netCheckHost1=" + first + "\r\nnetCheckHost2=" + second + "\r\n";
}

TEST_F(CheckTest, NetworkCheckSetsTheFlagWhenEitherHostAnswers) {
    TestServer up(TestServer::Answer(kOk)), up2(TestServer::Answer(kOk));
    TestServer failing(TestServer::Answer("HTTP/1.1 503 Service Unavailable\r\n\r\n"));
    TestServer failing2(TestServer::Answer("HTTP/1.0 404 Not Found\r\n\r\n"));
    TestServer redirect(TestServer::Answer("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/\r\n\r\n"));
    const std::string down = RefusingHost();
    const struct {
        std::string first, second;
        bool ok;
    } cases[] = {
        {up.Host(), up2.Host(), true},          // first up: the second is never asked
        {down, up.Host(), true},                // first down, second up
        {failing.Host(), up.Host(), true},      // a 5xx counts as down
        {redirect.Host(), failing.Host(), true},
        {down, failing2.Host(), false},         // both down
        {failing.Host(), down, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + " then " + c.second);
        const int firstUp2 = up2.Connections(), failingBefore = failing.Connections();
        Start(ProbeHosts(c.first, c.second));
        frame->m_netCheckOk = !c.ok;   // whatever it held, the check decides it anew
        Post(kNetworkCheckNoticeId);
        ASSERT_TRUE(WaitForExchanges());
        EXPECT_EQ(frame->m_netCheckOk.load(), c.ok);
        if (c.first == up.Host()) {
            EXPECT_EQ(up2.Connections(), firstUp2);
        }
        if (c.first == failing.Host()) {
            EXPECT_EQ(failing.Connections(), failingBefore + 1);
        }
        DestroyAndWait(frame);
        frame = nullptr;
    }
}

// The running window's record of a run, readable by the test.
class RecordWindow : public RunningDlgEx {
public:
    explicit RecordWindow(wxWindow* parent) : RunningDlgEx(parent) {}
    wxString Record() const { return m_logText->GetValue(); }
};

TEST_F(CheckTest, AProbeThatCouldNotBeBoundIsNotedOnceARunNamingTheAdapterAsListed) {
    // A run on an adapter the list shows by its description (as Windows lists an NPF
    // device); the device does not exist, so the probe cannot be bound to it.
    Start(ProbeHosts(RefusingHost(), ""));
    frame->m_adapterSource = [](std::string&, bool*) {
        vemba::AdapterInfo adapter;
        adapter.deviceName = "vemba-none0";
        adapter.description = "测试网卡";
        return std::vector<vemba::AdapterInfo>{adapter};
    };
    ASSERT_TRUE(frame->ListAdapters());
    frame->m_settings.adapterIndex = 0;
    vemba::CopyByteForm("vemba-none0", frame->m_settings.adapterDevice);
    frame->m_runSync = std::make_shared<RunSync>();
    auto* record = new RecordWindow(frame);
    frame->m_runningDlg = record;

    for (int check = 0; check < 2; ++check) {
        Post(kNetworkCheckNoticeId);
        ASSERT_TRUE(WaitForExchanges());
    }
    const std::string text = record->Record().utf8_string();
    const std::string notice = "网络检查未绑定网卡 测试网卡: ";
    const std::size_t at = text.find(notice);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(notice, at + 1), std::string::npos) << "noted twice in one run: " << text;
    EXPECT_EQ(text.find("vemba-none0"), std::string::npos) << text;
    frame->m_runningDlg = nullptr;
    record->Destroy();
}

TEST_F(CheckTest, NetworkCheckClearsTheFlagAtOnceAndNeverWaitsOnTheGuiThread) {
    TestServer silent(TestServer::Silent());
    Start(ProbeHosts(silent.Host(), silent.Host()));
    frame->m_netCheckOk = true;
    wxCommandEvent check(wxEVT_MENU, kNetworkCheckNoticeId);
    const auto before = std::chrono::steady_clock::now();
    frame->ProcessWindowEvent(check);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);   // the probe waits elsewhere
    EXPECT_FALSE(frame->m_netCheckOk.load());
    EXPECT_EQ(frame->m_exchanges->Running(), 1u);
}

TEST_F(CheckTest, AnOlderCheckAnsweringLateDoesNotCountForTheNewerOne) {
    // The first check's host answers only after 1.5 s; by then a second check has begun
    // against hosts that are down. The worker waits for the second one: the flag stays clear.
    TestServer slow([](int fd, const std::atomic<bool>& stop) {
        for (int i = 0; i < 150 && !stop; ++i) std::this_thread::sleep_for(10ms);
        TestServer::SendAll(fd, kOk);
    });
    Start(ProbeHosts(slow.Host(), slow.Host()));
    Post(kNetworkCheckNoticeId);
    ASSERT_TRUE(RunEventLoopUntil([&] { return slow.Connections() == 1; }, 5s));

    const std::string down = RefusingHost();
    WriteConfig(ProbeHosts(down, down));
    Post(kNetworkCheckNoticeId);
    ASSERT_TRUE(WaitForExchanges());
    RunEventLoopFor(1600ms);
    EXPECT_FALSE(frame->m_netCheckOk.load());
}

TEST_F(CheckTest, ClosingTheWindowCallsOffAWaitingExchange) {
    TestServer silent(TestServer::Silent());
    Start(ProbeHosts(silent.Host(), silent.Host()) + "updateHost=" + silent.Host() + "\r\n");
    Post(kNetworkCheckNoticeId);
    Post(kUpdateCheckNoticeId, wxT("a=00-1A-2B-3C-4D-5E&c=ok"));
    ASSERT_TRUE(RunEventLoopUntil([&] { return silent.Connections() >= 1 && frame->m_exchanges->Running() == 2; }, 5s));

    const auto before = std::chrono::steady_clock::now();
    DestroyAndWait(frame);
    frame = nullptr;
    // Both exchanges wait up to 3 s and 10 s for the silent server; the window does not.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

std::string Body(const std::string& request) {
    const std::size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

TEST_F(CheckTest, UpdateCheckStoresTheAnnouncementAndTheNextStartOffersIt) {
    TestServer server(TestServer::Answer(
        "HTTP/1.1 200 OK\r\nnewVersion: 375\r\nupdateUrl: https://dl.example.org/vemba-375.deb\r\n"
        "Content-Length: 2\r\n\r\nok"));
    Start("userName=student\r\nupdateHost=" + server.Host() + "\r\n");
    const std::size_t menus = frame->m_menubar->GetMenuCount();
    Post(kUpdateCheckNoticeId, wxT("a=00-1A-2B-3C-4D-5E&c=ok"));
    ASSERT_TRUE(WaitForExchanges(15s));

    // Exactly one POST with the build, the worker's text and the system description.
    EXPECT_EQ(server.Connections(), 1);
    const std::string request = server.LastRequest();
    EXPECT_TRUE(request.starts_with("POST /tovu/8021x/check-update.php HTTP/1.0\r\n")) << request;
    const std::string body = "v=374&a=00-1A-2B-3C-4D-5E&c=ok&os=" + vemba::SystemDescription();
    EXPECT_EQ(Body(request), body);
    EXPECT_NE(request.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);

    // Stored in memory and in the file; no menu in this process.
    EXPECT_EQ(frame->m_newVersion, 375);
    EXPECT_EQ(frame->m_updateUrl, wxString(wxT("https://dl.example.org/vemba-375.deb")));
    EXPECT_EQ(frame->m_menubar->GetMenuCount(), menus);
    vemba::IniFile ini;
    ASSERT_TRUE(ini.Load(ConfigPath()));
    EXPECT_EQ(ini.ReadText("newVersion").value_or(""), "375");
    EXPECT_EQ(ini.ReadText("updateUrl").value_or(""), "https://dl.example.org/vemba-375.deb");
    EXPECT_EQ(ini.ReadText("userName").value_or(""), "student");

    DestroyAndWait(frame);
    frame = new StartupProbe();
    const std::size_t count = frame->m_menubar->GetMenuCount();
    ASSERT_EQ(count, menus + 1);
    EXPECT_EQ(frame->m_menubar->GetMenuLabelText(count - 1), wxString(L"【发现新版本】"));
    EXPECT_EQ(frame->m_updateUrl, wxString(wxT("https://dl.example.org/vemba-375.deb")));
}

TEST_F(CheckTest, UsableAnswerWithoutTheHeadersWithdrawsTheAnnouncement) {
    TestServer server(TestServer::Answer(kOk));
    Start("newVersion=380\r\nupdateUrl=http://dl.example.org/380\r\nupdateHost=" + server.Host() + "\r\n");
    Post(kUpdateCheckNoticeId, wxT("a=00-1A-2B-3C-4D-5E&c=ok"));
    ASSERT_TRUE(WaitForExchanges(15s));
    EXPECT_EQ(frame->m_newVersion, 0);
    EXPECT_EQ(frame->m_updateUrl, wxString());
    vemba::IniFile ini;
    ASSERT_TRUE(ini.Load(ConfigPath()));
    EXPECT_EQ(ini.ReadText("newVersion").value_or("missing"), "0");
    EXPECT_EQ(ini.ReadText("updateUrl").value_or("missing"), "");
}

TEST_F(CheckTest, UnreachableOrFailingUpdateServerChangesNothing) {
    TestServer failing(TestServer::Answer("HTTP/1.0 500 Internal Server Error\r\nnewVersion: 999\r\n\r\n"));
    // An answer that is not HTTP (no status line) carries no announcement to store.
    TestServer garbage(TestServer::Answer("<html>\r\nnewVersion: 999\r\n\r\n"));
    for (const std::string& host : {RefusingHost(), failing.Host(), garbage.Host(), std::string()}) {
        SCOPED_TRACE("update host \"" + host + "\"");
        Start("newVersion=380\r\nupdateUrl=http://dl.example.org/380\r\nupdateHost=" + host + "\r\n");
        const std::string before = ReadFile(ConfigPath());
        Post(kUpdateCheckNoticeId, wxT("a=00-1A-2B-3C-4D-5E&c=ok"));
        ASSERT_TRUE(WaitForExchanges(15s));
        EXPECT_EQ(frame->m_newVersion, 380);
        EXPECT_EQ(frame->m_updateUrl, wxString(wxT("http://dl.example.org/380")));
        EXPECT_EQ(ReadFile(ConfigPath()), before);
        DestroyAndWait(frame);
        frame = nullptr;
    }
    EXPECT_EQ(failing.Connections(), 1);
    EXPECT_EQ(garbage.Connections(), 1);
}

}  // namespace
}  // namespace startuptest
