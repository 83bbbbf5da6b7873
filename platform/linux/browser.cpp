// The default browser on Linux desktops, through the toolkit (xdg-open and its kin).
#include "platform/browser.h"

#include <wx/log.h>
#include <wx/string.h>
#include <wx/utils.h>

namespace vemba {

bool OpenInBrowser(const std::string& address) {
    // A failed launch is silent: no error box from the toolkit's log.
    wxLogNull quiet;
    return wxLaunchDefaultBrowser(wxString::FromUTF8(address));
}

}  // namespace vemba
