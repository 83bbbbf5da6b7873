// Loading and saving the settings record and the update announcement in "VembaClientConfig.ini".
#pragma once

#include <string>

#include "settings/settings_table.h"
#include "settings/user_settings.h"

namespace vemba {

// Fills the persisted fields of `settings` from the file at `path`, creating an empty file
// when none exists. Missing keys, values that are not decimal numbers and indexes outside
// their choice take the defaults of the settings table (settings_table.h). When userIsRmPw is set, userPw becomes the remembered
// password: a plain userPw entry of the file when one is there, else the protected store.
// Returns false, leaving `settings` untouched, when the file cannot be created or read.
bool LoadSettingsFile(const std::string& path, UserSettings& settings);

// Writes userName, userAdp, userIsRmPw, userIsAutoRun, userIsAutoLnk, userReTry, userReLnk,
// userRetryWait and userTimeout into the file at `path` (creating it when missing) and keeps
// every other line in place; isRunLog is never written and a plain userPw entry is removed.
// The password goes to the protected store when userIsRmPw is set and is deleted from it
// otherwise; it is never written to the file. Returns false when the file cannot be read or
// replaced (a read-only file or folder): then neither the file nor the stored password has
// changed. Also false when the password could be stored nowhere: the file is written then,
// but a plain userPw entry stays, so the password is not lost.
// Start at logon is not handled here: the caller runs SetAutoRun (autostart.h) in any case.
bool SaveSettingsFile(const std::string& path, const UserSettings& settings);

// Stores the announced build and its download address under newVersion and updateUrl,
// rewriting the whole file the same way; false when the file cannot be read or written.
bool WriteUpdateAnnouncement(const std::string& path, long newVersion, const std::string& updateUrl);

// Reads newVersion (0 when missing or not a number) and updateUrl (empty when missing),
// creating an empty file when none exists; false, leaving both untouched, when the file
// cannot be created or read.
bool ReadUpdateAnnouncement(const std::string& path, long& newVersion, std::string& updateUrl);

// The DHCP command lines of the settings file; an empty one keeps the tool search.
struct AddressCommandLines {
    std::string release;
    std::string renew;
};

// Reads dhcpReleaseCommand and dhcpRenewCommand from the file at `path`. The program runs
// these commands, so they are only taken from a file of this user's own that no one else
// may write; any other file (or a missing one) gives two empty lines.
AddressCommandLines ReadAddressCommandLines(const std::string& path);

}  // namespace vemba
