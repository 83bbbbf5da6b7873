// The remembered password: the fallback file when no Secret Service answers, a real GNOME
// Keyring (SecretService* cases, run by with_keyring.sh), and moving a plain password out of
// the settings file.
#include "platform/secret_store.h"

#include <libsecret/secret.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>

#include <gtest/gtest.h>

#include "keyring_control.h"
#include "settings/settings_file.h"
#include "test_support.h"

namespace vemba {
namespace {

using test::InKeyring;
using test::KeyringItemCount;
using test::LockedKeyring;
using test::ModeOf;
using test::Stored;
using test::StoppedKeyring;
using test::ReadFile;
using test::WriteFile;

const char kSecret[] = "S3cr3t-\xE5\xAF\x86\xE7\xA0\x81-$HOME";

class FallbackStore : public test::IsolatedHome {
protected:
    std::string Folder() const { return Path("data/Vemba8021xClient"); }
    std::string File() const { return Folder() + "/userPw"; }
};

TEST_F(FallbackStore, WithoutASessionBusThePasswordGoesToAPrivateFile) {
    ASSERT_TRUE(WriteRegistryString("userPw", kSecret));
    EXPECT_EQ(FallbackSecretPath("userPw"), File());
    EXPECT_EQ(ReadFile(File()), kSecret);
    EXPECT_EQ(ModeOf(File()), 0600u);
    EXPECT_EQ(ModeOf(Folder()), 0700u);
    EXPECT_EQ(Stored("userPw"), kSecret);

    ASSERT_TRUE(WriteRegistryString("userPw", "replaced"));
    EXPECT_EQ(Stored("userPw"), "replaced");

    ASSERT_TRUE(WriteRegistryString("userPw", ""));  // remember off
    EXPECT_FALSE(test::fs::exists(File()));
    EXPECT_EQ(Stored("userPw"), "<none>");
}

TEST_F(FallbackStore, LoosePermissionsAreTightenedAndBadNamesRefused) {
    test::fs::create_directories(Folder());
    ::chmod(Folder().c_str(), 0755);
    WriteFile(File(), "typed by hand\n");
    ::chmod(File().c_str(), 0644);
    EXPECT_EQ(Stored("userPw"), "typed by hand");  // a line break at the end is not part of it

    ASSERT_TRUE(WriteRegistryString("userPw", "fresh"));
    EXPECT_EQ(ModeOf(File()), 0600u);
    EXPECT_EQ(ModeOf(Folder()), 0700u);

    EXPECT_FALSE(WriteRegistryString("../userPw", "x"));
    EXPECT_FALSE(WriteRegistryString("", "x"));
    EXPECT_EQ(Stored("../userPw"), "<none>");
}

TEST_F(FallbackStore, AHungSessionBusDoesNotFreezeTheCaller) {
    // A bus socket that takes connections but never answers.
    const std::string socketPath = Path("runtime/hung-bus");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof(addr.sun_path));
    socketPath.copy(addr.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    m_env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socketPath);
    SetSecretServiceTimeout(std::chrono::milliseconds(300));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(WriteRegistryString("userPw", kSecret));
    EXPECT_EQ(Stored("userPw"), kSecret);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(3));
    EXPECT_EQ(ReadFile(File()), kSecret);
    ::close(listener);  // ends the abandoned call's connection
}

TEST_F(FallbackStore, PlainPasswordInTheSettingsFileMovesToTheStoreOnSave) {
    WriteFile(IniPath(), "userName=bob\r\nuserPw=plain-old\r\nuserIsRmPw=1\r\n");
    UserSettings s;
    ASSERT_TRUE(LoadSettingsFile(IniPath(), s));
    EXPECT_EQ(s.userPw, "plain-old");

    ASSERT_TRUE(SaveSettingsFile(IniPath(), s));
    EXPECT_EQ(ReadFile(IniPath()).find("userPw="), std::string::npos);
    EXPECT_EQ(Stored("userPw"), "plain-old");
    UserSettings again;
    ASSERT_TRUE(LoadSettingsFile(IniPath(), again));
    EXPECT_EQ(again.userPw, "plain-old");

    // Remember off: the stored password is deleted and the next start shows none.
    again.userIsRmPw = false;
    ASSERT_TRUE(SaveSettingsFile(IniPath(), again));
    EXPECT_FALSE(test::fs::exists(File()));
    UserSettings third;
    ASSERT_TRUE(LoadSettingsFile(IniPath(), third));
    EXPECT_EQ(third.userPw, "");
}

TEST_F(FallbackStore, PasswordIsWrittenToNoFileButTheFallbackFile) {
    UserSettings s;
    s.userName = "carol";
    s.userPw = kSecret;
    s.userIsRmPw = true;
    s.userIsAutoRun = true;
    ASSERT_TRUE(SaveSettingsFile(IniPath(), s));
    ASSERT_TRUE(WriteUpdateAnnouncement(IniPath(), 375, "http://x"));
    EXPECT_EQ(test::FilesContaining(Root(), kSecret), std::vector<std::string>{File()});
    UserSettings loaded;
    ASSERT_TRUE(LoadSettingsFile(IniPath(), loaded));
    EXPECT_EQ(loaded.userPw, kSecret);
}

TEST_F(FallbackStore, ASaveChangesTheStoredPasswordOnlyWhenTheUserDid) {
    const struct {
        PasswordSave how;
        bool remember;
        const char* box;
        const char* stored;  // afterwards
        PasswordSaved saved;
    } cases[] = {
        // The box was left empty because the stored password could not be read.
        {PasswordSave::KeepStored, true, "", "stored-before", PasswordSaved::Kept},
        {PasswordSave::FromRecord, true, "typed", "typed", PasswordSaved::Stored},
        {PasswordSave::FromRecord, false, "typed", "<none>", PasswordSaved::Deleted},
        {PasswordSave::FromRecord, true, "", "<none>", PasswordSaved::Deleted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box) + (c.remember ? " remembered" : " not remembered"));
        ASSERT_TRUE(WriteRegistryString("userPw", "stored-before"));
        UserSettings s;
        s.userIsRmPw = c.remember;
        s.userPw = c.box;
        PasswordSaved saved = PasswordSaved::NotStored;
        EXPECT_TRUE(SaveSettingsFile(IniPath(), s, c.how, &saved));
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(Stored("userPw"), c.stored);
    }
}

// Against the GNOME Keyring that with_keyring.sh starts on a private session bus.
class SecretService : public test::IsolatedHome {
protected:
    void SetUp() override {
        if (std::getenv("VEMBA_KEYRING_TEST") == nullptr)
            GTEST_SKIP() << "needs a private GNOME Keyring: run through tests/settings/with_keyring.sh";
        test::IsolatedHome::SetUp();
    }
    bool KeepSessionBus() const override { return true; }

    std::string FallbackFile() const { return Path("data/Vemba8021xClient/userPw"); }

    // With the keyring holding our item but not giving it: a read is "unavailable", never
    // "none"; a load leaves the box empty and says so; a save with nothing new leaves the
    // item; unticking cannot delete it and says so, instead of claiming it is gone.
    void ExpectUnavailableAndKept() {
        EXPECT_EQ(Stored("userPw"), "<unavailable>");
        EXPECT_EQ(Stored("userPw"), "<unavailable>");  // asked again, not remembered as given up

        WriteFile(IniPath(), "userName=erin\r\nuserIsRmPw=1\r\nuserIsAutoLnk=1\r\n");
        UserSettings s;
        PasswordLoad load = PasswordLoad::Read;
        ASSERT_TRUE(LoadSettingsFile(IniPath(), s, &load));
        EXPECT_EQ(load, PasswordLoad::Unreadable);
        EXPECT_EQ(s.userPw, "");

        PasswordSaved saved = PasswordSaved::Deleted;
        EXPECT_TRUE(SaveSettingsFile(IniPath(), s, PasswordSave::KeepStored, &saved));
        EXPECT_EQ(saved, PasswordSaved::Kept);
        s.userIsRmPw = false;
        EXPECT_FALSE(SaveSettingsFile(IniPath(), s, PasswordSave::FromRecord, &saved));
        EXPECT_EQ(saved, PasswordSaved::NotDeleted);
        EXPECT_NE(ReadFile(IniPath()).find("userIsRmPw=0\r\n"), std::string::npos);  // the file is written
        EXPECT_FALSE(WriteRegistryString("userPw", ""));
    }
    // Once the keyring gives it again, the item is still the one stored; then it goes.
    void ExpectStillStoredThenDeleted() {
        EXPECT_EQ(Stored("userPw"), kSecret);
        EXPECT_EQ(InKeyring(), kSecret);
        ASSERT_TRUE(WriteRegistryString("userPw", ""));
        EXPECT_EQ(KeyringItemCount(), 0);
        EXPECT_EQ(Stored("userPw"), "<none>");
    }
};

TEST_F(SecretService, StoresReadsReplacesAndDeletes) {
    ASSERT_TRUE(WriteRegistryString("userPw", kSecret));
    EXPECT_EQ(InKeyring(), kSecret);
    EXPECT_FALSE(test::fs::exists(FallbackFile()));
    EXPECT_EQ(Stored("userPw"), kSecret);

    ASSERT_TRUE(WriteRegistryString("userPw", "second"));
    EXPECT_EQ(InKeyring(), "second");
    EXPECT_EQ(Stored("userPw"), "second");

    ASSERT_TRUE(WriteRegistryString("userPw", ""));
    EXPECT_EQ(InKeyring(), std::nullopt);
    EXPECT_EQ(Stored("userPw"), "<none>");
}

TEST_F(SecretService, AnOlderFallbackFileIsReplacedByTheKeyringItem) {
    test::fs::create_directories(Path("data/Vemba8021xClient"));
    WriteFile(FallbackFile(), "written-while-offline");
    EXPECT_EQ(Stored("userPw"), "written-while-offline");
    ASSERT_TRUE(WriteRegistryString("userPw", "now-online"));
    EXPECT_FALSE(test::fs::exists(FallbackFile()));
    EXPECT_EQ(InKeyring(), "now-online");
    ASSERT_TRUE(WriteRegistryString("userPw", ""));
}

TEST_F(SecretService, PlainPasswordMovesFromTheSettingsFileIntoTheKeyringAndNoFileHoldsIt) {
    WriteFile(IniPath(), std::string("userName=dave\r\nuserIsRmPw=1\r\nuserPw=") + kSecret + "\r\n");
    UserSettings s;
    ASSERT_TRUE(LoadSettingsFile(IniPath(), s));
    EXPECT_EQ(s.userPw, kSecret);
    ASSERT_TRUE(SaveSettingsFile(IniPath(), s));
    ASSERT_TRUE(WriteUpdateAnnouncement(IniPath(), 376, "http://x"));

    EXPECT_EQ(InKeyring(), kSecret);
    EXPECT_EQ(test::FilesContaining(Root(), kSecret), std::vector<std::string>{});
    UserSettings loaded;
    ASSERT_TRUE(LoadSettingsFile(IniPath(), loaded));
    EXPECT_EQ(loaded.userPw, kSecret);
    ASSERT_TRUE(WriteRegistryString("userPw", ""));
}

TEST_F(SecretService, ALockedKeyringIsUnavailableNotEmpty) {
    ASSERT_TRUE(WriteRegistryString("userPw", kSecret));
    {
        LockedKeyring locked;
        ASSERT_TRUE(locked.Locked());
        ExpectUnavailableAndKept();
        EXPECT_EQ(KeyringItemCount(), 1);
    }
    ExpectStillStoredThenDeleted();
}

TEST_F(SecretService, AKeyringThatNeverAnswersIsUnavailableAndAskedAgainEachTime) {
    ASSERT_TRUE(WriteRegistryString("userPw", kSecret));
    // Kept as it is to the end: setting it anew must not be what lets later calls through.
    SetSecretServiceTimeout(std::chrono::milliseconds(1000));
    {
        StoppedKeyring stopped;
        ASSERT_TRUE(stopped.Stopped());
        ExpectUnavailableAndKept();
    }
    // The time-outs above do not keep later calls from reaching the keyring again.
    ExpectStillStoredThenDeleted();
}

TEST_F(SecretService, APasswordTypedWhileLockedIsKeptAndMovesToTheKeyringLater) {
    ASSERT_TRUE(WriteRegistryString("userPw", "older"));
    UserSettings s;
    s.userIsRmPw = true;
    s.userPw = kSecret;
    PasswordSaved saved = PasswordSaved::Kept;
    {
        LockedKeyring locked;
        ASSERT_TRUE(locked.Locked());
        ASSERT_TRUE(SaveSettingsFile(IniPath(), s, PasswordSave::FromRecord, &saved));
        EXPECT_EQ(saved, PasswordSaved::Stored);
        EXPECT_EQ(ReadFile(FallbackFile()), kSecret);
        EXPECT_EQ(Stored("userPw"), kSecret);
    }
    EXPECT_EQ(Stored("userPw"), kSecret);  // the file, not the older keyring item
    ASSERT_TRUE(SaveSettingsFile(IniPath(), s, PasswordSave::FromRecord, &saved));
    EXPECT_EQ(InKeyring(), kSecret);
    EXPECT_FALSE(test::fs::exists(FallbackFile()));
    ASSERT_TRUE(WriteRegistryString("userPw", ""));
}

}  // namespace
}  // namespace vemba
