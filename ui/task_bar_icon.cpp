// The notification-area icon that shows or hides the window that matters now.
#include "ui/task_bar_icon.h"

#include <wx/intl.h>
#include <wx/toplevel.h>

#include "resources/aaaa_icon.h"
#include "ui/desktop_services.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/notification_area.h"
#include "ui/running_dlg.h"

// On Windows the shell reports button releases. GTK's status icon reports a left click
// as one "activate" (a left press) and a right click as a menu request (a right press),
// and never sends releases; each physical click still gives exactly one event here.
wxBEGIN_EVENT_TABLE(MyTaskBarIcon, wxTaskBarIcon)
#ifdef __WXMSW__
    EVT_TASKBAR_LEFT_UP(MyTaskBarIcon::OnTrayClick)
    EVT_TASKBAR_RIGHT_UP(MyTaskBarIcon::OnTrayClick)
#else
    EVT_TASKBAR_LEFT_DOWN(MyTaskBarIcon::OnTrayClick)
    EVT_TASKBAR_RIGHT_DOWN(MyTaskBarIcon::OnTrayClick)
#endif
wxEND_EVENT_TABLE()

TrayClickPlan PlanTrayClick(bool runningWindowExists, bool runningWindowShown, bool mainWindowShown) {
    const bool targetShown = runningWindowExists ? runningWindowShown : mainWindowShown;
    return TrayClickPlan{
        runningWindowExists ? TrayTarget::RunningWindow : TrayTarget::MainWindow,
        !targetShown,
        // Raising a window that has just been hidden would show it again on GTK.
        !targetShown,
    };
}

void ApplyTrayClick(wxWindow* mainWindow, wxWindow* runningWindow) {
    if (mainWindow == nullptr) return;
    const TrayClickPlan plan = PlanTrayClick(runningWindow != nullptr,
                                             runningWindow != nullptr && runningWindow->IsShown(),
                                             mainWindow->IsShown());
    wxWindow* target = plan.target == TrayTarget::RunningWindow ? runningWindow : mainWindow;
    target->Show(plan.show);
    // A window iconised while no notification area was there comes back whole.
    if (plan.show)
        if (auto* top = dynamic_cast<wxTopLevelWindow*>(target); top != nullptr && top->IsIconized()) top->Iconize(false);
    if (plan.raise) {
        target->Raise();
        target->SetFocus();
    }
}

MyTaskBarIcon::MyTaskBarIcon(Vemba8021xClientFrame* mainWindow) : m_mainWindow(mainWindow) {}

MyTaskBarIcon::~MyTaskBarIcon() = default;

bool MyTaskBarIcon::Install() {
    m_desktopItem = PublishDesktopTrayItem({
        [this] { ClickFromDesktop(wxEVT_TASKBAR_LEFT_DOWN); },
        [this] { ClickFromDesktop(wxEVT_TASKBAR_RIGHT_DOWN); },
        // A watcher that comes or goes while the program runs: the toolkit's icon stands
        // in whenever the desktop's item is not shown.
        [this](bool shown) {
            ShowToolkitIcon(!shown);
            if (!shown) CallAfter([this] { BringBackWithoutTray(); });
        },
    });
    if (m_desktopItem != nullptr && m_desktopItem->Shown()) return true;
    const bool set = ShowToolkitIcon(true);
    // GTK accepts the icon even when no notification area exists to show it.
    return set && NotificationAreaAvailable();
}

bool MyTaskBarIcon::ShowToolkitIcon(bool show) {
    if (show) return SetIcon(AaaaIcon(), _(L"Vemba 802.1x Client"));
    if (IsIconInstalled()) RemoveIcon();
    return true;
}

void MyTaskBarIcon::BringBackWithoutTray() {
    if (NotificationAreaAvailable()) return;
    // The panel that held the icon is gone and no other tray can take it: the hidden
    // window that a click would have shown comes back iconised, as it would have been
    // without a tray from the start, so the user can still reach it.
    const ClickWindows windows = FindClickWindows();
    auto* target = dynamic_cast<wxTopLevelWindow*>(windows.runningWindow != nullptr ? windows.runningWindow
                                                                                    : windows.mainWindow);
    if (target == nullptr || target->IsShown()) return;
    target->Show();
    target->Iconize(true);
}

void MyTaskBarIcon::ClickFromDesktop(wxEventType type) {
    // Out of the bus's dispatch and into the toolkit's event queue, as the toolkit's own
    // click would come; a call queued for an icon that is deleted meanwhile is dropped.
    CallAfter([this, type] {
        wxTaskBarIconEvent click(type, this);
        ProcessEvent(click);
    });
}

MyTaskBarIcon::ClickWindows MyTaskBarIcon::FindClickWindows() const {
    if (m_mainWindow == nullptr) return {nullptr, nullptr};
    return {m_mainWindow, m_mainWindow->m_runningDlg};
}

void MyTaskBarIcon::OnTrayClick(wxTaskBarIconEvent&) {
    const ClickWindows windows = FindClickWindows();
    ApplyTrayClick(windows.mainWindow, windows.runningWindow);
}

MyTaskBarIcon* CreateTrayIcon(Vemba8021xClientFrame* mainWindow) {
    auto* icon = new MyTaskBarIcon(mainWindow);
    if (!icon->Install())
        ShowMessageBox(_(L"不能创建托盘图标，一般关闭本程序再打开即可解决"), _(L"Vemba 802.1x Client"));
    return icon;
}
