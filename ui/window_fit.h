// Keeping a window at least at the client size it was laid out for.
#pragma once

class wxTopLevelWindow;

// Gives `window` its present client size back whenever it becomes smaller, before the
// smaller area is laid out. Where GTK draws the window's decorations itself (Wayland),
// the toolkit learns their size only once the window is shown; it then keeps the outer
// size and takes the decorations out of the client area, which would cut the layout.
// A window the user may resize can still grow; this size is its smallest. A desktop that
// insists on a smaller size (a tiling compositor) has its way after a few tries.
void KeepClientSize(wxTopLevelWindow& window);
