// The remembered password: the fallback file when no Secret Service answers, a real GNOME
// Keyring (SecretService* cases, run by with_keyring.sh), and moving a plain password out of
// the settings file.
#include "platform/secret_store.h"

#include <libsecret/secret.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>

#include <gtest/gtest.h>

#include "settings/settings_file.h"
#include "test_support.h"

namespace vemba {
namespace {

using test::ModeOf;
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
    EXPECT_EQ(ReadRegistryString("userPw"), kSecret);

    ASSERT_TRUE(WriteRegistryString("userPw", "replaced"));
    EXPECT_EQ(ReadRegistryString("userPw"), "replaced");

    ASSERT_TRUE(WriteRegistryString("userPw", ""));  // remember off
    EXPECT_FALSE(test::fs::exists(File()));
    EXPECT_EQ(ReadRegistryString("userPw"), "");
}

TEST_F(FallbackStore, LoosePermissionsAreTightenedAndBadNamesRefused) {
    test::fs::create_directories(Folder());
    ::chmod(Folder().c_str(), 0755);
    WriteFile(File(), "typed by hand\n");
    ::chmod(File().c_str(), 0644);
    EXPECT_EQ(ReadRegistryString("userPw"), "typed by hand");  // a line break at the end is not part of it

    ASSERT_TRUE(WriteRegistryString("userPw", "fresh"));
    EXPECT_EQ(ModeOf(File()), 0600u);
    EXPECT_EQ(ModeOf(Folder()), 0700u);

    EXPECT_FALSE(WriteRegistryString("../userPw", "x"));
    EXPECT_FALSE(WriteRegistryString("", "x"));
    EXPECT_EQ(ReadRegistryString("../userPw"), "");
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
    EXPECT_EQ(ReadRegistryString("userPw"), kSecret);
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
    EXPECT_EQ(ReadRegistryString("userPw"), "plain-old");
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

// Against the GNOME Keyring that with_keyring.sh starts on a private session bus.
class SecretService : public test::IsolatedHome {
protected:
    void SetUp() override {
        if (std::getenv("VEMBA_KEYRING_TEST") == nullptr)
            GTEST_SKIP() << "needs a private GNOME Keyring: run through tests/settings/with_keyring.sh";
        test::IsolatedHome::SetUp();
    }
    bool KeepSessionBus() const override { return true; }

    // What the keyring itself holds for our item, asked without the code under test.
    static std::optional<std::string> InKeyring() {
        static const SecretSchema schema = [] {
            SecretSchema s{};
            s.name = kSecretSchemaName;
            s.flags = SECRET_SCHEMA_NONE;
            s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
            s.attributes[1] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
            return s;
        }();
        GError* error = nullptr;
        gchar* value = secret_password_lookup_sync(&schema, nullptr, &error, "application", "Vemba8021xClient",
                                                   "key", "userPw", nullptr);
        if (error != nullptr) {
            ADD_FAILURE() << "keyring lookup failed: " << error->message;
            g_error_free(error);
            return std::nullopt;
        }
        if (value == nullptr) return std::nullopt;
        std::string copy(value);
        secret_password_free(value);
        return copy;
    }
    std::string FallbackFile() const { return Path("data/Vemba8021xClient/userPw"); }
};

TEST_F(SecretService, StoresReadsReplacesAndDeletes) {
    ASSERT_TRUE(WriteRegistryString("userPw", kSecret));
    EXPECT_EQ(InKeyring(), kSecret);
    EXPECT_FALSE(test::fs::exists(FallbackFile()));
    EXPECT_EQ(ReadRegistryString("userPw"), kSecret);

    ASSERT_TRUE(WriteRegistryString("userPw", "second"));
    EXPECT_EQ(InKeyring(), "second");
    EXPECT_EQ(ReadRegistryString("userPw"), "second");

    ASSERT_TRUE(WriteRegistryString("userPw", ""));
    EXPECT_EQ(InKeyring(), std::nullopt);
    EXPECT_EQ(ReadRegistryString("userPw"), "");
}

TEST_F(SecretService, AnOlderFallbackFileIsReplacedByTheKeyringItem) {
    test::fs::create_directories(Path("data/Vemba8021xClient"));
    WriteFile(FallbackFile(), "written-while-offline");
    EXPECT_EQ(ReadRegistryString("userPw"), "written-while-offline");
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

}  // namespace
}  // namespace vemba
