// The notification-area icon that shows or hides the window that matters now.
#pragma once

#include <memory>

#include <wx/icon.h>
#include <wx/taskbar.h>
#include <wx/window.h>

class DesktopTrayItem;
class Vemba8021xClientFrame;

// Which window a click on the icon acts on, and what it does to it.
enum class TrayTarget { MainWindow, RunningWindow };

struct TrayClickPlan {
    TrayTarget target;
    bool show;   // true: show it, false: hide it
    bool raise;  // bring it to the front and give it the focus (only when it ends up shown)

    bool operator==(const TrayClickPlan&) const = default;
};

// The decision of a click, without any window: while a running window exists the click
// toggles it and never the main window; otherwise it toggles the main window.
TrayClickPlan PlanTrayClick(bool runningWindowExists, bool runningWindowShown, bool mainWindowShown);

// Carries out a click on real windows. `runningWindow` is the main window's
// m_runningDlg (nullptr when no run exists); `mainWindow` may only be nullptr while
// the program is being torn down, in which case nothing happens.
void ApplyTrayClick(wxWindow* mainWindow, wxWindow* runningWindow);

// The tray icon. It carries no data and no menu; either mouse button toggles the
// window that matters (see PlanTrayClick). The main window owns the one instance in
// m_taskBarIcon and deletes it in its destructor, which removes the icon.
//
// Where the desktop shows tray items of its own (a StatusNotifierItem on Linux), the icon
// is published there and the toolkit's icon is taken away while the desktop shows it, so
// the icon is never shown twice; the desktop's clicks arrive as the toolkit's would.
class MyTaskBarIcon : public wxTaskBarIcon {
public:
    // `mainWindow` is the window that owns the icon; without one a click does nothing.
    explicit MyTaskBarIcon(Vemba8021xClientFrame* mainWindow = nullptr);
    ~MyTaskBarIcon() override;

    // Shows the icon "aaaa" with the tooltip "Vemba 802.1x Client": as the desktop's own
    // tray item where one is shown, else through the toolkit. Returns false when neither
    // can show it (no tray host running, or the toolkit refused it). The toolkit's icon
    // stays set in that case, so it appears if a tray host starts later.
    bool Install();

    void OnTrayClick(wxTaskBarIconEvent& event);

protected:
    struct ClickWindows {
        wxWindow* mainWindow;
        wxWindow* runningWindow;  // nullptr when no run exists
    };
    // The windows a click is about: the main window given at creation and its
    // m_runningDlg. Tests that have no program around them supply their own windows.
    virtual ClickWindows FindClickWindows() const;

private:
    // Sets the toolkit's icon, or takes it away while the desktop shows the item.
    bool ShowToolkitIcon(bool show);
    // A click on the desktop's item, handed over as the toolkit's click event.
    void ClickFromDesktop(wxEventType type);
    // After the desktop's item went away: a hidden window comes back iconised when no
    // tray is left to bring it back.
    void BringBackWithoutTray();

    Vemba8021xClientFrame* m_mainWindow;
    std::unique_ptr<DesktopTrayItem> m_desktopItem;
    wxDECLARE_EVENT_TABLE();
};

// What the main window's constructor calls during start-up: creates the tray icon and,
// when it cannot be shown, tells the user once with the box "不能创建托盘图标，一般关闭
// 本程序再打开即可解决" (caption "Vemba 802.1x Client"). Start-up goes on in either case.
// Returns the new icon, which the caller owns (store it in m_taskBarIcon, delete it
// in the destructor).
MyTaskBarIcon* CreateTrayIcon(Vemba8021xClientFrame* mainWindow = nullptr);
