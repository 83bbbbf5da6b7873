// tests/tray/balloon_test.cpp: the notice balloon on a real X server: place, look, closing by timer and by click.
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/font.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "tests/tray/gui_test_support.h"
#include "ui/balloon.h"

using traytest::RunLoopFor;
using traytest::RunLoopUntil;
using traytest::ScreenPixel;

namespace {

const wxColour kYellow(255, 255, 231);

wxRect UsableArea(const wxWindow* window) {
    const int index = wxDisplay::GetFromWindow(window);
    return wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
}

// Where the balloon's bottom-right corner belongs: 2 pixels inside the usable area's
// corner, one more where the free space does not halve evenly.
wxPoint ExpectedBottomRight(const wxRect& area, const wxSize& size) {
    return {area.GetRight() + 1 - 2 - (area.width - size.x) % 2,
            area.GetBottom() + 1 - 2 - (area.height - size.y) % 2};
}

wxPoint BottomRight(const wxWindow* w) {
    return w->GetScreenRect().GetBottomRight() + wxPoint(1, 1);
}

// The balloon is on screen once its pale yellow shows inside its frame.
// Takes a weak reference: a balloon that closed while waiting is simply not painted.
bool Painted(const wxWeakRef<TaskBarBaloon>& w) {
    return w && w->IsShown() && ScreenPixel(w->GetScreenPosition() + wxPoint(2, 2)) == kYellow;
}

bool Gone(const wxWeakRef<TaskBarBaloon>& ref) {
    return !ref;
}

}  // namespace

TEST(Balloon, ShowsPaleYellowWithFrameAndBoldTitleAtBottomRightOfUsableArea) {
    // A desktop-coloured backdrop, so that the frame line shows in the picture.
    const wxRect area = wxDisplay(0u).GetClientArea();
    auto* backdrop = new wxFrame(nullptr, wxID_ANY, "backdrop", wxPoint(area.GetRight() - 419, area.GetBottom() - 139),
                                 wxSize(420, 140), wxNO_BORDER | wxFRAME_NO_TASKBAR);
    backdrop->SetBackgroundColour(wxColour(58, 110, 165));
    backdrop->Show();
    RunLoopFor(100);

    TaskBarBaloon* balloon = ShowBalloonNotice(wxString::FromUTF8("登录成功, 网络10秒后可用"));
    wxWeakRef<TaskBarBaloon> ref(balloon);
    ASSERT_TRUE(RunLoopUntil([&] { return Painted(ref); }, 3000)) << "balloon never painted";

    // Texts and fonts.
    EXPECT_EQ(balloon->TitleText()->GetLabel(), wxString::FromUTF8("Vemba 802.1x Client"));
    EXPECT_EQ(balloon->MessageText()->GetLabel(), wxString::FromUTF8("登录成功, 网络10秒后可用"));
    EXPECT_EQ(balloon->TitleText()->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(balloon->MessageText()->GetFont().GetWeight(), wxFONTWEIGHT_NORMAL);

    // Exactly the size of the two labels plus the 5-pixel margins, no gap between them.
    const wxSize title = balloon->TitleText()->GetBestSize();
    const wxSize message = balloon->MessageText()->GetBestSize();
    EXPECT_EQ(balloon->GetSize(), wxSize(std::max(title.x, message.x) + 10, title.y + message.y + 10));
    EXPECT_EQ(balloon->GetMinSize(), balloon->GetSize());

    // Placement.
    EXPECT_EQ(BottomRight(balloon), ExpectedBottomRight(UsableArea(balloon), balloon->GetSize()));

    // What the X server shows: a frame in the window-text colour around pale yellow.
    const wxRect r = balloon->GetScreenRect();
    const wxColour frame = balloon->GetForegroundColour();
    EXPECT_EQ(ScreenPixel(r.GetTopLeft()), frame);
    EXPECT_EQ(ScreenPixel(r.GetBottomRight()), frame);
    EXPECT_EQ(ScreenPixel({r.x + 2, r.GetBottom() - 2}), kYellow);
    EXPECT_EQ(ScreenPixel({r.GetRight() - 2, r.y + 2}), kYellow);

    // A picture for people (and the README).
    const std::string dir = std::string(VEMBA_SCREENSHOT_DIR);
    wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    EXPECT_EQ(traytest::Shell("import -window root -crop 420x140+" + std::to_string(area.GetRight() - 419) + "+" +
                              std::to_string(area.GetBottom() - 139) + " +repage '" + dir + "/balloon.png'"),
              0);
    backdrop->Destroy();

    balloon->Destroy();
    EXPECT_TRUE(RunLoopUntil([&] { return Gone(ref); }, 2000));
}

TEST(Balloon, ClosesByItselfAfterThreeSeconds) {
    wxWeakRef<TaskBarBaloon> ref(ShowBalloonNotice(wxString::FromUTF8("▲ 网络异常")));
    RunLoopFor(2600);
    ASSERT_TRUE(ref) << "closed before 3 seconds";
    EXPECT_TRUE(ref->IsShown());
    EXPECT_TRUE(RunLoopUntil([&] { return Gone(ref); }, 1200)) << "still there after 3.8 seconds";
}

TEST(Balloon, ClickOnTitleMessageOrMarginClosesAtOnce) {
    if (!traytest::HaveTool("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    enum class Spot { Title, Message, Margin };
    for (Spot spot : {Spot::Title, Spot::Message, Spot::Margin}) {
        TaskBarBaloon* balloon = ShowBalloonNotice(wxString::FromUTF8("3秒后进行第1次重试"));
        wxWeakRef<TaskBarBaloon> ref(balloon);
        ASSERT_TRUE(RunLoopUntil([&] { return Painted(ref); }, 3000));
        wxPoint at;
        switch (spot) {
            case Spot::Title: at = balloon->TitleText()->GetScreenRect().GetPosition() + wxPoint(3, 3); break;
            case Spot::Message: at = balloon->MessageText()->GetScreenRect().GetPosition() + wxPoint(3, 3); break;
            case Spot::Margin: at = balloon->GetScreenPosition() + wxPoint(2, 2); break;
        }
        ASSERT_EQ(traytest::Shell("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) +
                                  " click 1"),
                  0);
        // Well under the 3-second timer.
        EXPECT_TRUE(RunLoopUntil([&] { return Gone(ref); }, 1000)) << "spot " << static_cast<int>(spot);
        traytest::Shell("xdotool mousemove 0 0");
    }
}

TEST(Balloon, TwoNoticesShareTheCornerLaterOnTopEachWithItsOwnTimer) {
    TaskBarBaloon* first = ShowBalloonNotice(wxString::FromUTF8("A应答服务器失败"));
    wxWeakRef<TaskBarBaloon> firstRef(first);
    RunLoopFor(1000);
    TaskBarBaloon* second = ShowBalloonNotice(wxString::FromUTF8("第 1 次断线重连, 等待5秒 — 这条消息更长一些"));
    wxWeakRef<TaskBarBaloon> secondRef(second);
    ASSERT_TRUE(RunLoopUntil([&] { return Painted(firstRef) && Painted(secondRef); }, 3000));

    // A longer message grows the balloon to the left; the corner stays put.
    ASSERT_GT(second->GetSize().x, first->GetSize().x);
    EXPECT_EQ(BottomRight(first), ExpectedBottomRight(UsableArea(first), first->GetSize()));
    EXPECT_EQ(BottomRight(second), ExpectedBottomRight(UsableArea(second), second->GetSize()));

    // The first balloon's left frame line lies under the second: pale yellow shows there.
    const wxRect r = first->GetScreenRect();
    const wxPoint firstLeftEdge(r.x, r.GetBottom() - r.height / 2);
    ASSERT_TRUE(second->GetScreenRect().Deflate(1).Contains(firstLeftEdge));
    EXPECT_EQ(ScreenPixel(firstLeftEdge), kYellow) << "the later balloon is not on top";

    // The first closes about 3 s after it was shown, the second about a second later.
    EXPECT_TRUE(RunLoopUntil([&] { return Gone(firstRef); }, 2600));
    EXPECT_TRUE(secondRef) << "the second balloon closed with the first";
    EXPECT_TRUE(RunLoopUntil([&] { return Gone(secondRef); }, 1600));
}

TEST(Balloon, AsksTheWindowManagerForNoCaptionNoTaskBarButtonAndOnTop) {
    if (!traytest::HaveTool("xdotool") || !traytest::HaveTool("xprop"))
        GTEST_SKIP() << "xdotool or xprop is not installed";
    TaskBarBaloon* balloon = ShowBalloonNotice(wxString::FromUTF8("B应答服务器失败"));
    wxWeakRef<TaskBarBaloon> ref(balloon);
    ASSERT_TRUE(RunLoopUntil([&] { return Painted(ref); }, 3000));
    const std::string props = traytest::Capture(
        "xprop -id $(xdotool search --onlyvisible --name '^Vemba 802.1x Client$' | head -n1) "
        "_NET_WM_STATE _MOTIF_WM_HINTS");
    EXPECT_NE(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
    // Motif hints: flags, functions, then decorations, which must be 0 (no caption, no border).
    EXPECT_TRUE(std::regex_search(props, std::regex(R"(_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x[0-9a-f]+, 0x[0-9a-f]+, 0x0\b)")))
        << props;
    balloon->Destroy();
    EXPECT_TRUE(RunLoopUntil([&] { return Gone(ref); }, 2000));
}

TEST(Balloon, LeavesTheKeyboardFocusWhereTheUserIsTyping) {
    auto* editor = new wxFrame(nullptr, wxID_ANY, "editor", wxPoint(50, 50), wxSize(300, 120));
    auto* text = new wxTextCtrl(editor, wxID_ANY);
    editor->Show();
    editor->Raise();
    text->SetFocus();
    ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == text; }, 2000)) << "editor never got the focus";

    wxWeakRef<TaskBarBaloon> ref(ShowBalloonNotice(wxString::FromUTF8("▲ 被服务器要求下线")));
    ASSERT_TRUE(RunLoopUntil([&] { return Painted(ref); }, 3000));
    RunLoopFor(200);
    EXPECT_EQ(wxWindow::FindFocus(), text);

    if (ref) ref->Destroy();
    editor->Destroy();
    RunLoopFor(50);
}
