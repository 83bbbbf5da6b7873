// Keeping a window at least at the client size it was laid out for.
#include "ui/window_fit.h"

#include <memory>

#include <wx/toplevel.h>

namespace {
// Requests in a row that the desktop may turn down before the smaller size is taken.
constexpr int kMaxTries = 4;
}  // namespace

void KeepClientSize(wxTopLevelWindow& window) {
    const wxSize laidOut = window.GetClientSize();
    auto tries = std::make_shared<int>(0);
    window.Bind(wxEVT_SIZE, [&window, laidOut, tries](wxSizeEvent& event) {
        const wxSize now = window.GetClientSize();
        if ((now.x >= laidOut.x && now.y >= laidOut.y) || *tries >= kMaxTries) {
            if (now.x >= laidOut.x && now.y >= laidOut.y) *tries = 0;
            event.Skip();   // the usual layout
            return;
        }
        ++*tries;
        // Not laid out at the smaller size (GTK would squeeze the controls); the size
        // request goes after this event, once the toolkit has taken in the new size.
        window.CallAfter([&window, laidOut] { window.SetClientSize(laidOut); });
    });
}
