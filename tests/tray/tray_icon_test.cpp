// tests/tray/tray_icon_test.cpp: the tray icon on a real X server: installing it with and without a tray host, and toggling real windows.
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/taskbar.h>

#include "tests/tray/gui_test_support.h"
#include "ui/message_box.h"
#include "ui/task_bar_icon.h"

using traytest::RunLoopFor;
using traytest::RunLoopUntil;

namespace {

struct Box {
    wxString text;
    wxString caption;
};

class RecordingBoxes : public MessageBoxPresenter {
public:
    RecordingBoxes() : m_previous(SetMessageBoxPresenter(this)) {}
    ~RecordingBoxes() override { SetMessageBoxPresenter(m_previous); }
    void Show(const wxString& text, const wxString& caption) override { boxes.push_back({text, caption}); }

    std::vector<Box> boxes;

private:
    MessageBoxPresenter* m_previous;
};

}  // namespace

TEST(TrayIcon, NotificationAreaMissingUnderBareServerPresentWithTrayer) {
    {
        MyTaskBarIcon icon;
        EXPECT_FALSE(wxTaskBarIcon::IsAvailable());
        EXPECT_FALSE(icon.Install()) << "no tray host runs, yet the icon claims a place";
    }
    traytest::TrayHost trayer;
    if (!trayer.Started()) GTEST_SKIP() << "trayer is not installed: the tray-host half is not checked";
    MyTaskBarIcon icon;
    EXPECT_TRUE(wxTaskBarIcon::IsAvailable());
    EXPECT_TRUE(icon.Install());
    EXPECT_TRUE(icon.IsIconInstalled());
}

TEST(TrayIcon, CreationTellsTheUserOnceWhenThereIsNoNotificationArea) {
    RecordingBoxes boxes;
    MyTaskBarIcon* icon = CreateTrayIcon();
    ASSERT_NE(icon, nullptr) << "start-up must go on with the object in place";
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, wxString::FromUTF8("不能创建托盘图标，一般关闭本程序再打开即可解决"));
    EXPECT_EQ(boxes.boxes[0].caption, wxString::FromUTF8("Vemba 802.1x Client"));
    delete icon;
}

TEST(TrayIcon, CreationIsSilentWhenTheTrayTakesTheIcon) {
    traytest::TrayHost trayer;
    if (!trayer.Started()) GTEST_SKIP() << "trayer is not installed";
    RecordingBoxes boxes;
    MyTaskBarIcon* icon = CreateTrayIcon();
    EXPECT_TRUE(boxes.boxes.empty());
    delete icon;
}

// Toggling real top-level windows: what the X server maps is what the user sees.
class TrayToggle : public ::testing::Test {
protected:
    void SetUp() override {
        m_main = new wxFrame(nullptr, wxID_ANY, "tray-test-main", wxPoint(10, 10), wxSize(200, 150));
        m_running = new wxFrame(nullptr, wxID_ANY, "tray-test-running", wxPoint(300, 10), wxSize(200, 150));
    }
    void TearDown() override {
        m_main->Destroy();
        m_running->Destroy();
        RunLoopFor(50);
    }
    // Whether the X server has the window mapped (visible), after the loop has settled.
    static bool Mapped(const char* title) {
        RunLoopFor(150);
        return !traytest::Capture(std::string("xdotool search --onlyvisible --name '^") + title + "$'").empty();
    }
    wxFrame* m_main = nullptr;
    wxFrame* m_running = nullptr;
};

TEST_F(TrayToggle, WithoutRunClicksHideAndShowTheMainWindowOnly) {
    if (!traytest::HaveTool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    m_main->Show();
    ASSERT_TRUE(Mapped("tray-test-main"));

    ApplyTrayClick(m_main, nullptr);
    EXPECT_FALSE(m_main->IsShown());
    EXPECT_FALSE(Mapped("tray-test-main")) << "raising must not bring a just-hidden window back";
    EXPECT_FALSE(Mapped("tray-test-running")) << "no run: the other window is not touched";

    ApplyTrayClick(m_main, nullptr);
    EXPECT_TRUE(m_main->IsShown());
    EXPECT_TRUE(Mapped("tray-test-main"));
}

TEST_F(TrayToggle, DuringRunClicksToggleTheRunningWindowAndNeverShowTheMainWindow) {
    if (!traytest::HaveTool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    // After a successful login both windows are hidden.
    ApplyTrayClick(m_main, m_running);
    EXPECT_TRUE(m_running->IsShown());
    EXPECT_TRUE(Mapped("tray-test-running"));
    EXPECT_FALSE(Mapped("tray-test-main"));

    ApplyTrayClick(m_main, m_running);
    EXPECT_FALSE(Mapped("tray-test-running"));
    EXPECT_FALSE(Mapped("tray-test-main"));

    // A double click is two clicks: the window ends as it was.
    m_running->Show();
    ApplyTrayClick(m_main, m_running);
    ApplyTrayClick(m_main, m_running);
    EXPECT_TRUE(m_running->IsShown());
    EXPECT_TRUE(Mapped("tray-test-running"));
    EXPECT_FALSE(m_main->IsShown());
}

namespace {

// The tray icon with the program's windows replaced by the test's.
class TestTrayIcon : public MyTaskBarIcon {
public:
    wxWindow* mainWindow = nullptr;
    wxWindow* runningWindow = nullptr;

protected:
    ClickWindows FindClickWindows() const override { return {mainWindow, runningWindow}; }
};

// The centre of the first icon that trayer's panel holds, once one is embedded.
std::optional<wxPoint> IconInTray() {
    const std::string tree =
        traytest::Capture("xwininfo -tree -id \"$(xdotool search --name '^panel$' | head -n1)\" 2>/dev/null");
    // A child line: "0x200026 (has no name): ()  32x30+87+1  +1247+769".
    static const std::regex child(R"(\n\s+0x[0-9a-f]+ [^\n]*?(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))");
    std::smatch m;
    if (!std::regex_search(tree, m, child)) return std::nullopt;
    const int w = std::stoi(m[1]), h = std::stoi(m[2]), x = std::stoi(m[3]), y = std::stoi(m[4]);
    if (w < 8 || h < 8) return std::nullopt;
    return wxPoint(x + w / 2, y + h / 2);
}

void ClickIcon(const wxPoint& at, const char* buttonAndRepeat) {
    traytest::Shell("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click " +
                    buttonAndRepeat);
}

}  // namespace

TEST_F(TrayToggle, ClicksOnTheIconInTheTrayActWithEitherButton) {
    if (!traytest::HaveTool("xdotool") || !traytest::HaveTool("xwininfo"))
        GTEST_SKIP() << "xdotool or xwininfo is not installed";
    traytest::TrayHost trayer;
    if (!trayer.Started()) GTEST_SKIP() << "trayer is not installed";
    TestTrayIcon icon;
    icon.mainWindow = m_main;
    ASSERT_TRUE(icon.Install());
    std::optional<wxPoint> at;
    ASSERT_TRUE(RunLoopUntil([&] { return (at = IconInTray()).has_value(); }, 5000)) << "icon never embedded";

    m_main->Show();
    ASSERT_TRUE(Mapped("tray-test-main"));
    ClickIcon(*at, "1");
    EXPECT_TRUE(RunLoopUntil([&] { return !m_main->IsShown(); }, 2000)) << "left click did not hide";
    EXPECT_FALSE(Mapped("tray-test-main"));

    ClickIcon(*at, "3");
    EXPECT_TRUE(RunLoopUntil([&] { return m_main->IsShown(); }, 2000)) << "right click did not show";
    EXPECT_TRUE(Mapped("tray-test-main"));

    // The middle button is not a click on the icon.
    ClickIcon(*at, "2");
    RunLoopFor(300);
    EXPECT_TRUE(m_main->IsShown());

    // A double click toggles twice and leaves the window as it was.
    ClickIcon(*at, "--repeat 2 --delay 80 1");
    RunLoopFor(400);
    EXPECT_TRUE(m_main->IsShown());
    EXPECT_TRUE(Mapped("tray-test-main"));

    // A run begins: the main window hides, the running window is what the icon now shows.
    m_main->Hide();
    icon.runningWindow = m_running;
    ClickIcon(*at, "1");
    EXPECT_TRUE(RunLoopUntil([&] { return m_running->IsShown(); }, 2000));
    EXPECT_TRUE(Mapped("tray-test-running"));
    EXPECT_FALSE(Mapped("tray-test-main"));
    traytest::Shell("xdotool mousemove 0 0");
}
