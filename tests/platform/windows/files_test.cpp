// Where the settings live and the file helpers on Windows: the program's folder when it is
// writable, %APPDATA% otherwise; whole-file replacement, the read-only mark, and the run log's
// shared file with its lock.
#include <windows.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "platform/app_folder.h"
#include "platform/file_io.h"
#include "tests/platform/windows/access_list.h"
#include "tests/platform/windows/test_support.h"

namespace vemba {
namespace {

using namespace std::chrono_literals;
using test::TempFolder;

std::string RoamingAppData() {
    wchar_t* path = nullptr;
    std::string result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path))) result = WideToUtf8(path);
    CoTaskMemFree(path);
    return result;
}

std::string ProgramFiles() {
    wchar_t* path = nullptr;
    std::string result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &path))) result = WideToUtf8(path);
    CoTaskMemFree(path);
    return result;
}

std::string Read(const std::string& path) {
    std::string bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

TEST(SettingsFolder, ProgramPathIsThisTestProgram) {
    const std::string path = ProgramPath();
    ASSERT_GT(path.size(), 3u);
    EXPECT_EQ(path[1], ':') << path;
    EXPECT_TRUE(path.ends_with("\\platform_windows_tests.exe")) << path;
    EXPECT_EQ(ProgramDirectory() + "platform_windows_tests.exe", path);
    EXPECT_EQ(SettingsFilePath(), SettingsDirectory() + "VembaClientConfig.ini");
}

TEST(SettingsFolder, BesideTheProgramWhenItsFolderIsWritable) {
    TempFolder folder("vemba-portable");
    EXPECT_EQ(ChooseSettingsDirectory(folder.Path()), folder.Path());
    std::string noSeparator = folder.Path();
    noSeparator.pop_back();
    EXPECT_EQ(ChooseSettingsDirectory(noSeparator), folder.Path()) << "a trailing '\\' is added";
    EXPECT_TRUE(folder.Names().empty()) << "the write probe leaves nothing behind";
}

TEST(SettingsFolder, InAppDataWhenTheProgramsFolderCannotBeWritten) {
    const std::string appData = RoamingAppData();
    ASSERT_FALSE(appData.empty());
    const std::string expected = appData + "\\Vemba8021xClient\\";
    std::error_code ignored;
    std::filesystem::remove_all(test::FsPath(expected), ignored);

    // Z: is Wine's view of the Linux root: nobody, not even root, creates files in /proc.
    const bool haveProc = GetFileAttributesW(L"Z:\\proc") != INVALID_FILE_ATTRIBUTES;
    std::vector<std::string> folders = {"C:\\vemba-no-such-folder\\", "", ProgramFiles() + "\\Vemba\\"};
    if (haveProc) folders.push_back("Z:\\proc\\");
    for (const std::string& folder : folders) {
        EXPECT_EQ(ChooseSettingsDirectory(folder), expected) << folder;
        EXPECT_TRUE(std::filesystem::is_directory(test::FsPath(expected))) << "created when missing";
    }
    // An installed copy uses %APPDATA% even where it could write (an administrator; Wine).
    const std::string installed = ProgramFiles() + "\\Vemba Test";
    CreateDirectoryW(Utf8ToWide(installed).c_str(), nullptr);
    EXPECT_TRUE(IsWritableDirectory(installed));
    EXPECT_EQ(ChooseSettingsDirectory(installed), expected);
    RemoveDirectoryW(Utf8ToWide(installed).c_str());
}

TEST(FileHelpers, DirectoryOfKeepsTheLastSeparator) {
    struct Case {
        const char* path;
        const char* dir;
    };
    const Case cases[] = {
        {"C:\\a\\b.ini", "C:\\a\\"}, {"C:/a/b.ini", "C:/a/"}, {"C:\\a/b\\c", "C:\\a/b\\"},
        {"\\\\srv\\share\\x", "\\\\srv\\share\\"}, {"b.ini", ".\\"}, {"C:\\", "C:\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(DirectoryOf(c.path), c.dir) << c.path;
}

TEST(FileHelpers, AtomicWriteCreatesAndReplacesLeavingNoTemporaryFile) {
    TempFolder folder("vemba-files");
    const std::string path = folder / "设置.ini";
    ASSERT_TRUE(WriteFileAtomically(path, "first\r\n"));
    EXPECT_EQ(Read(path), "first\r\n");
    ASSERT_TRUE(WriteFileAtomically(path, std::string("second\0with nul", 15)));
    EXPECT_EQ(Read(path), std::string("second\0with nul", 15));
    ASSERT_TRUE(WriteFileAtomically(path, ""));
    EXPECT_EQ(Read(path), "");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"设置.ini"});

    // A hidden file stays hidden.
    SetFileAttributesW(Utf8ToWide(path).c_str(), FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(WriteFileAtomically(path, "third"));
    EXPECT_NE(GetFileAttributesW(Utf8ToWide(path).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST(FileHelpers, AReadOnlyFileIsNotReplaced) {
    TempFolder folder("vemba-files");
    const std::string path = folder / "VembaClientConfig.ini";
    ASSERT_TRUE(WriteFileAtomically(path, "kept"));
    ASSERT_TRUE(SetFileAttributesW(Utf8ToWide(path).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(CanReplaceFile(path));
    EXPECT_FALSE(WriteFileAtomically(path, "lost"));
    EXPECT_EQ(Read(path), "kept");
    EXPECT_EQ(folder.Names().size(), 1u);
    // A folder is no file to replace, and a missing folder takes nothing.
    EXPECT_FALSE(WriteFileAtomically(folder.Path(), "x"));
    EXPECT_FALSE(WriteFileAtomically(folder / "missing\\x.ini", "x"));
    // A new file with a mode without write bits is made read-only.
    ASSERT_TRUE(WriteFileAtomically(folder / "ro.txt", "x", 0444));
    EXPECT_NE(GetFileAttributesW(Utf8ToWide(folder / "ro.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST(FileHelpers, ReadsWholeFilesUpToTheLimitAndMakesFolders) {
    TempFolder folder("vemba-files");
    const std::string path = folder / "big.bin";
    ASSERT_TRUE(WriteFileAtomically(path, std::string(100000, 'z')));
    std::string bytes = "old";
    EXPECT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ(bytes.size(), 100000u);
    EXPECT_FALSE(ReadWholeFile(path, bytes, 99999));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(ReadWholeFile(folder / "missing", bytes));
    EXPECT_FALSE(ReadWholeFile(folder.Path(), bytes));

    const std::string deep = folder / "a\\b/c\\文件夹";
    EXPECT_TRUE(MakeDirectories(deep, 0700));
    EXPECT_TRUE(MakeDirectories(deep + "\\", 0700));
    EXPECT_TRUE(IsWritableDirectory(deep));
    EXPECT_FALSE(MakeDirectories(path + "\\sub", 0700)) << "a file is in the way";
    EXPECT_TRUE(CreateEmptyFileIfMissing(deep + "\\x.ini"));
    EXPECT_TRUE(FileExists(deep + "\\x.ini"));
    EXPECT_FALSE(FileExists(deep));
}

TEST(SharedFile, ALockHeldByAnotherHandleMakesTryLockGiveUpWithinItsLimit) {
    TempFolder folder("vemba-shared");
    const std::string path = folder / "RunLog.txt";
    SharedFile holder;
    SharedFile other;
    ASSERT_TRUE(holder.Open(path));
    ASSERT_TRUE(other.Open(path));
    ASSERT_TRUE(holder.TryLock(0ms));

    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(other.TryLock(200ms));
    const auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(waited, 150ms) << "it tries again until the limit";
    EXPECT_LT(waited, 2s) << "and not much longer";

    // The lock keeps writers out, not readers: the content stays readable meanwhile.
    ASSERT_TRUE(holder.Append("line 1\r\n", 0));
    EXPECT_EQ(Read(path), "line 1\r\n");

    ASSERT_TRUE(holder.Close());
    EXPECT_TRUE(other.TryLock(0ms)) << "closing releases the lock";
}

TEST(SharedFile, TwoCopiesAppendToOneFileAndSeeAReplacement) {
    TempFolder folder("vemba-shared");
    const std::string path = folder / "RunLog.txt";
    SharedFile first;
    SharedFile second;
    ASSERT_TRUE(first.Open(path));
    ASSERT_TRUE(second.Open(path));
    ASSERT_TRUE(first.Append("a\r\n", 0));
    ASSERT_TRUE(second.Append("b\r\n", 3));
    ASSERT_TRUE(first.Append("c\r\n", 6));
    std::int64_t size = 0;
    mode_t mode = 0;
    ASSERT_TRUE(second.Stat(size, mode));
    EXPECT_EQ(size, 9);
    EXPECT_NE(mode & 0200, 0);
    std::string out;
    ASSERT_TRUE(second.ReadAt(3, 100, out));
    EXPECT_EQ(out, "b\r\nc\r\n");

    // A writer replaces the file while both copies hold it open (the run log's conversion
    // does so under its lock): the handles then no longer name what is at the path.
    EXPECT_TRUE(first.IsStillAt(path));
    ASSERT_TRUE(first.TryLock(0ms));
    ASSERT_TRUE(WriteFileAtomically(path, "converted\r\n"));
    EXPECT_FALSE(first.IsStillAt(path));
    EXPECT_FALSE(second.IsStillAt(path));
    SharedFile again;
    ASSERT_TRUE(again.Open(path));
    EXPECT_TRUE(again.IsStillAt(path));
    EXPECT_FALSE(again.IsStillAt(folder / "other.txt"));
    EXPECT_EQ(Read(path), "converted\r\n");
}

// The program takes commands to run from a file only when it is the user's own and no one
// else may change it. Each case adds one allow entry to a new file of the user's; Wine keeps
// only entries that Unix mode bits express (the owner's, SYSTEM's, everyone's), so the others
// are shown on Windows only.
TEST(FileHelpers, PrivateFileIsTheUsersOwnThatNoOtherAccountMayChange) {
    TempFolder folder("vemba-private");
    struct Case {
        const char* what;
        WELL_KNOWN_SID_TYPE who;
        DWORD rights;
        bool isPrivate;
    };
    const Case cases[] = {
        {"everyone may read and run it", WinWorldSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, true},
        {"SYSTEM may do anything", WinLocalSystemSid, FILE_ALL_ACCESS, true},
        {"Administrators may do anything", WinBuiltinAdministratorsSid, FILE_ALL_ACCESS, true},
        {"an entry for CREATOR OWNER", WinCreatorOwnerSid, FILE_ALL_ACCESS, true},
        {"everyone may write", WinWorldSid, FILE_GENERIC_WRITE, false},
        {"everyone may do anything", WinWorldSid, FILE_ALL_ACCESS, false},
        {"Users may append", WinBuiltinUsersSid, FILE_APPEND_DATA, false},
        {"Authenticated Users may write", WinAuthenticatedUserSid, FILE_WRITE_DATA, false},
        {"Guests may change the access list", WinBuiltinGuestsSid, WRITE_DAC, false},
        {"Users may take ownership", WinBuiltinUsersSid, WRITE_OWNER, false},
    };
    int shown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "VembaClientConfig.ini";
        DeleteFileW(Utf8ToWide(path).c_str());
        ASSERT_TRUE(WriteFileAtomically(path, "dhcpRenewCommand=x\r\n"));
        ASSERT_TRUE(IsPrivateToUser(path)) << "a new file of the user's own";
        if (!test::GrantAccess(Utf8ToWide(path), c.who, c.rights)) {
            std::cout << "not shown here, the system keeps no such entry: " << c.what << "\n";
            continue;
        }
        ++shown;
        EXPECT_EQ(IsPrivateToUser(path), c.isPrivate);
    }
    EXPECT_GE(shown, 3) << "at least the entries for everyone and SYSTEM are kept everywhere";

    // No access list at all lets everyone do anything.
    const std::string open = folder / "open.ini";
    ASSERT_TRUE(WriteFileAtomically(open, "x"));
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(Utf8ToWide(open).c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(IsPrivateToUser(open));
    // A folder, or nothing at all, is no file to take commands from.
    EXPECT_FALSE(IsPrivateToUser(folder.Path()));
    EXPECT_FALSE(IsPrivateToUser(folder / "missing.ini"));

    // A file of another account, even one only that account may write. Windows lets a user
    // give a file away only with a privilege; under Wine the owner is the Unix owner, and the
    // test's fixture gives such a file (tests/platform/CMakeLists.txt).
    const char* foreign = std::getenv("VEMBA_FOREIGN_OWNED_FILE");
    if (foreign == nullptr || !FileExists(foreign)) {
        std::cout << "not shown here, no file of another account: VEMBA_FOREIGN_OWNED_FILE\n";
        return;
    }
    EXPECT_FALSE(IsPrivateToUser(foreign)) << foreign;
}

}  // namespace
}  // namespace vemba
