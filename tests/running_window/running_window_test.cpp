// The running window on a real X server: layout, stop buttons, close box and the
// record lines that a worker thread appends.
#include "tests/tray/gui_test_support.h"
#include "ui/running_dlg.h"

#include <gtest/gtest.h>
#include <wx/taskbar.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/stdpaths.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include "build_config.h"

namespace {

namespace fs = std::filesystem;

// The window with its controls in reach of the tests.
class RunningWindow : public RunningDlgEx {
public:
    RunningWindow() : RunningDlgEx(nullptr) {}
    using RunningDlgEx::m_closeReturnButton;
    using RunningDlgEx::m_disconnectButton;
    using RunningDlgEx::m_homepageLink;
    using RunningDlgEx::m_logLabel;
    using RunningDlgEx::m_logText;
    using RunningDlgEx::m_mailLink;
    using RunningDlgEx::m_minimizeButton;
    using RunningDlgEx::m_statusBar;
};

// Lets the GUI thread handle its events until done() holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        wxYield();
        wxMilliSleep(2);
    }
    return true;
}

void Pump(int milliseconds) {
    PumpUntil([] { return false; }, milliseconds);
}

std::vector<std::string> Lines(const wxString& text) {
    std::vector<std::string> lines;
    wxStringTokenizer tok(text, wxT("\n"), wxTOKEN_RET_EMPTY);
    while (tok.HasMoreTokens()) lines.push_back(tok.GetNextToken().utf8_string());
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

void Click(wxButton* button) {
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
}

class RunningWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dlg = new RunningWindow();
        m_dlg->Show();
        Pump(50);
    }
    void TearDown() override {
        if (m_dlg) m_dlg->Destroy();
        Pump(20);
    }
    RunningWindow* m_dlg = nullptr;
};

TEST_F(RunningWindowTest, LayoutNamesIdsAndColours) {
    RunningWindow& d = *m_dlg;
    EXPECT_EQ(d.GetTitle(), wxT("Vemba 802.1x Client"));
    EXPECT_EQ(d.GetName(), wxT("frame"));
    // The designed 314 x 271, wider only when the links need it: none may be cut off.
    EXPECT_EQ(d.GetSize().y, 271);
    EXPECT_GE(d.GetSize().x, 314);
    EXPECT_LE(d.m_mailLink->GetRect().GetRight(), d.GetClientSize().x);
    EXPECT_EQ(d.GetParent(), nullptr);
    const long style = d.GetWindowStyleFlag();
    for (long flag : {wxCAPTION, wxSYSTEM_MENU, wxMINIMIZE_BOX, wxMAXIMIZE_BOX, wxCLOSE_BOX, wxRESIZE_BORDER,
                      wxCLIP_CHILDREN, wxTAB_TRAVERSAL})
        EXPECT_TRUE(style & flag) << std::hex << flag;

    EXPECT_EQ(d.m_statusBar->GetName(), wxT("status_line"));
    EXPECT_EQ(d.m_statusBar->GetFieldsCount(), 1);
    EXPECT_EQ(d.GetStatusBar(), d.m_statusBar);

    EXPECT_EQ(d.m_logLabel->GetLabel(), wxString::FromUTF8("运行记录↓"));
    EXPECT_EQ(d.m_logLabel->GetName(), wxT("staticText"));

    const wxString host = wxString::FromUTF8(vemba::build::kHomepageHost);
    const wxString mail = wxString::FromUTF8(vemba::build::kContactMail);
    EXPECT_EQ(d.m_homepageLink->GetLabel(), host);
    EXPECT_EQ(d.m_homepageLink->GetURL(), wxT("https://") + host);
    EXPECT_EQ(d.m_mailLink->GetLabel(), mail);
    EXPECT_EQ(d.m_mailLink->GetURL(), wxT("mailto:") + mail);
    for (wxHyperlinkCtrl* link : {d.m_homepageLink, d.m_mailLink}) {
        EXPECT_EQ(link->GetName(), wxT("hyperlink"));
        EXPECT_TRUE(link->HasFlag(wxHL_CONTEXTMENU));
    }

    EXPECT_EQ(d.m_logText->GetName(), wxT("text"));
    EXPECT_TRUE(d.m_logText->IsMultiLine());
    EXPECT_TRUE(d.m_logText->HasFlag(wxTE_READONLY));
    EXPECT_TRUE(d.m_logText->IsEmpty());
    EXPECT_EQ(d.m_logText->GetBackgroundColour(), wxColour(239, 239, 239));

    struct Button { wxButton* button; int id; const char* label; };
    const Button buttons[] = {{d.m_disconnectButton, 1000, "断开连接"},
                              {d.m_closeReturnButton, 1001, "关闭返回"},
                              {d.m_minimizeButton, 1002, "最小化"}};
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->GetId(), b.id);
        EXPECT_EQ(b.button->GetLabel(), wxString::FromUTF8(b.label));
        EXPECT_EQ(b.button->GetName(), wxT("button"));
    }
    // The record fills the space between the top row and the buttons, in that order.
    const wxRect text = d.m_logText->GetRect();
    EXPECT_LT(d.m_logLabel->GetRect().GetBottom(), text.GetTop());
    EXPECT_LT(text.GetBottom(), d.m_disconnectButton->GetRect().GetTop());
    EXPECT_GT(text.GetHeight(), 60);
    EXPECT_LT(d.m_disconnectButton->GetRect().GetRight(), d.m_closeReturnButton->GetRect().GetLeft());
    EXPECT_LT(d.m_closeReturnButton->GetRect().GetRight(), d.m_minimizeButton->GetRect().GetLeft());

    // For a person to look at: VEMBA_SCREENSHOT_DIR=dir keeps a picture of the window.
    if (const char* dir = std::getenv("VEMBA_SCREENSHOT_DIR")) {
        d.AppendLog(wxString::FromUTF8("开始连接, MAC: 00-1A-2B-3C-4D-5E"));
        Pump(300);
        const std::string cmd = std::string("import -window root '") + dir + "/running_window.png'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
}

TEST_F(RunningWindowTest, StartsRunningWithRunLogOffAndLogDirBesideTheProgram) {
    EXPECT_FALSE(m_dlg->m_disconnectRequested);
    EXPECT_TRUE(m_dlg->m_keepOpen);
    EXPECT_FALSE(m_dlg->m_runLogEnabled);
    // The test program's directory is writable (a build tree).
    const wxString exeDir = wxPathOnly(wxStandardPaths::Get().GetExecutablePath());
    EXPECT_EQ(m_dlg->m_logDir, exeDir + wxT("/"));
}

// Lines from a worker thread appear in the order of the calls, each with its stamp,
// and the run log holds the same lines with the date in front.
TEST_F(RunningWindowTest, WorkerLinesAppearInOrderAndReachTheRunLog) {
    std::string tmpl = (fs::temp_directory_path() / "runwin.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    m_dlg->m_logDir = wxString::FromUTF8(tmpl + "/");
    m_dlg->m_runLogEnabled = true;

    constexpr int kLines = 40;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        m_dlg->AppendLog(wxString::FromUTF8("开始连接, MAC: 00-1A-2B-3C-4D-5E"));
        for (int i = 1; i < kLines - 1; ++i) m_dlg->AppendLog(wxString::Format(wxT("line %d"), i));
        m_dlg->AppendLog(wxEmptyString);
        finished = true;
    });
    const bool done = PumpUntil([&] { return finished.load(); });
    worker.join();
    ASSERT_TRUE(done);

    const std::vector<std::string> shown = Lines(m_dlg->m_logText->GetValue());
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(kLines));
    const std::regex stamp("^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] ");
    for (int i = 0; i < kLines; ++i) {
        ASSERT_TRUE(std::regex_search(shown[i], stamp)) << shown[i];
        const std::string text = shown[i].substr(9);
        if (i == 0) EXPECT_EQ(text, "开始连接, MAC: 00-1A-2B-3C-4D-5E");
        else if (i == kLines - 1) EXPECT_EQ(text, "");
        else EXPECT_EQ(text, "line " + std::to_string(i));
    }
    EXPECT_EQ(m_dlg->m_logText->GetInsertionPoint(), m_dlg->m_logText->GetLastPosition());

    std::ifstream in(tmpl + "/RunLog.txt", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    const std::regex date("^[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01]) ");
    std::size_t pos = 0;
    for (int i = 0; i < kLines; ++i) {
        const std::size_t end = file.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos) << "line " << i;
        const std::string line = file.substr(pos, end - pos);
        ASSERT_TRUE(std::regex_search(line, date)) << line;
        EXPECT_EQ(line.substr(11), shown[i]);  // same clock reading as the window line
        pos = end + 2;
    }
    EXPECT_EQ(pos, file.size());
    fs::remove_all(tmpl);
}

TEST_F(RunningWindowTest, RunLogOffWritesNoFile) {
    std::string tmpl = (fs::temp_directory_path() / "runwin.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    m_dlg->m_logDir = wxString::FromUTF8(tmpl + "/");
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        m_dlg->AppendLog(wxT("x"));
        finished = true;
    });
    PumpUntil([&] { return finished.load(); });
    worker.join();
    EXPECT_FALSE(fs::exists(tmpl + "/RunLog.txt"));
    EXPECT_EQ(Lines(m_dlg->m_logText->GetValue()).size(), 1u);
    fs::remove_all(tmpl);
}

TEST_F(RunningWindowTest, StopButtonsSetTheFlagsTheWorkerPolls) {
    Click(m_dlg->m_disconnectButton);
    EXPECT_TRUE(m_dlg->m_disconnectRequested);
    EXPECT_TRUE(m_dlg->m_keepOpen);
    Click(m_dlg->m_disconnectButton);  // a second click changes nothing
    EXPECT_TRUE(m_dlg->m_disconnectRequested);
    EXPECT_TRUE(m_dlg->m_keepOpen);
    EXPECT_TRUE(m_dlg->IsShown());

    Click(m_dlg->m_closeReturnButton);
    EXPECT_TRUE(m_dlg->m_disconnectRequested);
    EXPECT_FALSE(m_dlg->m_keepOpen);
    EXPECT_TRUE(m_dlg->IsShown());  // the worker's teardown removes it
}

TEST_F(RunningWindowTest, CloseReturnDuringTheRunStopsAndLeaves) {
    Click(m_dlg->m_closeReturnButton);
    EXPECT_TRUE(m_dlg->m_disconnectRequested);
    EXPECT_FALSE(m_dlg->m_keepOpen);
}

TEST_F(RunningWindowTest, MinimizeHidesWithoutIconisingOrStopping) {
    traytest::TrayHost tray;  // the icon can bring the window back
    if (!tray.Started()) GTEST_SKIP() << "trayer is not installed";
    Click(m_dlg->m_minimizeButton);
    EXPECT_FALSE(m_dlg->IsShown());
    EXPECT_FALSE(m_dlg->IsIconized());
    EXPECT_FALSE(m_dlg->m_disconnectRequested);
    EXPECT_TRUE(m_dlg->m_keepOpen);
}

// The close box only hides the window during a run; after "断开连接" it also ends
// the wait like "关闭返回". Either way the window is not destroyed.
TEST_F(RunningWindowTest, CloseBoxHidesAndAfterDisconnectActsAsCloseReturn) {
    traytest::TrayHost tray;
    if (!tray.Started()) GTEST_SKIP() << "trayer is not installed";
    wxWeakRef<RunningWindow> alive(m_dlg);
    EXPECT_TRUE(m_dlg->Close());
    Pump(50);
    ASSERT_TRUE(alive);
    EXPECT_FALSE(m_dlg->IsShown());
    EXPECT_FALSE(m_dlg->m_disconnectRequested);
    EXPECT_TRUE(m_dlg->m_keepOpen);

    m_dlg->Show();
    Click(m_dlg->m_disconnectButton);
    m_dlg->Close(/*force=*/true);
    Pump(50);
    ASSERT_TRUE(alive);
    EXPECT_FALSE(m_dlg->IsShown());
    EXPECT_TRUE(m_dlg->m_disconnectRequested);
    EXPECT_FALSE(m_dlg->m_keepOpen);
}

// With no notification area there is no icon to bring a hidden window back: "最小化" and
// the close box leave the window on screen, asking for it to be iconised (a window
// manager then keeps its task-bar button), and "断开连接" stays within reach.
TEST_F(RunningWindowTest, WithoutNotificationAreaMinimizeAndCloseBoxKeepTheWindow) {
    ASSERT_FALSE(wxTaskBarIcon::IsAvailable()) << "a tray host is running on this display";
    Click(m_dlg->m_minimizeButton);
    EXPECT_TRUE(m_dlg->IsShown());
    EXPECT_TRUE(m_dlg->Close());
    Pump(50);
    EXPECT_TRUE(m_dlg->IsShown());
    EXPECT_FALSE(m_dlg->m_disconnectRequested);
    EXPECT_TRUE(m_dlg->m_keepOpen);
    Click(m_dlg->m_disconnectButton);
    EXPECT_TRUE(m_dlg->m_disconnectRequested);
}

// The worker may hide the window moments after the main window has shown it.
TEST_F(RunningWindowTest, HiddenRightAfterShowingStaysHidden) {
    m_dlg->Hide();
    Pump(50);
    m_dlg->Show();
    m_dlg->Hide();
    Pump(300);
    EXPECT_FALSE(m_dlg->IsShown());
    EXPECT_FALSE(m_dlg->IsShownOnScreen());
    m_dlg->Show();
    Pump(100);
    EXPECT_TRUE(m_dlg->IsShownOnScreen());
}

// A line still on its way when the window goes is dropped, not written to freed memory.
TEST_F(RunningWindowTest, LineForAWindowThatIsGoneIsDropped) {
    std::atomic<bool> finished{false};
    RunningWindow* dlg = m_dlg;
    std::thread worker([&] {
        dlg->AppendLog(wxT("late"));
        finished = true;
    });
    wxMilliSleep(100);  // the line is queued and the worker waits for it
    delete m_dlg;
    m_dlg = nullptr;
    const bool done = PumpUntil([&] { return finished.load(); });
    worker.join();
    EXPECT_TRUE(done);
}

// One click of the real pointer on "关闭返回", through the X server.
TEST_F(RunningWindowTest, PointerClickOnCloseReturn) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    m_dlg->Raise();
    Pump(300);
    const wxRect r = m_dlg->m_closeReturnButton->GetScreenRect();
    const std::string cmd = "xdotool mousemove --sync " + std::to_string(r.x + r.width / 2) + " " +
                            std::to_string(r.y + r.height / 2) + " click 1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_TRUE(PumpUntil([&] { return !m_dlg->m_keepOpen.load(); }, 5000));
    EXPECT_TRUE(m_dlg->m_disconnectRequested);
}

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
    int OnRun() override {
        // The tests run inside the event loop, so that posted calls can be served.
        CallAfter([this] {
            m_result = RUN_ALL_TESTS();
            ExitMainLoop();
        });
        wxApp::OnRun();
        return m_result;
    }

private:
    int m_result = 1;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

// A failed toolkit check is a test failure, not a box waiting for a person.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE() << "wx assert " << cond.utf8_string() << " in " << func.utf8_string() << " at "
                  << file.utf8_string() << ":" << line << ": " << msg.utf8_string();
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    wxSetAssertHandler(FailOnAssert);
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "SKIP: no X display (run through tests/gui_support/run_with_xvfb.sh)\n");
        return 77;
    }
    return wxEntry(argc, argv);
}
