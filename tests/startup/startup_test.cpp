// Start-up of the main window on a real X server: the settings file beside the program,
// the ready report, the new-version menu, the second-copy notice, the missing tray and
// the balloon notice.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/menu.h>
#include <wx/snglinst.h>
#include <wx/taskbar.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "ui/login_worker.h"
#include "tests/startup/startup_support.h"
#include "ui/balloon.h"

extern char** environ;

namespace startuptest {
namespace {

const wxString kReady(L"启动就绪, 内部版本号:374");
const wxString kTrayBox(L"不能创建托盘图标，一般关闭本程序再打开即可解决");
const wxString kNewVersionMenu(L"【发现新版本】");

// The balloon that a notice opened, once the event loop has shown it; nullptr after 5 s.
TaskBarBaloon* WaitForBalloon() {
    TaskBarBaloon* balloon = nullptr;
    RunEventLoopUntil([&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* b = dynamic_cast<TaskBarBaloon*>(w); b != nullptr && !b->IsBeingDeleted()) balloon = b;
        return balloon != nullptr;
    }, 5s);
    return balloon;
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { std::remove(ConfigPath().c_str()); }
    void TearDown() override {
        if (frame != nullptr) DestroyAndWait(frame);
    }
    StartupProbe* Start() {
        frame = new StartupProbe();
        return frame;
    }

    RecordingPresenter boxes;
    StartupProbe* frame = nullptr;
};

TEST_F(StartupTest, FirstStartCreatesSettingsBesideProgramAndReportsReady) {
    Start();
    EXPECT_EQ(frame->m_configDir, wxString::FromUTF8(vemba::ProgramDirectory()));
    EXPECT_EQ(frame->m_configPath, wxString::FromUTF8(ConfigPath()));
    EXPECT_TRUE(wxFileExists(frame->m_configPath));

    // The time stamp, then the ready report with the build number and nothing after it.
    const std::string status = frame->StatusLine().utf8_string();
    const std::string ready = kReady.utf8_string();
    ASSERT_TRUE(status.ends_with(ready)) << status;
    EXPECT_TRUE(std::regex_match(status.substr(0, status.size() - ready.size()),
                                 std::regex("[0-9]{1,2}:[0-9]{2}:[0-9]{2} ")))
        << status;
    EXPECT_EQ(frame->m_newVersion, 0);
    EXPECT_EQ(frame->m_updateUrl, wxString());
}

TEST_F(StartupTest, NewVersionMenuOnlyForAnAnnouncedBuildAbove374) {
    const wxString refused(L"新版本的下载地址不可信(只接受 https 地址或更新服务器上的 http 地址), 不提供下载");
    const struct {
        const char* ini;
        long newVersion;
        const char* url;   // kept as stored, offered or not
        bool menu;
        bool note;         // the status line says why a newer build is not offered
    } cases[] = {
        {"", 0, "", false, false},
        {"newVersion=374\r\nupdateUrl=http://dl.example.org/374\r\n", 374, "http://dl.example.org/374", false, false},
        {"newVersion=375\r\nupdateUrl=https://dl.example.org/375\r\n", 375, "https://dl.example.org/375", true, false},
        {"newVersion=new\r\nupdateUrl=http://dl.example.org/x\r\n", 0, "http://dl.example.org/x", false, false},
        {"updateUrl=https://dl.example.org/x\r\nnewVersion=99999\r\n", 99999, "https://dl.example.org/x", true, false},
        // Plain http only from the update host itself.
        {"newVersion=375\r\nupdateUrl=http://dl.example.org/375\r\n", 375, "http://dl.example.org/375", false, true},
        {"newVersion=375\r\nupdateUrl=http://dl.example.org/375\r\nupdateHost=dl.example.org:8080\r\n", 375,
         "http://dl.example.org/375", true, false},
        {"newVersion=375\r\nupdateUrl=file:///etc/passwd\r\n", 375, "file:///etc/passwd", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        WriteConfig(c.ini);
        Start();
        EXPECT_EQ(frame->m_newVersion, c.newVersion);
        EXPECT_EQ(frame->m_updateUrl, wxString::FromUTF8(c.url));
        const std::size_t menus = frame->m_menubar->GetMenuCount();
        ASSERT_GE(menus, 2u);
        if (c.menu) {
            // Appended after every menu of the layout, with the one item.
            EXPECT_EQ(frame->m_menubar->GetMenuLabelText(menus - 1), kNewVersionMenu);
            EXPECT_EQ(menus, 3u);
            wxMenu* menu = frame->m_menubar->GetMenu(menus - 1);
            ASSERT_EQ(menu->GetMenuItemCount(), 1u);
            wxMenuItem* item = menu->FindItemByPosition(0);
            EXPECT_EQ(item->GetItemLabelText(), wxString(L"◆立即下载最新版◆"));
            EXPECT_EQ(item->GetKind(), wxITEM_NORMAL);
            EXPECT_EQ(frame->GetMenuBar(), frame->m_menubar);

            wxCommandEvent choose(wxEVT_MENU, item->GetId());
            frame->ProcessWindowEvent(choose);
            EXPECT_EQ(frame->downloads, 1);
        } else {
            EXPECT_EQ(menus, 2u);
            for (std::size_t i = 0; i < menus; ++i)
                EXPECT_NE(frame->m_menubar->GetMenuLabelText(i), kNewVersionMenu);
        }
        EXPECT_TRUE(frame->StatusLine().EndsWith(c.note ? refused : kReady)) << frame->StatusLine();
        DestroyAndWait(frame);
        frame = nullptr;
    }
}

TEST(DownloadAddress, OnlyWebAddressesGoToTheBrowser) {
    const char* const update = "vemba.example.org";   // the update service's host
    const struct {
        const wchar_t* url;
        const char* updateHost;
        bool ok;
    } cases[] = {
        {L"http://vemba.example.org/vemba-375.exe", update, true},
        {L"HTTPS://dl.example.org/v?a=1&b=2", update, true},
        {L"", update, false},
        {L"http://", update, false},
        {L"file:///etc/passwd", update, false},
        {L"javascript:alert(1)", update, false},
        {L"/usr/bin/xterm", update, false},
        {L"ftp://dl.example.org/x", update, false},
        {L"http://dl.example.org/a b", update, false},
        {L"mailto:someone@example.org", update, false},
        {L"http://x/\nfile:///etc", update, false},
        {L" http://x/", update, false},
        // Plain http from any other host: whoever sits on the path chose it.
        {L"http://dl.example.org/vemba-375.exe", update, false},
        {L"https://dl.example.org/vemba-375.exe", update, true},
        {L"HTTP://Vemba.Example.ORG:8080/vemba-375.exe", update, true},
        {L"http://vemba.example.org@evil.example/x", update, false},
        {L"http://user@vemba.example.org/x", update, true},
        {L"http://evil.example/vemba.example.org", update, false},
        {L"http://evil.example?vemba.example.org", update, false},
        {L"http://evil.example#@vemba.example.org", update, false},
        {L"http://vemba.example.org.evil.example/x", update, false},
        {L"http://vemba.example.org:http/x", update, false},
        {L"http:///vemba.example.org/x", update, false},
        // The update host as the settings give it: with a port, as an address literal, or
        // empty (the check turned off, so no host is trusted over plain http).
        {L"http://127.0.0.1/vemba-375.exe", "127.0.0.1:8080", true},
        {L"http://[::1]:81/x", "[::1]:81", true},
        {L"http://[::1]/x", "127.0.0.1", false},
        {L"http://vemba.example.org/x", "", false},
        {L"https://dl.example.org/x", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDownloadAddress(c.url, c.updateHost), c.ok) << wxString(c.url) << " / " << c.updateHost;
}

// A process that lives until killed, standing in for the first copy of the program.
class OtherCopy {
public:
    OtherCopy() {
        const char* argv[] = {"sleep", "60", nullptr};
        if (posix_spawnp(&m_pid, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = -1;
    }
    ~OtherCopy() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

std::string LockFilePath() {
    return wxGetHomeDir().utf8_string() + "/Vemba8021xClientApp";
}

TEST_F(StartupTest, FirstCopyHoldsTheInstanceNameUntilItsWindowIsGone) {
    Start();
    ASSERT_NE(frame->m_instanceChecker, nullptr);
    EXPECT_FALSE(frame->m_instanceChecker->IsAnotherRunning());
    // The name is held through a lock file naming this process.
    EXPECT_EQ(std::atoi(ReadFile(LockFilePath()).c_str()), getpid());
    for (const auto& box : boxes.boxes) EXPECT_FALSE(box.text.Contains(L"在运行中")) << box.text;

    DestroyAndWait(frame);
    frame = nullptr;
    EXPECT_FALSE(wxFileExists(wxString::FromUTF8(LockFilePath())));
}

TEST_F(StartupTest, SecondCopyShowsTheNoticeKeepsNoticesPostedMeanwhileAndStartsAnyway) {
    OtherCopy other;
    ASSERT_GT(other.Pid(), 0);
    {
        // The lock file as the first copy's checker leaves it: its pid, owner-only.
        std::FILE* f = std::fopen(LockFilePath().c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "%d", static_cast<int>(other.Pid()));
        std::fputc('\0', f);
        std::fclose(f);
        chmod(LockFilePath().c_str(), 0600);
    }

    // While the notice is up (its modal loop handles pending events) the worker of an
    // automatic login may post a notice: the window listens already and keeps it.
    const wxString balloonText(L"登录成功, 网络10秒后可用");
    bool posted = false;
    boxes.onShow = [&] {
        if (posted || !boxes.boxes.back().text.Contains(L"已经有一个")) return;
        for (wxWindow* w : wxTopLevelWindows) {
            if (auto* window = dynamic_cast<Vemba8021xClientFrame*>(w); window != nullptr) {
                auto* notice = new wxCommandEvent(wxEVT_MENU, kBalloonNoticeId);
                notice->SetString(balloonText);
                wxQueueEvent(window, notice);
                posted = true;
            }
        }
        wxTheApp->ProcessPendingEvents();
    };

    Start();
    EXPECT_EQ(frame->m_instanceChecker, nullptr);
    ASSERT_TRUE(posted);
    TaskBarBaloon* balloon = WaitForBalloon();
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(balloon->MessageText()->GetLabel(), balloonText);
    balloon->Destroy();
    int notices = 0;
    for (const auto& box : boxes.boxes) {
        if (box.caption == wxString(L"Vemba 802.1x Client - 一般提示")) {
            EXPECT_EQ(box.text, wxString(L"提示: 已经有一个 Vemba 802.1x Client 在运行中"));
            ++notices;
        }
    }
    EXPECT_EQ(notices, 1);
    // Start-up went on to its end.
    EXPECT_TRUE(frame->StatusLine().EndsWith(kReady)) << frame->StatusLine();

    DestroyAndWait(frame);
    frame = nullptr;
    // The first copy's name is not taken away by the second.
    EXPECT_TRUE(wxFileExists(wxString::FromUTF8(LockFilePath())));
    std::remove(LockFilePath().c_str());
}

TEST_F(StartupTest, WithoutTrayHostTheBoxShowsOnceAndTheWindowStillOpens) {
    ASSERT_FALSE(wxTaskBarIcon::IsAvailable()) << "these tests expect a bare X server";
    Start();
    int trayBoxes = 0;
    for (const auto& box : boxes.boxes) {
        if (box.text == kTrayBox) {
            EXPECT_EQ(box.caption, wxString(L"Vemba 802.1x Client"));
            ++trayBoxes;
        }
    }
    EXPECT_EQ(trayBoxes, 1);
    // The object stays until the window goes; the report follows the box.
    EXPECT_NE(frame->m_taskBarIcon, nullptr);
    EXPECT_TRUE(frame->StatusLine().EndsWith(kReady));

    frame->Show();
    EXPECT_TRUE(RunEventLoopUntil([&] { return frame->IsShownOnScreen(); }, 5s));
}

TEST_F(StartupTest, BalloonEventShowsTheNotice) {
    Start();
    const wxString text(L"登录成功, 网络10秒后可用");
    wxCommandEvent* notice = new wxCommandEvent(wxEVT_MENU, kBalloonNoticeId);
    notice->SetString(text);
    wxQueueEvent(frame, notice);

    TaskBarBaloon* balloon = WaitForBalloon();
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(balloon->MessageText()->GetLabel(), text);
    EXPECT_EQ(balloon->TitleText()->GetLabel(), wxString(L"Vemba 802.1x Client"));
    EXPECT_TRUE(balloon->IsShown());
    balloon->Destroy();
}

}  // namespace
}  // namespace startuptest
