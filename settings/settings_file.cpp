// Loading and saving the settings record and the update announcement in "VembaClientConfig.ini".
#include "settings/settings_file.h"

#include "platform/file_io.h"
#include "settings/ini_file.h"
#include "platform/secret_store.h"

namespace vemba {
namespace {

bool OpenDocument(const std::string& path, IniFile& ini) {
    return CreateEmptyFileIfMissing(path) && ini.Load(path);
}

}  // namespace

bool LoadSettingsFile(const std::string& path, UserSettings& settings, PasswordLoad* password) {
    IniFile ini;
    if (!OpenDocument(path, ini)) return false;

    settings.userName = kUserName.Read(ini);
    settings.userAdp = kUserAdp.Read(ini);
    settings.userIsRmPw = kUserIsRmPw.Read(ini);
    settings.userPw.clear();
    PasswordLoad outcome = PasswordLoad::NotRemembered;
    if (settings.userIsRmPw) {
        outcome = PasswordLoad::Read;
        // A plain password left in the file is the older form: it is shown now and moved to
        // the protected store by the next save.
        if (auto plain = kUserPw.ReadStored(ini)) {
            settings.userPw = std::move(*plain);
        } else {
            SecretRead stored = ReadRegistryString(kPasswordValueName);
            if (stored.state == SecretReadState::Unavailable) outcome = PasswordLoad::Unreadable;
            settings.userPw = std::move(stored.text);
        }
    }
    if (password != nullptr) *password = outcome;
    settings.userIsAutoRun = kUserIsAutoRun.Read(ini);
    settings.userIsAutoLnk = kUserIsAutoLnk.Read(ini);
    settings.userReTry = kUserReTry.Read(ini);
    settings.userReLnk = kUserReLnk.Read(ini);
    settings.isRunLog = kIsRunLog.Read(ini);
    settings.userRetryWait = kUserRetryWait.Read(ini);
    settings.userTimeout = kUserTimeout.Read(ini);
    return true;
}

bool SaveSettingsFile(const std::string& path, const UserSettings& settings, PasswordSave how,
                      PasswordSaved* saved) {
    if (saved != nullptr) *saved = PasswordSaved::Kept;
    IniFile ini;
    if (!OpenDocument(path, ini) || !CanReplaceFile(path)) return false;

    kUserName.Write(ini, settings.userName);
    kUserAdp.Write(ini, settings.userAdp);
    kUserIsRmPw.Write(ini, settings.userIsRmPw);
    kUserIsAutoRun.Write(ini, settings.userIsAutoRun);
    kUserIsAutoLnk.Write(ini, settings.userIsAutoLnk);
    kUserReTry.Write(ini, settings.userReTry);
    kUserReLnk.Write(ini, settings.userReLnk);
    kUserRetryWait.Write(ini, settings.userRetryWait);
    kUserTimeout.Write(ini, settings.userTimeout);

    if (how == PasswordSave::KeepStored) return ini.Save(path);

    // The password goes to its store before the plain copy leaves the file, so that a store
    // that cannot be written loses nothing.
    const bool remember = settings.userIsRmPw;
    const bool done = WriteRegistryString(kPasswordValueName, remember ? settings.userPw : "");
    if (done || !remember) ini.DeleteEntry(kUserPw.key);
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
    kNewVersion.Write(ini, newVersion);
    kUpdateUrl.Write(ini, updateUrl);
    return ini.Save(path);
}

bool ReadUpdateAnnouncement(const std::string& path, long& newVersion, std::string& updateUrl) {
    IniFile ini;
    if (!OpenDocument(path, ini)) return false;
    newVersion = kNewVersion.Read(ini);
    updateUrl = kUpdateUrl.Read(ini);
    return true;
}

AddressCommandLines ReadAddressCommandLines(const std::string& path) {
    if (!IsPrivateToUser(path)) return {};
    IniFile ini;
    if (!ini.Load(path)) return {};
    return {kDhcpReleaseCommand.Read(ini), kDhcpRenewCommand.Read(ini)};
}

}  // namespace vemba
