// Start at logon: the XDG autostart entry that starts the program when the user logs in.
#pragma once

#include <string>

namespace vemba {

inline constexpr const char* kAutostartFileName = "Vemba8021xClient.desktop";

// The folder of autostart entries: $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
std::string AutostartDirectory();
// The full path of our entry in that folder.
std::string AutostartEntryPath();

// The Exec value that starts `programPath` with no arguments, quoted and escaped by the
// desktop-entry rules when the path holds a blank or another reserved character.
std::string DesktopExecValue(const std::string& programPath);

// On: writes the entry "Vemba8021xClient.desktop" whose Exec starts the absolute
// `programPath` (the folder is created when missing). Off: removes that entry when it exists.
// Nothing else in the folder is touched. False when the entry could not be written or
// removed, or `programPath` is not absolute.
bool SetAutoRun(bool on, const std::string& programPath);

}  // namespace vemba
