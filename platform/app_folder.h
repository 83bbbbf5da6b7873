// Where the settings file and the run log live: beside the program when it may write there,
// else in the user's configuration directory.
#pragma once

#include <string>

namespace vemba {

inline constexpr const char* kSettingsFileName = "VembaClientConfig.ini";
inline constexpr const char* kRunLogFileName = "RunLog.txt";
// Folder name under the user's configuration, data and autostart directories.
inline constexpr const char* kAppFolderName = "Vemba8021xClient";

#if !defined(_WIN32)
// $HOME, or the home directory of the user from the password database.
std::string HomeDirectory();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config (no trailing '/').
std::string XdgConfigHome();
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share (no trailing '/').
std::string XdgDataHome();
#endif

// Absolute path of the running program file (Linux: from /proc/self/exe; Windows: the
// module's file name, as UTF-8); empty when unknown.
std::string ProgramPath();
// Directory of the running program with a trailing separator ('/'; '\' on Windows); empty
// when unknown.
std::string ProgramDirectory();

// The folder, with a trailing separator, that holds "VembaClientConfig.ini" and "RunLog.txt":
// `programDir` when we may create and replace files there (a build tree, a portable copy),
// otherwise the user's configuration folder, created when missing: on Linux
// $XDG_CONFIG_HOME/Vemba8021xClient/ (mode 0700), on Windows %APPDATA%\Vemba8021xClient\.
// A program installed under /usr (on Windows: under Program Files) always uses the
// configuration folder, even when run by root (an administrator).
std::string ChooseSettingsDirectory(const std::string& programDir);

// ChooseSettingsDirectory for the running program.
std::string SettingsDirectory();
std::string SettingsFilePath();

}  // namespace vemba
