// Start at logon and the remembered password in the registry: exact values written, nothing
// else touched, DPAPI round trips, the older copy's value under HKEY_LOCAL_MACHINE read until
// the first write, and a blob that cannot be decrypted reported as such.
#include <windows.h>
#include <dpapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/autostart.h"
#include "platform/secret_store.h"
#include "tests/platform/windows/test_support.h"

namespace vemba {
namespace {

using test::DeleteRegTree;
using test::ReadRegValue;
using test::WriteRegText;

// Per-user or per-machine list of programs started at logon, depending on the root it is opened
// under; the tests read it under both roots to show that only the per-user copy changes.
const std::wstring kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Key of the program's own settings; the password tests expect the value written through
// kPasswordValueName under this key with the name "userPw".
const std::wstring kOurKey = L"Software\\Vemba8021xClient";

// Every value of the Run key, so that a test can show that nothing else changed.
std::vector<std::pair<std::wstring, std::wstring>> RunValues(HKEY root) {
    std::vector<std::pair<std::wstring, std::wstring>> values;
    HKEY key = nullptr;
    // A missing Run key yields an empty list, so a before-and-after comparison still works on a
    // machine without one.
    if (RegOpenKeyExW(root, kRunKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return values;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        // Both sizes are reset on each pass because RegEnumValueW overwrites them with the lengths
        // it read; the name length counts characters, the data size counts bytes.
        DWORD nameLength = 256;
        BYTE data[2048];
        DWORD size = sizeof(data);
        DWORD type = 0;
        // Any result other than success ends the list; the usual one is running past the last
        // value.
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        // The data is kept as wide text including its terminating null, and the value type is not
        // kept, so two lists compare equal only when names and raw texts match.
        values.emplace_back(name, std::wstring(reinterpret_cast<wchar_t*>(data), size / sizeof(wchar_t)));
    }
    RegCloseKey(key);
    // Sorting makes comparisons independent of the order in which the registry enumerates values,
    // for example after our value was deleted and written again.
    std::sort(values.begin(), values.end());
    return values;
}

// Each test starts with a value of another program in the user's Run key, so the tests can show
// that it is left alone; TearDown switches autostart off and removes that value again.
class Autostart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteRegText(HKEY_CURRENT_USER, kRunKey, L"SomeoneElse", L"C:\\Other\\other.exe /tray"));
    }
    void TearDown() override {
        SetAutoRun(false, "");
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"SomeoneElse");
            RegCloseKey(key);
        }
    }
};

// Snapshots of both Run keys before the first change are the baseline; our own value is stripped
// from the later snapshots before comparing.
TEST_F(Autostart, OnWritesTheProgramPathAndOffRemovesIt) {
    const auto machineBefore = RunValues(HKEY_LOCAL_MACHINE);
    auto userBefore = RunValues(HKEY_CURRENT_USER);

    ASSERT_TRUE(SetAutoRun(true, "C:\\Tools\\Vemba\\vemba8021x-client.exe"));
    const auto value = ReadRegValue(HKEY_CURRENT_USER, kRunKey, L"Vemba8021xClient");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(value->Text(), L"C:\\Tools\\Vemba\\vemba8021x-client.exe");
    auto userOn = RunValues(HKEY_CURRENT_USER);
    // Removing only our own name must leave exactly the values taken before, which shows that no
    // other value was added, changed or dropped.
    userOn.erase(std::remove_if(userOn.begin(), userOn.end(), [](auto& v) { return v.first == L"Vemba8021xClient"; }),
                 userOn.end());
    EXPECT_EQ(userOn, userBefore) << "only our value is added";

    // On again replaces our value (the program moved), still nothing else.
    ASSERT_TRUE(SetAutoRun(true, "D:\\Portable\\vemba8021x-client.exe"));
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kRunKey, L"Vemba8021xClient")->Text(),
              L"D:\\Portable\\vemba8021x-client.exe");

    ASSERT_TRUE(SetAutoRun(false, ""));
    EXPECT_FALSE(ReadRegValue(HKEY_CURRENT_USER, kRunKey, L"Vemba8021xClient"));
    EXPECT_EQ(RunValues(HKEY_CURRENT_USER), userBefore);
    // Switching off when no value exists must still report success.
    ASSERT_TRUE(SetAutoRun(false, "")) << "off twice is fine";
    EXPECT_EQ(RunValues(HKEY_LOCAL_MACHINE), machineBefore) << "the machine's Run key is never touched";
}

TEST_F(Autostart, PathsAreTakenAsTheyAreQuotedOnlyWithABlank) {
    // One call: the path handed over, whether SetAutoRun must accept it, and the exact text
    // expected in the registry when it does.
    struct Case {
        const char* path;
        bool accepted;
        const wchar_t* data;
    };
    // Absolute drive and UNC paths are stored as given, a path containing a blank gets surrounding
    // quotes, and a non-ASCII path must come back unchanged as wide text; bare names, relative
    // paths, drive-relative paths without a backslash and the empty string are refused.
    const Case cases[] = {
        {"C:\\Tools\\client.exe", true, L"C:\\Tools\\client.exe"},
        {"\\\\server\\share\\client.exe", true, L"\\\\server\\share\\client.exe"},
        {"C:\\Program Files\\Vemba\\client.exe", true, L"\"C:\\Program Files\\Vemba\\client.exe\""},
        {"C:\\工具\\客户端.exe", true, L"C:\\\u5de5\u5177\\\u5ba2\u6237\u7aef.exe"},
        {"client.exe", false, nullptr},
        {"Tools\\client.exe", false, nullptr},
        {"C:client.exe", false, nullptr},
        {"", false, nullptr},
    };
    for (const Case& c : cases) {
        // Each case starts from no value, so a refused path shows that nothing was written, rather
        // than showing the previous case's value.
        SetAutoRun(false, "");
        EXPECT_EQ(SetAutoRun(true, c.path), c.accepted) << c.path;
        const auto value = ReadRegValue(HKEY_CURRENT_USER, kRunKey, L"Vemba8021xClient");
        if (c.accepted) {
            ASSERT_TRUE(value) << c.path;
            EXPECT_EQ(value->Text(), c.data) << c.path;
        } else {
            EXPECT_FALSE(value) << c.path;
        }
    }
}

// Registry places of the password, cleaned before and after each test.
class PasswordStore : public ::testing::Test {
protected:
    // Cleaning before as well as after means a value left by an aborted earlier run cannot decide
    // a test.
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    // Removes our key from every place a value could sit: the user's key, the machine's key in
    // both the 64-bit and the 32-bit registry view, and the two per-user VirtualStore copies that
    // Windows uses for redirected machine writes of unelevated programs.
    static void Clean() {
        DeleteRegTree(HKEY_CURRENT_USER, kOurKey);
        DeleteRegTree(HKEY_LOCAL_MACHINE, kOurKey, KEY_WOW64_64KEY);
        DeleteRegTree(HKEY_LOCAL_MACHINE, kOurKey, KEY_WOW64_32KEY);
        DeleteRegTree(HKEY_CURRENT_USER, L"Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\WOW6432Node\\Vemba8021xClient");
        DeleteRegTree(HKEY_CURRENT_USER, L"Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Vemba8021xClient");
    }
    // Seals the UTF-16 bytes of the text, without a terminating null, with DPAPI for the current
    // user and no extra entropy; CRYPTPROTECT_UI_FORBIDDEN keeps any prompt from appearing.
    // Returns an empty vector when sealing fails.
    static std::vector<BYTE> Protect(const std::wstring& text) {
        DATA_BLOB in{static_cast<DWORD>(text.size() * sizeof(wchar_t)),
                     reinterpret_cast<BYTE*>(const_cast<wchar_t*>(text.data()))};
        DATA_BLOB out{};
        if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
        std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
        // CryptProtectData hands back a buffer that the caller must release with LocalFree, so the
        // bytes are copied out first.
        LocalFree(out.pbData);
        return blob;
    }
    // Plain byte search, used to show that neither encoding of the password appears anywhere in
    // the stored blob.
    static bool Contains(const std::vector<BYTE>& haystack, const void* needle, std::size_t size) {
        const auto* n = static_cast<const BYTE*>(needle);
        return std::search(haystack.begin(), haystack.end(), n, n + size) != haystack.end();
    }
};

TEST_F(PasswordStore, RoundTripsThroughDpapiAndNeverStoresThePlainText) {
    // The passwords cover blanks and quotes, mixed non-ASCII text including a character outside
    // the BMP, and a 63-character string.
    for (const std::string& password : std::vector<std::string>{"secret", "p@ss word \"quoted\"", "密码Pässwörd🔑", std::string(63, 'x')}) {
        ASSERT_TRUE(WriteRegistryString(kPasswordValueName, password)) << password;
        const auto raw = ReadRegValue(HKEY_CURRENT_USER, kOurKey, L"userPw");
        ASSERT_TRUE(raw) << password;
        // The stored value must be binary, which is how a DPAPI blob is told apart from the plain
        // REG_SZ form read in a later test.
        EXPECT_EQ(raw->type, static_cast<DWORD>(REG_BINARY));
        const std::wstring wide = Utf8ToWide(password);
        EXPECT_FALSE(Contains(raw->data, password.data(), password.size())) << password;
        // Checks the UTF-16 form as well, since a writer could leak either the UTF-8 bytes or the
        // wide ones.
        EXPECT_FALSE(Contains(raw->data, wide.data(), wide.size() * sizeof(wchar_t))) << password;
        const SecretRead read = ReadRegistryString(kPasswordValueName);
        EXPECT_EQ(read.state, SecretReadState::Found) << password;
        EXPECT_EQ(read.text, password);
    }
}

TEST_F(PasswordStore, AnEmptyWriteDeletesTheValue) {
    ASSERT_TRUE(WriteRegistryString(kPasswordValueName, "secret"));
    ASSERT_TRUE(WriteRegistryString(kPasswordValueName, ""));
    EXPECT_FALSE(ReadRegValue(HKEY_CURRENT_USER, kOurKey, L"userPw"));
    EXPECT_EQ(ReadRegistryString(kPasswordValueName).state, SecretReadState::NoneStored);
    // Deleting a value that is not there must still succeed and leave the state NoneStored.
    EXPECT_TRUE(WriteRegistryString(kPasswordValueName, "")) << "deleting what is not there is fine";
    EXPECT_EQ(ReadRegistryString(kPasswordValueName).state, SecretReadState::NoneStored);
}

TEST_F(PasswordStore, ABlobThatCannotBeDecryptedIsUnavailableNotEmpty) {
    // Sealed with a key this program never uses (as another user's or machine's blob is),
    // cut short, and no DPAPI blob at all.
    const std::wstring text = L"secret";
    const std::string entropyText = "other program";
    // Wide bytes of the text without a terminator, laid out the same way as in Protect.
    DATA_BLOB in{static_cast<DWORD>(text.size() * sizeof(wchar_t)),
                 reinterpret_cast<BYTE*>(const_cast<wchar_t*>(text.data()))};
    // A blob sealed with this entropy can only be opened by a caller that passes the same entropy,
    // so the program's reader has to fail on it.
    DATA_BLOB entropy{static_cast<DWORD>(entropyText.size()),
                      reinterpret_cast<BYTE*>(const_cast<char*>(entropyText.data()))};
    DATA_BLOB out{};
    ASSERT_TRUE(CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    const std::vector<BYTE> foreign(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    std::vector<BYTE> cut = Protect(L"secret");
    // Halving the blob keeps a valid-looking start but loses the rest, so decryption has to fail.
    cut.resize(cut.size() / 2);
    const BYTE garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Each bad blob replaces the previous one under the same name, so every pass tests a single
    // blob.
    for (const auto& data : {foreign, cut, std::vector<BYTE>(garbage, garbage + sizeof garbage)}) {
        ASSERT_TRUE(test::WriteRegValue(HKEY_CURRENT_USER, kOurKey, L"userPw", REG_BINARY, data.data(),
                                        static_cast<DWORD>(data.size())));
        const SecretRead read = ReadRegistryString(kPasswordValueName);
        EXPECT_EQ(read.state, SecretReadState::Unavailable) << data.size() << " bytes";
        // Unavailable carries no text, so a caller cannot mistake a lost password for an empty
        // one.
        EXPECT_TRUE(read.text.empty());
    }
    // A value of a type this program never wrote is not "none" either.
    const DWORD number = 7;
    ASSERT_TRUE(test::WriteRegValue(HKEY_CURRENT_USER, kOurKey, L"userPw", REG_DWORD, &number, sizeof number));
    EXPECT_EQ(ReadRegistryString(kPasswordValueName).state, SecretReadState::Unavailable);
}

TEST_F(PasswordStore, AUserPlainValueIsReadAndTheNextWriteProtectsIt) {
    // A plain REG_SZ value written by hand is accepted as a stored password and converted to UTF-8
    // when read.
    ASSERT_TRUE(WriteRegText(HKEY_CURRENT_USER, kOurKey, L"userPw", L"pl\u00e4in"));
    EXPECT_EQ(ReadRegistryString(kPasswordValueName).text, "pläin");
    // Writing the same text back turns the plain value into a binary, protected one that still
    // reads the same.
    ASSERT_TRUE(WriteRegistryString(kPasswordValueName, "pläin"));
    EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kOurKey, L"userPw")->type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(ReadRegistryString(kPasswordValueName).text, "pläin");
}

TEST_F(PasswordStore, TheOlderCopysMachineValueIsReadUntilTheFirstWrite) {
    // A place where an older copy could have left the password; blob tells whether that copy
    // sealed it with DPAPI or stored it as plain text.
    struct Place {
        HKEY root;
        std::wstring key;
        REGSAM view;
        bool blob;
    };
    // Both machine views in plain form, the 32-bit view also sealed, and the per-user VirtualStore
    // copy of the 32-bit machine key.
    const Place places[] = {
        {HKEY_LOCAL_MACHINE, kOurKey, KEY_WOW64_64KEY, false},
        {HKEY_LOCAL_MACHINE, kOurKey, KEY_WOW64_32KEY, true},
        {HKEY_LOCAL_MACHINE, kOurKey, KEY_WOW64_32KEY, false},
        {HKEY_CURRENT_USER, L"Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\WOW6432Node\\Vemba8021xClient", 0,
         false},
    };
    // After the older value is found, one pass saves a new password and the other saves the empty
    // string, which deletes it.
    for (const auto& then : {std::string("new secret"), std::string()}) {
        for (const Place& place : places) {
            // Each place starts from nothing, so only that place's value can be found.
            Clean();
            // Non-ASCII on purpose, so the reader's conversion from wide text to UTF-8 is checked
            // for every place.
            const std::wstring old = L"\u65e7old";
            if (place.blob) {
                const auto blob = Protect(old);
                ASSERT_TRUE(test::WriteRegValue(place.root, place.key, L"userPw", REG_BINARY, blob.data(),
                                                static_cast<DWORD>(blob.size()), place.view));
            } else {
                ASSERT_TRUE(WriteRegText(place.root, place.key, L"userPw", old, place.view));
            }
            const SecretRead first = ReadRegistryString(kPasswordValueName);
            EXPECT_EQ(first.state, SecretReadState::Found) << WideToUtf8(place.key);
            EXPECT_EQ(first.text, "旧old") << WideToUtf8(place.key);
            // Reading twice shows the first read does not consume or move the older value.
            EXPECT_EQ(ReadRegistryString(kPasswordValueName).text, "旧old") << "read as often as asked until a write";

            // The next save goes to the user's key; the older value is never read again, even
            // after the user's value is deleted (it would bring back a forgotten password).
            ASSERT_TRUE(WriteRegistryString(kPasswordValueName, then));
            // After a non-empty save this is the new password; after an empty save it is the empty
            // text.
            const SecretRead after = ReadRegistryString(kPasswordValueName);
            EXPECT_EQ(after.text, then) << WideToUtf8(place.key);
            if (!then.empty()) {
                EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kOurKey, L"userPw")->type, static_cast<DWORD>(REG_BINARY));
                // Deleting the new value as well makes both branches reach the same NoneStored
                // check below.
                ASSERT_TRUE(WriteRegistryString(kPasswordValueName, ""));
            }
            EXPECT_EQ(ReadRegistryString(kPasswordValueName).state, SecretReadState::NoneStored)
                << WideToUtf8(place.key);
            // A plain copy is deleted (under Wine the test may write the machine's key; a normal
            // Windows user could only delete the per-user copy); a protected one is kept.
            EXPECT_EQ(ReadRegValue(place.root, place.key, L"userPw", place.view).has_value(), place.blob)
                << WideToUtf8(place.key);
        }
    }
}

TEST_F(PasswordStore, NamesOutsideTheAllowedSetAreRefused) {
    // The empty name, a leading dot, a backslash, a blank and a non-ASCII character are all
    // refused.
    for (const char* name : {"", ".hidden", "user\\Pw", "a b", "名"}) {
        EXPECT_FALSE(WriteRegistryString(name, "x")) << name;
        // A refused name reads as NoneStored rather than Unavailable.
        EXPECT_EQ(ReadRegistryString(name).state, SecretReadState::NoneStored) << name;
    }
}

}  // namespace
}  // namespace vemba
