// Loading and saving the settings record and the update announcement in "VembaClientConfig.ini".
#pragma once

#include <string>

#include "settings/settings_table.h"
#include "settings/user_settings.h"

namespace vemba {

// What became of the remembered password at a load.
enum class PasswordLoad {
    NotRemembered,  // userIsRmPw is off: nothing was read
    Read,           // userPw holds the remembered password (or none was stored: empty)
    Unreadable,     // the store holds it locked or did not answer: userPw is empty, and the
                    // stored password is not to be taken for an empty one
};

// Fills the persisted fields of `settings` from the file at `path`, creating an empty file
// when none exists. Missing keys, values that are not decimal numbers and indexes outside
// their choice take the defaults of the settings table (settings_table.h). When userIsRmPw is set, userPw becomes the remembered
// password: a plain userPw entry of the file when one is there, else the protected store;
// `password`, when given, tells which of the outcomes above it was.
// Returns false, leaving `settings` untouched, when the file cannot be created or read.
bool LoadSettingsFile(const std::string& path, UserSettings& settings, PasswordLoad* password = nullptr);

// What a save does with the stored password.
enum class PasswordSave {
    FromRecord,  // stores userPw when userIsRmPw is set, deletes the stored one otherwise
    KeepStored,  // leaves the stored password (and a plain userPw entry) as they are: for a
                 // password that could not be read and that nothing has replaced
};

// What became of the stored password at a save.
enum class PasswordSaved {
    Stored,      // userPw is what is stored now
    Deleted,     // no password is stored any more
    Kept,        // untouched (PasswordSave::KeepStored, or the file could not be written)
    NotStored,   // it could be stored nowhere
    NotDeleted,  // the Secret Service still holds one (locked, not answering, refusing)
};

// Writes userName, userAdp, userIsRmPw, userIsAutoRun, userIsAutoLnk, userReTry, userReLnk,
// userRetryWait and userTimeout into the file at `path` (creating it when missing) and keeps
// every other line in place; isRunLog is never written and a plain userPw entry is removed.
// The password goes to the protected store when userIsRmPw is set and is deleted from it
// otherwise (unless `how` keeps it); it is never written to the file. Returns false when the
// file cannot be read or replaced (a read-only file or folder): then neither the file nor the
// stored password has changed. Also false when the password could be stored nowhere, or
// could not be deleted: the file is written then, but a plain userPw entry stays while the
// password is not stored, so it is not lost. `saved`, when given, tells what became of it.
// Start at logon is not handled here: the caller runs SetAutoRun (autostart.h) in any case.
bool SaveSettingsFile(const std::string& path, const UserSettings& settings,
                      PasswordSave how = PasswordSave::FromRecord, PasswordSaved* saved = nullptr);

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
