// Loading and saving the settings record and the update announcement in the settings file.
#include "settings/settings_file.h"

#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <functional>
#include <iostream>

#include <gtest/gtest.h>

#include "platform/secret_store.h"
#include "test_support.h"
#if defined(_WIN32)
#include "tests/platform/windows/access_list.h"
#endif

namespace vemba {
namespace {

using test::ReadFile;
using test::Stored;
using test::WriteFile;

// Several tests use this record; with userIsRmPw false, saving it touches no password store, and
// its save into an empty file gives kFirstSave byte for byte.
UserSettings SampleSettings() {
    UserSettings s;
    s.userName = "alice";
    s.userAdp = "eth0";
    s.userIsRmPw = false;
    s.userIsAutoRun = true;
    s.userIsAutoLnk = false;
    s.userReTry = 3;
    s.userReLnk = 10;
    s.userRetryWait = 0;
    s.userTimeout = 5;
    return s;
}

// The exact bytes a first save of SampleSettings writes: each line ends in CRLF, flags are written
// as 0 or 1, and neither userPw nor isRunLog appears.
const char kFirstSave[] =
    "userName=alice\r\n"
    "userAdp=eth0\r\n"
    "userIsRmPw=0\r\n"
    "userIsAutoRun=1\r\n"
    "userIsAutoLnk=0\r\n"
    "userReTry=3\r\n"
    "userReLnk=10\r\n"
    "userRetryWait=0\r\n"
    "userTimeout=5\r\n";

class SettingsFile : public test::IsolatedHome {};

TEST_F(SettingsFile, FirstSaveWritesTheNineKeysInOrder) {
    // Into a file that does not exist yet, and into the empty file that a first start creates.
    EXPECT_TRUE(SaveSettingsFile(IniPath(), SampleSettings()));
    EXPECT_EQ(ReadFile(IniPath()), kFirstSave);

    // created.ini does not exist yet, and loading it creates it empty, which the next check
    // confirms; the save into that empty file must then match the save into the new one.
    const std::string created = Path("program/created.ini");
    UserSettings loaded;
    ASSERT_TRUE(LoadSettingsFile(created, loaded));
    EXPECT_EQ(ReadFile(created), "");
    EXPECT_TRUE(SaveSettingsFile(created, SampleSettings()));
    EXPECT_EQ(ReadFile(created), kFirstSave);
    // Nothing but the files themselves is left in the folder (no temporary files).
    EXPECT_EQ(std::distance(test::fs::directory_iterator(test::FsPath(Path("program"))),
                            test::fs::directory_iterator{}),
              2);
}

// The file mixes a comment, keys the record does not own, one owned key and a second section, to
// show a save rewrites only the owned keys of the first section.
TEST_F(SettingsFile, SaveKeepsForeignEntriesInPlaceAndNeverWritesIsRunLog) {
    WriteFile(IniPath(),
              "; my notes\r\n"
              "isRunLog=1\r\n"
              "newVersion=375\r\n"
              "updateUrl=http://example.org/get?a=1&b=2\r\n"
              "myKey=keep me\r\n"
              "userReTry=7\r\n"
              "\r\n"
              "[Other]\r\n"
              "userName=not mine\r\n");
    UserSettings s = SampleSettings();
    // Set to the opposite of the file's value, so the unchanged isRunLog=1 line below proves the
    // flag is not written.
    s.isRunLog = false;  // the record's flag is never written back
    ASSERT_TRUE(SaveSettingsFile(IniPath(), s));
    // userReTry is rewritten where it stood, 7 becoming 3; the eight owned keys the file lacked
    // follow it in record order, before the blank line and [Other], whose userName stays
    // untouched.
    EXPECT_EQ(ReadFile(IniPath()),
              "; my notes\r\n"
              "isRunLog=1\r\n"
              "newVersion=375\r\n"
              "updateUrl=http://example.org/get?a=1&b=2\r\n"
              "myKey=keep me\r\n"
              "userReTry=3\r\n"
              "userName=alice\r\n"
              "userAdp=eth0\r\n"
              "userIsRmPw=0\r\n"
              "userIsAutoRun=1\r\n"
              "userIsAutoLnk=0\r\n"
              "userReLnk=10\r\n"
              "userRetryWait=0\r\n"
              "userTimeout=5\r\n"
              "\r\n"
              "[Other]\r\n"
              "userName=not mine\r\n");
    UserSettings loaded;
    ASSERT_TRUE(LoadSettingsFile(IniPath(), loaded));
    // Loads the isRunLog=1 line the save left alone, so the flag comes back true although the
    // saved record had it false.
    EXPECT_TRUE(loaded.isRunLog);
    long version = 0;
    std::string url;
    ASSERT_TRUE(ReadUpdateAnnouncement(IniPath(), version, url));
    EXPECT_EQ(version, 375);
    EXPECT_EQ(url, "http://example.org/get?a=1&b=2");
}

TEST_F(SettingsFile, TextsSurviveSaveAndLoadUnchanged) {
    // VEMBA_SECRET_DIR is set so that any $NAME, ${NAME}, $(NAME) or %NAME% expansion on load
    // would show up as "/expanded" and fail the comparison.
    test::EnvOverride env;
    env.Set("VEMBA_SECRET_DIR", "/expanded");
    // Each text needs care to store: braces and backslashes, leading blanks and a trailing tab,
    // quotes, a dollar before digits, a lone percent sign, line breaks inside the value, and
    // non-ASCII letters.
    const char* kTexts[] = {
        "\\Device\\NPF_{2B1F9A33-77C4-4F0B-9E61-0C2D4E5F6A7B}",
        "  two leading blanks",
        "trailing tab\t",
        "\"quoted\"",
        "stu$2024 $VEMBA_SECRET_DIR ${VEMBA_SECRET_DIR} $(VEMBA_SECRET_DIR)",
        "%VEMBA_SECRET_DIR% 100%",
        "line\nbreak\rand\\backslash",
        "王小明",
    };
    // Each round saves into the same file again, so a text can only pass if the save replaced the
    // previous round's values.
    for (const char* text : kTexts) {
        UserSettings s = SampleSettings();
        s.userName = text;
        s.userAdp = text;
        ASSERT_TRUE(SaveSettingsFile(IniPath(), s)) << text;
        UserSettings loaded;
        ASSERT_TRUE(LoadSettingsFile(IniPath(), loaded)) << text;
        EXPECT_EQ(loaded.userName, text);
        EXPECT_EQ(loaded.userAdp, text);
    }
}

// A file with no owned keys: texts load empty, flags false, userReTry, userReLnk and userRetryWait
// load as 3, and userTimeout as 5.
TEST_F(SettingsFile, MissingKeysTakeTheDefaults) {
    WriteFile(IniPath(), "something=else\r\n");
    UserSettings s;
    ASSERT_TRUE(LoadSettingsFile(IniPath(), s));
    EXPECT_EQ(s.userName, "");
    EXPECT_EQ(s.userAdp, "");
    EXPECT_FALSE(s.userIsRmPw);
    EXPECT_FALSE(s.userIsAutoRun);
    EXPECT_FALSE(s.userIsAutoLnk);
    EXPECT_FALSE(s.isRunLog);
    EXPECT_EQ(s.userReTry, 3);
    EXPECT_EQ(s.userReLnk, 3);
    EXPECT_EQ(s.userRetryWait, 3);
    EXPECT_EQ(s.userTimeout, 5);
}

// One load check: a single line for the file, a lambda that picks one field of the loaded record
// as an int, and the value expected.
struct LoadCase {
    const char* line;
    std::function<int(const UserSettings&)> field;
    int expected;
};

TEST_F(SettingsFile, BadAndOutOfRangeNumbersFallBackToTheDefault) {
    const auto reTry = [](const UserSettings& s) { return s.userReTry; };
    const auto reLnk = [](const UserSettings& s) { return s.userReLnk; };
    const auto wait = [](const UserSettings& s) { return s.userRetryWait; };
    const auto timeout = [](const UserSettings& s) { return s.userTimeout; };
    const auto rmPw = [](const UserSettings& s) { return int{s.userIsRmPw}; };
    const auto autoLnk = [](const UserSettings& s) { return int{s.userIsAutoLnk}; };
    const auto runLog = [](const UserSettings& s) { return int{s.isRunLog}; };
    // The cases show the accepted ranges: userReTry 0 to 10, userRetryWait up to 6, userTimeout 0
    // to 9; anything past the range, negative, fractional, empty, non-numeric or too long for a
    // number takes the default. For flags, any integer other than 0 reads as 1 (2 and -1 both give
    // 1), while words like yes or true read as 0.
    const LoadCase cases[] = {
        {"userReTry=0", reTry, 0},          {"userReTry=10", reTry, 10},
        {"userReTry=11", reTry, 3},         {"userReTry=-1", reTry, 3},
        {"userReTry=abc", reTry, 3},        {"userReTry=2.5", reTry, 3},
        {"userReLnk=9", reLnk, 9},          {"userReLnk=99999999999999999999", reLnk, 3},
        {"userRetryWait=6", wait, 6},       {"userRetryWait=7", wait, 3},
        {"userRetryWait=", wait, 3},        {"userTimeout=0", timeout, 0},
        {"userTimeout=9", timeout, 9},      {"userTimeout=10", timeout, 5},
        {"userTimeout=five", timeout, 5},   {"userIsRmPw=2", rmPw, 1},
        {"userIsRmPw=yes", rmPw, 0},        {"userIsAutoLnk=-1", autoLnk, 1},
        {"isRunLog=1", runLog, 1},          {"isRunLog=true", runLog, 0},
    };
    for (const auto& c : cases) {
        // Only the case's line is written, so every other field takes its default and each case
        // checks a single field.
        WriteFile(IniPath(), std::string(c.line) + "\r\n");
        UserSettings s;
        ASSERT_TRUE(LoadSettingsFile(IniPath(), s)) << c.line;
        EXPECT_EQ(c.field(s), c.expected) << c.line;
    }
}

// The name and the note hold bytes that are not valid UTF-8, and userReTry holds a single such
// byte.
TEST_F(SettingsFile, InvalidUtf8FileLoadsAndSavesWithoutLosingOtherLines) {
    const std::string foreign = "note=\xB2\xE2\xCA\xD4 gbk bytes\r\n";
    WriteFile(IniPath(), "userName=\xD5\xC5\xC8\xFD\r\n" + foreign + "userReTry=\xFF\r\n");
    UserSettings s;
    ASSERT_TRUE(LoadSettingsFile(IniPath(), s));
    // The name loads as the replacement sequence given here rather than failing the load, and the
    // bad userReTry byte counts as a bad number, giving the default 3.
    EXPECT_EQ(s.userName, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(s.userReTry, 3);
    s.userAdp = "eth0";
    ASSERT_TRUE(SaveSettingsFile(IniPath(), s));
    const std::string saved = ReadFile(IniPath());
    // The note line, which the record does not own, is written back with its original bytes.
    EXPECT_NE(saved.find(foreign), std::string::npos);
    UserSettings again;
    ASSERT_TRUE(LoadSettingsFile(IniPath(), again));
    EXPECT_EQ(again.userName, s.userName);
}

// Each failed write must leave the file's bytes unchanged, including the plain userPw line.
TEST_F(SettingsFile, ReadOnlyFileOrFolderIsLeftAsItWas) {
    const std::string before = "userName=keep\r\nuserPw=plain-old\r\nuserIsRmPw=1\r\n";
    WriteFile(IniPath(), before);
    UserSettings s = SampleSettings();
    s.userIsRmPw = true;
    s.userPw = "new-secret";

    // On Windows the permission bits set or clear the file's read-only mark.
    test::fs::permissions(test::FsPath(IniPath()), test::fs::perms(0444));
    EXPECT_FALSE(SaveSettingsFile(IniPath(), s));
    EXPECT_EQ(ReadFile(IniPath()), before);
    // The failed save stored no password either, so nothing is stored when the file cannot be
    // written.
    EXPECT_EQ(Stored(kPasswordValueName), "<none>");  // the password was not stored either
    EXPECT_FALSE(WriteUpdateAnnouncement(IniPath(), 400, "http://x"));
    EXPECT_EQ(ReadFile(IniPath()), before);
    UserSettings loaded;  // reading a read-only file still works
    ASSERT_TRUE(LoadSettingsFile(IniPath(), loaded));
    EXPECT_EQ(loaded.userPw, "plain-old");

    // The file is made writable again so the next failure can come only from the folder.
    test::fs::permissions(test::FsPath(IniPath()), test::fs::perms(0644));
    // Skips when the folder cannot be made unwritable for this process; the read-only file checks
    // above have already passed.
    if (!test::SetFolderWritable(Path("program"), false))
        GTEST_SKIP() << "the read-only file passed; this system lets us write in a folder that denies it";
    // With a writable file in a folder that denies writing, the save still fails and the file
    // keeps its bytes.
    EXPECT_FALSE(SaveSettingsFile(IniPath(), s));
    EXPECT_EQ(ReadFile(IniPath()), before);

    // No file and a folder where none can be created: nothing loaded, the record untouched.
    UserSettings untouched;
    // 42 is outside the 0 to 10 range a load accepts, so seeing it afterwards shows the failed
    // load neither defaulted nor changed the record.
    untouched.userReTry = 42;
    EXPECT_FALSE(LoadSettingsFile(Path("program/absent.ini"), untouched));
    EXPECT_EQ(untouched.userReTry, 42);
    // Makes the folder writable again for the rest of the test environment.
    test::SetFolderWritable(Path("program"), true);
}

// Linux only: MinGW's std::filesystem makes no symbolic links, and Windows lets only a
// privileged user (or developer mode) make one.
#if !defined(_WIN32)
TEST_F(SettingsFile, SaveThroughALinkReplacesTheTargetAndKeepsTheLink) {
    // IniPath becomes a link to real.ini, which holds a foreign key and mode 0600.
    const std::string target = Path("home/real.ini");
    WriteFile(target, "mine=1\r\n");
    ::chmod(target.c_str(), 0600);
    test::fs::create_symlink(target, IniPath());
    ASSERT_TRUE(SaveSettingsFile(IniPath(), SampleSettings()));
    EXPECT_TRUE(test::fs::is_symlink(IniPath()));
    // The save went into the target: its foreign line stays first, the nine keys follow, the link
    // is still a link, and the target keeps mode 0600.
    EXPECT_EQ(ReadFile(target), std::string("mine=1\r\n") + kFirstSave);
    EXPECT_EQ(test::ModeOf(target), 0600u);
}
#endif

TEST_F(SettingsFile, UpdateAnnouncementIsStoredBesideTheSettings) {
    long version = -1;
    std::string url = "unchanged";
    // Reading from a missing file creates it empty and overwrites both outputs: version -1 becomes
    // 0, and "unchanged" becomes empty.
    ASSERT_TRUE(ReadUpdateAnnouncement(IniPath(), version, url));  // creates the empty file
    EXPECT_EQ(version, 0);
    EXPECT_EQ(url, "");
    ASSERT_TRUE(SaveSettingsFile(IniPath(), SampleSettings()));
    // The two announcement lines go after the nine keys; the URL's space is kept verbatim.
    ASSERT_TRUE(WriteUpdateAnnouncement(IniPath(), 375, "http://dl.example.org/v375 setup.exe"));
    EXPECT_EQ(ReadFile(IniPath()),
              std::string(kFirstSave) + "newVersion=375\r\nupdateUrl=http://dl.example.org/v375 setup.exe\r\n");
    // A later save of the settings must keep the announcement lines, as the read after it shows.
    ASSERT_TRUE(SaveSettingsFile(IniPath(), SampleSettings()));
    ASSERT_TRUE(ReadUpdateAnnouncement(IniPath(), version, url));
    EXPECT_EQ(version, 375);
    EXPECT_EQ(url, "http://dl.example.org/v375 setup.exe");

    // A version that is not a number reads as 0.
    WriteFile(IniPath(), "newVersion=soon\r\n");
    ASSERT_TRUE(ReadUpdateAnnouncement(IniPath(), version, url));
    EXPECT_EQ(version, 0);
}

// The DHCP commands are run by the program: only the user's own file, writable by no one
// else, may name them.
TEST_F(SettingsFile, DhcpCommandsComeOnlyFromAFileOnlyTheUserMayWrite) {
    // The release command holds a quoted argument and both hold the {interface} placeholder, which
    // must come back verbatim when the file is accepted.
    WriteFile(IniPath(),
              "userName=alice\r\n"
              "dhcpReleaseCommand=/usr/local/bin/lease \"drop it\" {interface}\r\n"
              "dhcpRenewCommand=/usr/local/bin/lease renew {interface}\r\n");
#if defined(_WIN32)
    // The access list of the user's own file, with one more entry for another account.
    struct Case {
        const char* what;
        WELL_KNOWN_SID_TYPE who;
        DWORD rights;  // 0: no entry added
        bool taken;
    };
    // Letting another account read keeps the commands, but any added write entry, for Users or for
    // everyone, makes both come back empty.
    const Case cases[] = {
        {"user only", WinWorldSid, 0, true},
        {"others may read", WinWorldSid, FILE_GENERIC_READ, true},
        {"users may write", WinBuiltinUsersSid, FILE_GENERIC_WRITE, false},
        {"anyone may write", WinWorldSid, FILE_GENERIC_WRITE, false},
    };
    const std::string content = ReadFile(IniPath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is deleted and written anew so each case starts from a fresh access list, with
        // no entry left from the case before.
        test::fs::remove(test::FsPath(IniPath()));
        WriteFile(IniPath(), content);
        // When the system will not keep the extra entry, the case is reported and skipped instead
        // of failed.
        if (c.rights != 0 && !test::GrantAccess(test::FsPath(IniPath()).wstring(), c.who, c.rights)) {
            std::cout << "not shown here, the system keeps no such entry: " << c.what << "\n";
            continue;
        }
        const AddressCommandLines got = ReadAddressCommandLines(IniPath());
        EXPECT_EQ(got.release, c.taken ? "/usr/local/bin/lease \"drop it\" {interface}" : "");
        EXPECT_EQ(got.renew, c.taken ? "/usr/local/bin/lease renew {interface}" : "");
    }
#else
    struct Case {
        const char* what;
        mode_t mode;
        bool taken;
    };
    // Group or other read bits are allowed, but either write bit makes both commands come back
    // empty.
    const Case cases[] = {
        {"user only", 0600, true},
        {"others may read", 0644, true},
        {"group may write", 0664, false},
        {"anyone may write", 0646, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(IniPath().c_str(), c.mode), 0);
        const AddressCommandLines got = ReadAddressCommandLines(IniPath());
        EXPECT_EQ(got.release, c.taken ? "/usr/local/bin/lease \"drop it\" {interface}" : "");
        EXPECT_EQ(got.renew, c.taken ? "/usr/local/bin/lease renew {interface}" : "");
    }

    // Only root can give the file to another user ID; then even mode 0600 is refused, because the
    // file is no longer the user's own.
    if (::geteuid() == 0) {  // a file of someone else's, even one only they may write
        ASSERT_EQ(::chmod(IniPath().c_str(), 0600), 0);
        ASSERT_EQ(::chown(IniPath().c_str(), 65534, 65534), 0);
        EXPECT_EQ(ReadAddressCommandLines(IniPath()).renew, "");
    }
#endif

    // A file without the command keys and a missing file both give empty commands.
    const std::string plain = Path("program/plain.ini");
    WriteFile(plain, "userName=alice\r\n");
    EXPECT_EQ(ReadAddressCommandLines(plain).release, "");
    EXPECT_EQ(ReadAddressCommandLines(Path("program/missing.ini")).renew, "");
}

}  // namespace
}  // namespace vemba
