// The main window on a real X server: every control with its text and start value, the
// menus, the event connections, a fixed size that shows every control, and the exits.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/accel.h>
#include <wx/display.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include "settings/settings_table.h"
#include "tests/gui_support/event_loop.h"
#include "tests/ui/frame_probe.h"

using namespace std::chrono_literals;

namespace {

// Style for a fixed-size window: a caption, system menu, minimise and close boxes, but no resize
// border or maximise box. The size test checks the frame has all these bits and neither of those
// two, and RecordingFrame is built with it.
const long kFixedStyle = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxTAB_TRAVERSAL;

// Keeps the given order, so the result can be compared item by item with wxChoice::GetStrings.
wxArrayString Strings(std::initializer_list<const wchar_t*> texts) {
    wxArrayString result;
    for (const wchar_t* t : texts) result.Add(t);
    return result;
}

// The window that holds the main window's controls: its panel.
wxWindow* ControlHolder(wxWindow* frame) {
    // The first child that is a wxPanel holds the controls. If there is no panel, the controls sit
    // on the frame itself, so the frame is returned.
    for (wxWindow* child : frame->GetChildren()) {
        if (child->IsKindOf(wxCLASSINFO(wxPanel))) return child;
    }
    return frame;
}

// Destroys a frame the way the toolkit does and waits until it is gone.
void DestroyAndWait(wxFrame* frame) {
    // The weak reference turns null only when the toolkit really deletes the frame, so the wait
    // below ends on actual deletion rather than on the Destroy request.
    wxWeakRef<wxFrame> ref(frame);
    // Destroy is skipped when the frame is already being deleted or queued for deletion, as after
    // the exit paths in MainWindowExit, so deletion is never requested twice.
    if (!frame->IsBeingDeleted() && !wxTheApp->IsScheduledForDestruction(frame)) frame->Destroy();
    // Waits at most 5 s. The result is not checked, so a frame that never goes away only costs the
    // wait.
    RunEventLoopUntil([&] { return ref.get() == nullptr; }, 5s);
}

class MainWindowTest : public ::testing::Test {
protected:
    // Each test gets a fresh window, and TearDown waits until it is really deleted, so no frame
    // outlives its test.
    void SetUp() override { frame = new FrameProbe(); }
    void TearDown() override { DestroyAndWait(frame); }

    void ShowAndSettle() {
        frame->Show();
        // Fails the test if the frame is not on screen within 5 s.
        ASSERT_TRUE(RunEventLoopUntil([&] { return frame->IsShownOnScreen(); }, 5s));
        // The predicate is never true, so this is a fixed 300 ms pause of event processing.
        RunEventLoopUntil([] { return false; }, 300ms);  // let the X server map and lay out
    }

    FrameProbe* frame = nullptr;
};

TEST_F(MainWindowTest, FreshWindowShowsEveryTextAndStartValue) {
    const std::pair<wxControl*, const wchar_t*> labels[] = {
        {frame->m_userNameLabel, L"   用户名:"},    {frame->m_passwordLabel, L"   密   码:"},
        {frame->m_adapterLabel, L"   网   卡:"},     {frame->m_macLabel, L"   ＭＡＣ:"},
        {frame->m_rememberPwCheck, L"记住密码"},     {frame->m_autoRunCheck, L"开机启动"},
        {frame->m_autoLoginCheck, L"自动登录"},      {frame->m_retryLabel, L"重试次数:"},
        {frame->m_retryWaitLabel, L"重试间隔:"},     {frame->m_timeoutLabel, L"断线超时:"},
        {frame->m_reconnectLabel, L"断线重连:"},     {frame->m_connectButton, L"连接"},
        {frame->m_exitButton, L"退出"},              {frame->m_refreshButton, L"刷新网卡"},
    };
    // Each label's text must match, and the control must belong to this frame and not to some
    // other top-level window.
    for (const auto& [control, text] : labels) {
        EXPECT_EQ(control->GetLabel(), wxString(text)) << wxString(text);
        EXPECT_EQ(wxGetTopLevelParent(control), frame) << wxString(text);
    }

    EXPECT_EQ(frame->m_userNameText->GetValue(), wxString());
    EXPECT_EQ(frame->m_passwordText->GetValue(), wxString());
    EXPECT_TRUE(frame->m_passwordText->HasFlag(wxTE_PASSWORD));
    EXPECT_FALSE(frame->m_userNameText->HasFlag(wxTE_PASSWORD));
    EXPECT_EQ(frame->m_macText->GetValue(), wxString(L"无可用网卡信息"));
    EXPECT_FALSE(frame->m_macText->IsEditable());
    EXPECT_TRUE(frame->m_macText->HasFlag(wxTE_CENTRE));
    // The adapter list starts empty with nothing selected, matching the placeholder in the MAC
    // field above.
    EXPECT_EQ(frame->m_adapterChoice->GetCount(), 0u);
    EXPECT_EQ(frame->m_adapterChoice->GetSelection(), wxNOT_FOUND);
    for (wxCheckBox* box : {frame->m_rememberPwCheck, frame->m_autoRunCheck, frame->m_autoLoginCheck}) {
        EXPECT_FALSE(box->GetValue()) << box->GetLabel();
    }
    EXPECT_EQ(frame->m_refreshButton->GetId(), 1002);

    // Eleven items, "0" to "10". Selection 3 picks "3" for both retry and reconnect. For the other
    // choices, selection 1 is "5秒" and selection 3 is "3分钟".
    const wxArrayString counts = Strings({L"0", L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9", L"10"});
    const struct {
        wxChoice* choice;
        wxArrayString items;
        int selection;
        // The choice's selection index is what is stored, so the item list and the setting's
        // allowed range must line up exactly.
        vemba::IndexSetting setting;  // the stored index is the item's position
    } choices[] = {
        {frame->m_retryChoice, counts, 3, vemba::kUserReTry},
        {frame->m_retryWaitChoice, Strings({L"0秒", L"5秒", L"10秒", L"15秒", L"20秒", L"25秒", L"30秒"}), 1,
         vemba::kUserRetryWait},
        {frame->m_timeoutChoice,
         Strings({L"无限制", L"1分钟", L"2分钟", L"3分钟", L"4分钟", L"5分钟", L"6分钟", L"7分钟", L"8分钟",
                  L"9分钟"}),
         3, vemba::kUserTimeout},
        {frame->m_reconnectChoice, counts, 3, vemba::kUserReLnk},
    };
    for (const auto& c : choices) {
        EXPECT_EQ(c.choice->GetStrings(), c.items) << c.choice->GetString(0);
        EXPECT_EQ(c.choice->GetSelection(), c.selection) << c.choice->GetString(0);
        // Every index the settings table allows has its item, and no item lies beyond them.
        EXPECT_EQ(c.setting.lowest, 0) << c.setting.key;
        EXPECT_EQ(c.choice->GetCount(), static_cast<unsigned>(c.setting.Count())) << c.setting.key;
    }

    EXPECT_EQ(frame->m_statusBar->GetFieldsCount(), 1);
    EXPECT_EQ(frame->GetStatusBar(), frame->m_statusBar);
    EXPECT_EQ(frame->GetMenuBar(), frame->m_menubar);
}

// The menu layout is checked position by position. The table's id and accelerator fields use 0 to
// mean "not checked" and "none".
TEST_F(MainWindowTest, MenusCarryLabelsAcceleratorsIdsAndHelpTexts) {
    ASSERT_EQ(frame->m_menubar->GetMenuCount(), 2u);
    EXPECT_EQ(frame->m_menubar->GetMenuLabelText(0), wxString(L"操作"));
    EXPECT_EQ(frame->m_menubar->GetMenuLabelText(1), wxString(L"帮助"));
    EXPECT_EQ(frame->m_menubar->GetMenu(0), frame->m_operationMenu);
    EXPECT_EQ(frame->m_menubar->GetMenu(1), frame->m_helpMenu);

    const struct {
        wxMenu* menu;
        size_t position;
        const wchar_t* label;
        int accelFlags;
        int accelKey;  // 0: no accelerator
        int id;        // 0: any id
        const wchar_t* help;
    } items[] = {
        {frame->m_operationMenu, 0, L"连接", wxACCEL_ALT, 'L', 0, L""},
        {frame->m_operationMenu, 1, L"刷新网卡", wxACCEL_ALT, 'R', 0, L""},
        {frame->m_operationMenu, 2, L"退出", wxACCEL_ALT, WXK_F4, 1000, L"退出程序"},
        {frame->m_helpMenu, 0, L"帮助", 0, 0, 0, L"查看帮助菜单"},
        {frame->m_helpMenu, 1, L"关于", wxACCEL_NORMAL, WXK_F1, 1001, L"显示使用帮助"},
        {frame->m_helpMenu, 2, L"作者主页", wxACCEL_NORMAL, WXK_F2, 0, L"打开作者主页"},
        {frame->m_helpMenu, 3, L"打开邮箱", wxACCEL_NORMAL, WXK_F3, 0, L"打开邮箱"},
    };
    EXPECT_EQ(frame->m_operationMenu->GetMenuItemCount(), 3u);
    EXPECT_EQ(frame->m_helpMenu->GetMenuItemCount(), 4u);
    for (const auto& it : items) {
        // Items are looked up by position, so reordering a menu fails here even if labels and ids
        // are unchanged.
        const wxMenuItem* item = it.menu->FindItemByPosition(it.position);
        ASSERT_NE(item, nullptr) << wxString(it.label);
        EXPECT_EQ(item->GetItemLabelText(), wxString(it.label));
        EXPECT_EQ(item->GetKind(), wxITEM_NORMAL) << wxString(it.label);
        EXPECT_EQ(item->GetSubMenu(), nullptr) << wxString(it.label);
        EXPECT_EQ(item->GetHelp(), wxString(it.help)) << wxString(it.label);
        if (it.id != 0) {
            EXPECT_EQ(item->GetId(), it.id) << wxString(it.label);
        }
        // wxMenuItem::GetAccel returns a newly allocated entry that the caller must delete, hence
        // the unique_ptr.
        std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
        if (it.accelKey == 0) {
            EXPECT_EQ(accel, nullptr) << wxString(it.label);
            // With no accelerator, the full label equals the plain label text, so no tab-separated
            // key suffix is present.
            EXPECT_EQ(item->GetItemLabel(), wxString(it.label));
        } else {
            ASSERT_NE(accel, nullptr) << wxString(it.label);
            EXPECT_EQ(accel->GetFlags(), it.accelFlags) << wxString(it.label);
            EXPECT_EQ(accel->GetKeyCode(), it.accelKey) << wxString(it.label);
        }
    }
}

TEST_F(MainWindowTest, HighlightedMenuItemShowsItsHelpInTheStatusBar) {
    const struct {
        wxMenu* menu;
        size_t position;
        const wchar_t* help;
    } cases[] = {{frame->m_operationMenu, 2, L"退出程序"}, {frame->m_helpMenu, 2, L"打开作者主页"}};
    for (const auto& c : cases) {
        // A highlight event is built with the item's id. The frame's default handling puts that
        // item's help text into status field 0, which is read back below.
        wxMenuEvent highlight(wxEVT_MENU_HIGHLIGHT, c.menu->FindItemByPosition(c.position)->GetId());
        highlight.SetEventObject(frame);
        frame->ProcessWindowEvent(highlight);
        EXPECT_EQ(frame->m_statusBar->GetStatusText(0), wxString(c.help));
    }
}

TEST_F(MainWindowTest, FixedSizeCentredWindowShowsEveryControlUnclipped) {
    EXPECT_EQ(frame->GetTitle(), wxString("Vemba 802.1x Client"));
    // Masking with the fixed bits plus resize and maximise must give exactly kFixedStyle. This
    // proves every fixed bit is set and both resize bits are clear.
    EXPECT_EQ(frame->GetWindowStyleFlag() & (kFixedStyle | wxRESIZE_BORDER | wxMAXIMIZE_BOX), kFixedStyle);
    ShowAndSettle();

    const wxSize size = frame->GetSize();
    EXPECT_GE(size.x, 314);
    EXPECT_GE(size.y, 375);
    // Never larger than the designed size unless the controls need the room.
    const wxSize fitting = frame->GetSizer()->ComputeFittingWindowSize(frame);
    // The size is the larger of the designed 314x375 and what the sizer needs. For example, a
    // fitting size of 300x400 must give 314x400.
    EXPECT_EQ(size.x, std::max(314, fitting.x));
    EXPECT_EQ(size.y, std::max(375, fitting.y));

    const wxRect screen = wxDisplay(frame).GetGeometry();
    const wxPoint pos = frame->GetPosition();
    // The window must be centred on the display that holds it, with a tolerance of 1 for rounding.
    // For example, a screen width of 1024 and a window width of 314 give x = 355.
    EXPECT_NEAR(pos.x, screen.x + (screen.width - size.x) / 2, 1);
    EXPECT_NEAR(pos.y, screen.y + (screen.height - size.y) / 2, 1);

    // Child rectangles are taken in their holder's coordinates and compared against a client
    // rectangle placed at the origin.
    const wxRect client(wxPoint(0, 0), frame->GetClientSize());
    std::vector<wxWindow*> controls;
    for (wxWindow* child : ControlHolder(frame)->GetChildren()) {
        controls.push_back(child);
        const wxRect r = child->GetRect();
        EXPECT_TRUE(child->IsShown());
        EXPECT_GT(r.width, 0);
        EXPECT_GT(r.height, 0);
        EXPECT_TRUE(client.Contains(r)) << child->GetLabel() << " at " << r.x << "," << r.y << " " << r.width
                                        << "x" << r.height << " outside the client area " << client.width
                                        << "x" << client.height;
        // Each control needs at least its own best size: a squeezed layout clips its text.
        if (!child->IsKindOf(wxCLASSINFO(wxStaticBox))) {
            // Static boxes are left out because their best size does not describe their text the
            // way other controls' best sizes do.
            EXPECT_GE(r.width, child->GetBestSize().x) << child->GetLabel();
        }
    }
    EXPECT_EQ(controls.size(), 24u);  // 22 controls and the two group boxes
    // Every pair of controls is checked once for overlap. Any pair that involves a group box is
    // skipped, since boxes enclose other controls by design.
    for (size_t i = 0; i < controls.size(); ++i) {
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const bool isBox = controls[i]->IsKindOf(wxCLASSINFO(wxStaticBox)) ||
                               controls[j]->IsKindOf(wxCLASSINFO(wxStaticBox));
            if (isBox) continue;  // group boxes surround their controls
            EXPECT_FALSE(controls[i]->GetRect().Intersects(controls[j]->GetRect()))
                << controls[i]->GetLabel() << " overlaps " << controls[j]->GetLabel();
        }
    }
}

// Records which of GUIFrame's handlers an event reaches.
class RecordingFrame : public GUIFrame {
public:
    // Builds the generated base window directly, with the same title, designed size and fixed
    // style as the real main window, but with recording handlers.
    RecordingFrame()
        : GUIFrame(nullptr, wxID_ANY, "Vemba 802.1x Client", wxDefaultPosition, wxSize(314, 375), kFixedStyle) {}
    std::vector<std::string> calls;

    using GUIFrame::m_adapterChoice;
    using GUIFrame::m_connectButton;
    using GUIFrame::m_exitButton;
    using GUIFrame::m_helpMenu;
    using GUIFrame::m_operationMenu;
    using GUIFrame::m_refreshButton;

protected:
    // The comma operator runs both steps: the call is recorded, then the close is vetoed. The
    // frame therefore survives Close and must be destroyed by the test.
    void OnClose(wxCloseEvent& e) override { calls.push_back("OnClose"), e.Veto(); }
    void OnConnect(wxCommandEvent&) override { calls.push_back("OnConnect"); }
    void OnRefreshAdapters(wxCommandEvent&) override { calls.push_back("OnRefreshAdapters"); }
    void OnExit(wxCommandEvent&) override { calls.push_back("OnExit"); }
    void OnHelp(wxCommandEvent&) override { calls.push_back("OnHelp"); }
    void OnAbout(wxCommandEvent&) override { calls.push_back("OnAbout"); }
    void OnHomepage(wxCommandEvent&) override { calls.push_back("OnHomepage"); }
    void OnMail(wxCommandEvent&) override { calls.push_back("OnMail"); }
    void OnAdapterChoice(wxCommandEvent&) override { calls.push_back("OnAdapterChoice"); }
    void OnExitButton(wxCommandEvent&) override { calls.push_back("OnExitButton"); }
};

// Sends a command event as the control or menu item would.
bool SendCommand(wxWindow* frame, wxEventType type, int id, wxObject* source) {
    wxCommandEvent event(type, id);
    event.SetEventObject(source);
    // Returns true only if some handler processed the event without skipping it, which is what the
    // default-handler test relies on.
    return frame->ProcessWindowEvent(event);
}

TEST(GuiFrameEvents, EachControlAndMenuItemReachesItsHandler) {
    auto* frame = new RecordingFrame();
    const struct {
        wxEventType type;
        int id;
        wxObject* source;
        const char* handler;
    } cases[] = {
        {wxEVT_MENU, frame->m_operationMenu->FindItemByPosition(0)->GetId(), frame, "OnConnect"},
        {wxEVT_MENU, frame->m_operationMenu->FindItemByPosition(1)->GetId(), frame, "OnRefreshAdapters"},
        {wxEVT_MENU, 1000, frame, "OnExit"},
        {wxEVT_MENU, frame->m_helpMenu->FindItemByPosition(0)->GetId(), frame, "OnHelp"},
        {wxEVT_MENU, 1001, frame, "OnAbout"},
        {wxEVT_MENU, frame->m_helpMenu->FindItemByPosition(2)->GetId(), frame, "OnHomepage"},
        {wxEVT_MENU, frame->m_helpMenu->FindItemByPosition(3)->GetId(), frame, "OnMail"},
        {wxEVT_CHOICE, frame->m_adapterChoice->GetId(), frame->m_adapterChoice, "OnAdapterChoice"},
        {wxEVT_BUTTON, frame->m_connectButton->GetId(), frame->m_connectButton, "OnConnect"},
        {wxEVT_BUTTON, frame->m_exitButton->GetId(), frame->m_exitButton, "OnExitButton"},
        {wxEVT_BUTTON, 1002, frame->m_refreshButton, "OnRefreshAdapters"},
    };
    // Calls are cleared before each event, so exactly one handler must record. The connect menu
    // item and the connect button both reach OnConnect, and the refresh item and button id 1002
    // both reach OnRefreshAdapters.
    for (const auto& c : cases) {
        frame->calls.clear();
        SendCommand(frame, c.type, c.id, c.source);
        EXPECT_EQ(frame->calls, std::vector<std::string>{c.handler}) << c.handler;
    }
    frame->calls.clear();
    // Close reaches OnClose, which vetoes, so the frame is still alive for DestroyAndWait below.
    frame->Close();
    EXPECT_EQ(frame->calls, std::vector<std::string>{"OnClose"});
    DestroyAndWait(frame);
}

TEST(GuiFrameEvents, DefaultHandlersLetTheEventGoOn) {
    auto* frame = new GUIFrame(nullptr);
    wxWindow* connect = nullptr;
    for (wxWindow* child : ControlHolder(frame)->GetChildren()) {
        // The connect button is found by its label, because GUIFrame exposes no accessor to this
        // test.
        if (child->GetLabel() == wxString(L"连接")) connect = child;
    }
    ASSERT_NE(connect, nullptr);
    // Skipped by GUIFrame::OnConnect, so nobody handles it.
    EXPECT_FALSE(SendCommand(frame, wxEVT_BUTTON, connect->GetId(), connect));
    DestroyAndWait(frame);
}

TEST(GuiFrameEvents, KeyboardAcceleratorsTriggerTheirMenuItems) {
    auto* frame = new RecordingFrame();
    frame->Show();
    frame->Raise();
    ASSERT_TRUE(RunEventLoopUntil([&] { return frame->IsShownOnScreen(); }, 5s));
    RunEventLoopUntil([] { return false; }, 300ms);
    frame->m_connectButton->SetFocus();
    RunEventLoopUntil([] { return false; }, 200ms);
    // Without an active frame or any focused window, the simulated keys would go nowhere, so the
    // test is skipped rather than failed.
    if (!frame->IsActive() && wxWindow::FindFocus() == nullptr) {
        DestroyAndWait(frame);
        GTEST_SKIP() << "the X server gives the test window no keyboard focus";
    }

    const struct {
        int key;
        int modifiers;
        const char* handler;
    } cases[] = {
        {'l', wxMOD_ALT, "OnConnect"}, {'r', wxMOD_ALT, "OnRefreshAdapters"}, {WXK_F4, wxMOD_ALT, "OnExit"},
        {WXK_F1, 0, "OnAbout"},        {WXK_F2, 0, "OnHomepage"},            {WXK_F3, 0, "OnMail"},
    };
    wxUIActionSimulator keys;
    for (const auto& c : cases) {
        frame->calls.clear();
        // Sends a real key press through the X server. Letter accelerators are sent lower case
        // with Alt, like a user pressing Alt+L.
        keys.Char(c.key, c.modifiers);
        // Waits up to 2 s for the first recorded call. If none arrives, the check below fails with
        // an empty list.
        RunEventLoopUntil([&] { return !frame->calls.empty(); }, 2s);
        EXPECT_EQ(frame->calls, std::vector<std::string>{c.handler}) << c.handler;
    }
    DestroyAndWait(frame);
}

TEST(MainWindowExit, CloseBoxExitMenuAndExitButtonEachDestroyTheWindow) {
    const char* const triggers[] = {"close request", "menu 退出", "button 退出"};
    // Each trigger gets its own fresh window, and the weak reference shows whether the exit path
    // really deleted it.
    for (const char* trigger : triggers) {
        auto* frame = new FrameProbe();
        frame->Show();
        wxWeakRef<wxFrame> ref(frame);
        const std::string t = trigger;
        if (t == "close request") {
            frame->Close();
        } else if (t == "menu 退出") {
            SendCommand(frame, wxEVT_MENU, 1000, frame);
        } else {
            SendCommand(frame, wxEVT_BUTTON, frame->m_exitButton->GetId(), frame->m_exitButton);
        }
        EXPECT_TRUE(RunEventLoopUntil([&] { return ref.get() == nullptr; }, 5s)) << trigger;
        // If the exit path left the window alive, it is destroyed here so the next trigger starts
        // clean.
        if (ref.get() != nullptr) DestroyAndWait(ref.get());
    }
}

}  // namespace
