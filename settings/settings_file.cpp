// Loading and saving the settings record and the update announcement in "VembaClientConfig.ini".
#include "settings/settings_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "settings/ini_file.h"
#include "platform/secret_store.h"

namespace vemba {
namespace {

// An option index: the stored number when it is one the choice holds, else the default.
int ReadIndex(const IniFile& ini, const char* key, int max, int fallback) {
    const auto value = ini.ReadLong(key);
    if (!value || *value < 0 || *value > max) return fallback;
    return static_cast<int>(*value);
}

bool OpenDocument(const std::string& path, IniFile& ini) {
    return CreateEmptyFileIfMissing(path) && ini.Load(path);
}

}  // namespace

bool LoadSettingsFile(const std::string& path, UserSettings& settings, PasswordLoad* password) {
    IniFile ini;
    if (!OpenDocument(path, ini)) return false;

    settings.userName = ini.ReadText(kKeyUserName).value_or("");
    settings.userAdp = ini.ReadText(kKeyUserAdp).value_or("");
    settings.userIsRmPw = ini.ReadBool(kKeyUserIsRmPw).value_or(false);
    settings.userPw.clear();
    PasswordLoad outcome = PasswordLoad::NotRemembered;
    if (settings.userIsRmPw) {
        outcome = PasswordLoad::Read;
        // A plain password left in the file is the older form: it is shown now and moved to
        // the protected store by the next save.
        if (auto plain = ini.ReadText(kKeyUserPw)) {
            settings.userPw = std::move(*plain);
        } else {
            SecretRead stored = ReadRegistryString(kPasswordValueName);
            if (stored.state == SecretReadState::Unavailable) outcome = PasswordLoad::Unreadable;
            settings.userPw = std::move(stored.text);
        }
    }
    if (password != nullptr) *password = outcome;
    settings.userIsAutoRun = ini.ReadBool(kKeyUserIsAutoRun).value_or(false);
    settings.userIsAutoLnk = ini.ReadBool(kKeyUserIsAutoLnk).value_or(false);
    settings.userReTry = ReadIndex(ini, kKeyUserReTry, kMaxReTry, kDefaultReTry);
    settings.userReLnk = ReadIndex(ini, kKeyUserReLnk, kMaxReLnk, kDefaultReLnk);
    settings.isRunLog = ini.ReadBool(kKeyIsRunLog).value_or(false);
    settings.userRetryWait = ReadIndex(ini, kKeyUserRetryWait, kMaxRetryWait, kDefaultRetryWait);
    settings.userTimeout = ReadIndex(ini, kKeyUserTimeout, kMaxTimeout, kDefaultTimeout);
    return true;
}

bool SaveSettingsFile(const std::string& path, const UserSettings& settings, PasswordSave how,
                      PasswordSaved* saved) {
    if (saved != nullptr) *saved = PasswordSaved::Kept;
    IniFile ini;
    if (!OpenDocument(path, ini) || !CanReplaceFile(path)) return false;

    ini.WriteText(kKeyUserName, settings.userName);
    ini.WriteText(kKeyUserAdp, settings.userAdp);
    ini.WriteBool(kKeyUserIsRmPw, settings.userIsRmPw);
    ini.WriteBool(kKeyUserIsAutoRun, settings.userIsAutoRun);
    ini.WriteBool(kKeyUserIsAutoLnk, settings.userIsAutoLnk);
    ini.WriteLong(kKeyUserReTry, settings.userReTry);
    ini.WriteLong(kKeyUserReLnk, settings.userReLnk);
    ini.WriteLong(kKeyUserRetryWait, settings.userRetryWait);
    ini.WriteLong(kKeyUserTimeout, settings.userTimeout);

    if (how == PasswordSave::KeepStored) return ini.Save(path);

    // The password goes to its store before the plain copy leaves the file, so that a store
    // that cannot be written loses nothing.
    const bool remember = settings.userIsRmPw;
    const bool done = WriteRegistryString(kPasswordValueName, remember ? settings.userPw : "");
    if (done || !remember) ini.DeleteEntry(kKeyUserPw);
    if (saved != nullptr) {
        // An empty password to remember is none: the store deletes it.
        const bool deleting = !remember || settings.userPw.empty();
        *saved = deleting ? (done ? PasswordSaved::Deleted : PasswordSaved::NotDeleted)
                          : (done ? PasswordSaved::Stored : PasswordSaved::NotStored);
    }
    return ini.Save(path) && done;
}

bool WriteUpdateAnnouncement(const std::string& path, long newVersion, const std::string& updateUrl) {
    IniFile ini;
    if (!OpenDocument(path, ini)) return false;
    ini.WriteLong(kKeyNewVersion, newVersion);
    ini.WriteText(kKeyUpdateUrl, updateUrl);
    return ini.Save(path);
}

bool ReadUpdateAnnouncement(const std::string& path, long& newVersion, std::string& updateUrl) {
    IniFile ini;
    if (!OpenDocument(path, ini)) return false;
    newVersion = ini.ReadLong(kKeyNewVersion).value_or(0);
    updateUrl = ini.ReadText(kKeyUpdateUrl).value_or("");
    return true;
}

AddressCommandLines ReadAddressCommandLines(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    IniFile ini;
    if (!ini.Load(path)) return {};
    return {ini.ReadText(kKeyDhcpReleaseCommand).value_or(""), ini.ReadText(kKeyDhcpRenewCommand).value_or("")};
}

}  // namespace vemba
