// The desktop's own tray and notification services, where the platform's desktop offers them
// over its session bus (Linux: a StatusNotifierItem and org.freedesktop.Notifications).
// Elsewhere nothing is offered here, and the toolkit's tray icon and the balloon window
// serve alone.
#pragma once

#include <functional>
#include <memory>

#include <wx/string.h>

// The tray icon as the desktop's panel shows it. Handlers run on the GUI thread.
class DesktopTrayItem {
public:
    struct Handlers {
        std::function<void()> primary;     // a left click on the item
        std::function<void()> secondary;   // a right click or a menu request
        std::function<void(bool shown)> shownChanged;
    };
    virtual ~DesktopTrayItem() = default;
    // True while the desktop shows the item (the toolkit's icon is then not needed).
    virtual bool Shown() const = 0;
};

// Publishes the icon "aaaa" titled "Vemba 802.1x Client"; waits at most about a second to
// learn whether the desktop can show it. Nothing where the platform has no such service.
std::unique_ptr<DesktopTrayItem> PublishDesktopTrayItem(DesktopTrayItem::Handlers handlers);

// True while a DesktopTrayItem of this program is shown.
bool AnyDesktopTrayItemShown();

// Notices in the desktop's notification server, titled "Vemba 802.1x Client".
class DesktopNoticeSender {
public:
    virtual ~DesktopNoticeSender() = default;
    // Sends `text` without waiting; `showInstead` runs on the GUI thread when no server
    // took the notice in time.
    virtual void Send(const wxString& text, std::function<void()> showInstead) = 0;
};

// Nothing where the platform has no notification server of this kind.
std::unique_ptr<DesktopNoticeSender> ConnectDesktopNotices();
