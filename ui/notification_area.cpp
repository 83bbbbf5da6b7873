// The notification area's presence, asked each time of the desktop's tray service and of
// the toolkit (a tray host may come or go while the program runs).
#include "ui/notification_area.h"

#include <wx/taskbar.h>
#include <wx/toplevel.h>

#include "ui/desktop_services.h"

bool NotificationAreaAvailable() {
    return AnyDesktopTrayItemShown() || wxTaskBarIcon::IsAvailable();
}

void HideOrIconise(wxTopLevelWindow& window) {
    if (NotificationAreaAvailable())
        window.Hide();
    else
        window.Iconize(true);
}
