// Whether the desktop's notification area can hold the tray icon, and hiding a window only
// where the icon can bring it back.
#pragma once

class wxTopLevelWindow;

// True when a notification area is there to show the tray icon now.
bool NotificationAreaAvailable();

// Hides `window` when the tray icon can bring it back; without a notification area the
// window is iconised instead, so it keeps its task-bar button and the user a way back.
void HideOrIconise(wxTopLevelWindow& window);
