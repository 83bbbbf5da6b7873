// The notification area's presence, asked of the toolkit each time (a tray host may come
// or go while the program runs).
#include "ui/notification_area.h"

#include <wx/taskbar.h>
#include <wx/toplevel.h>

bool NotificationAreaAvailable() {
    return wxTaskBarIcon::IsAvailable();
}

void HideOrIconise(wxTopLevelWindow& window) {
    if (NotificationAreaAvailable())
        window.Hide();
    else
        window.Iconize(true);
}
