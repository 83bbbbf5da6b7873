// Start at logon: the entry that starts the program when the user logs in (an XDG autostart
// entry on Linux, a Run value in the user's registry on Windows).
#pragma once

#include <string>

namespace vemba {

#if defined(_WIN32)
// The value under HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run. The
// user's own Run key, not the machine's: a normal user cannot write HKEY_LOCAL_MACHINE.
inline constexpr const char* kAutostartRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kAutostartValueName = "Vemba8021xClient";
#else
inline constexpr const char* kAutostartFileName = "Vemba8021xClient.desktop";

// The folder of autostart entries: $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
std::string AutostartDirectory();
// The full path of our entry in that folder.
std::string AutostartEntryPath();

// The Exec value that starts `programPath` with no arguments, quoted and escaped by the
// desktop-entry rules when the path holds a blank or another reserved character.
std::string DesktopExecValue(const std::string& programPath);
#endif

// On: writes the entry "Vemba8021xClient.desktop" whose Exec starts the absolute
// `programPath` (the folder is created when missing); on Windows the Run value
// "Vemba8021xClient" whose data is `programPath` as it is (no quotes, no arguments). Off:
// removes that entry or value when it exists. Nothing else in the folder or key is touched.
// False when the entry could not be written or removed, or `programPath` is not absolute.
bool SetAutoRun(bool on, const std::string& programPath);

}  // namespace vemba
