// Platforms whose toolkit reaches the desktop's tray and notices itself (Windows): no
// services of the session bus, so the tray icon and the balloon window serve alone.
#include "ui/desktop_services.h"

std::unique_ptr<DesktopTrayItem> PublishDesktopTrayItem(DesktopTrayItem::Handlers) {
    return nullptr;
}

bool AnyDesktopTrayItemShown() {
    return false;
}

std::unique_ptr<DesktopNoticeSender> ConnectDesktopNotices() {
    return nullptr;
}
