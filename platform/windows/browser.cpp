// The default browser or mail program on Windows, through the shell's "open" verb.
#include "platform/browser.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows/wide_text.h"

namespace vemba {

bool OpenInBrowser(const std::string& address) {
    const std::wstring target = Utf8ToWide(address);
    if (target.empty()) return false;
    // SEE_MASK_FLAG_NO_UI: a failed launch is silent, as on Linux.
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = target.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

}  // namespace vemba
