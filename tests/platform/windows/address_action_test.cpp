// ipconfig and the settings' own address commands on Windows: what is run, how each argument
// reaches the program (CommandLineToArgvW's rules), and that nothing waits for it.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/address_action.h"
#include "platform/app_folder.h"
#include "platform/file_io.h"
#include "tests/platform/windows/test_support.h"

namespace vemba {
namespace {

using Command = std::vector<std::string>;
using test::TempFolder;

// A device name with braces and backslashes, used as the device for each resolve and start below;
// it shows that a {interface} argument is replaced by exactly this text and that quoting brings it
// back unchanged.
const std::string kDevice = "\\Device\\NPF_{00000004-0000-0000-0000-4E6574446576}";

// GetSystemDirectoryW returns the number of characters written, without the terminator, so the
// wstring takes exactly the path; a failing call returns 0 and gives an empty string.
std::string SystemFolder() {
    wchar_t dir[MAX_PATH] = {};
    return WideToUtf8(std::wstring(dir, GetSystemDirectoryW(dir, MAX_PATH)));
}

// Splits a line by CommandLineToArgvW's rules, the way a started program sees its arguments. The
// array comes back as one block, which is why a single LocalFree releases it.
Command ParsedBack(const std::string& line) {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(Utf8ToWide(line).c_str(), &count);
    Command out;
    for (int i = 0; i < count; ++i) out.push_back(WideToUtf8(args[i]));
    LocalFree(args);
    return out;
}

// Each command must survive a round trip: joined by WindowsCommandLine, then split again by
// ParsedBack.
TEST(WindowsCommandLine, EveryArgumentComesBackAsItWas) {
    struct Case {
        Command command;
        // nullptr means only the round trip is checked, not the exact text.
        const char* line;  // exact form, where it matters
    };
    // Backslashes are doubled only before a quote: a trailing backslash inside quotes becomes two,
    // so `C:\dir with blank\` ends in `\\"` and the closing quote stays a quote. In `a\\"b` the
    // two backslashes become four, then `\"` stands for the quote, while `a\\b` with no quote and
    // no blank goes out bare.
    const Case cases[] = {
        {{"C:\\Windows\\system32\\ipconfig.exe", "/renew"}, "\"C:\\Windows\\system32\\ipconfig.exe\" /renew"},
        {{"C:\\Program Files\\t.exe", "two words", ""}, "\"C:\\Program Files\\t.exe\" \"two words\" \"\""},
        {{"C:\\t.exe", "say \"hi\""}, "\"C:\\t.exe\" \"say \\\"hi\\\"\""},
        {{"C:\\t.exe", "C:\\dir with blank\\"}, "\"C:\\t.exe\" \"C:\\dir with blank\\\\\""},
        {{"C:\\t.exe", "a\\\\b", "a\\\\\"b"}, "\"C:\\t.exe\" a\\\\b \"a\\\\\\\\\\\"b\""},
        {{"C:\\t.exe", kDevice}, nullptr},
        {{"C:\\t.exe", "tab\there", "new\nline", "\\\\", "\"", "\\\"", "%PATH%", "^&|<>"}, nullptr},
        {{"C:\\工具\\t.exe", "中文 参数", "密码"}, nullptr},
    };
    for (const Case& c : cases) {
        const std::string line = WindowsCommandLine(c.command);
        if (c.line != nullptr) {
            EXPECT_EQ(line, c.line);
        }
        // Printing the line on failure shows which quoting went wrong.
        EXPECT_EQ(ParsedBack(line), c.command) << line;
    }
}

// Whatever the search path holds, release and renew resolve to ipconfig.exe in the system folder.
TEST(AddressAction, RunsTheSystemsIpconfigForAllAdapters) {
    const std::string ipconfig = SystemFolder() + "\\ipconfig.exe";
    ASSERT_TRUE(FileExists(ipconfig));
    // A planted ipconfig.exe early on the search path is not taken.
    TempFolder planted("vemba-path");
    // The two bytes only make the file exist; the test needs the planted file to be present, not
    // runnable.
    ASSERT_TRUE(WriteFileAtomically(planted / "ipconfig.exe", "MZ"));
    // An empty override selects the built-in ipconfig; the fourth argument is the search path to
    // look in.
    EXPECT_EQ(ResolveAddressAction(AddressAction::kRelease, kDevice, {}, planted.Path()),
              (Command{ipconfig, "/release"}));
    EXPECT_EQ(ResolveAddressAction(AddressAction::kRenew, kDevice, {}, planted.Path()), (Command{ipconfig, "/renew"}));
}

TEST(AddressAction, AnOverrideProgramIsFoundOnTheSearchPath) {
    TempFolder tools("vemba-tools");
    TempFolder other("vemba-other");
    ASSERT_TRUE(WriteFileAtomically(tools / "renew-it.exe", "MZ"));
    ASSERT_TRUE(WriteFileAtomically(tools / "script.cmd", "@echo"));
    // The search path mixes a relative entry, a folder without the tools and a quoted folder;
    // every expected path comes from the quoted entry, so its quotes are taken off.
    const std::string search = "relative\\dir;" + other.Path() + ";\"" + tools.Path() + "\"";
    struct Case {
        Command override;
        Command expected;
    };
    // Only an argument that is exactly {interface} is replaced ("x{interface}" stays), a bare name
    // gains .exe, a .cmd name is taken as it is, and a missing tool, a folder-relative path or a
    // drive-relative path like "C:renew-it.exe" each give an empty command.
    const Case cases[] = {
        {{"renew-it", "--on", "{interface}", "x{interface}"}, {tools / "renew-it.exe", "--on", kDevice, "x{interface}"}},
        {{"renew-it.exe", "{interface}"}, {tools / "renew-it.exe", kDevice}},
        {{"script.cmd"}, {tools / "script.cmd"}},
        {{tools / "renew-it"}, {tools / "renew-it.exe"}},
        {{"missing-tool", "{interface}"}, {}},
        {{"tools\\renew-it.exe"}, {}},  // relative to the working folder: refused
        {{"C:renew-it.exe"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveAddressAction(AddressAction::kRenew, kDevice, c.override, search), c.expected)
            << c.override[0];
}

// Empty names, names starting with '-' or '/', and names with a newline or tab give an empty
// command; a non-ASCII name with a blank is accepted.
TEST(AddressAction, RefusesDeviceNamesAToolCouldMisread) {
    for (const char* name : {"", "-r", "/release", "a\nb", "tab\there"})
        EXPECT_TRUE(ResolveAddressAction(AddressAction::kRenew, name, {}, "").empty()) << name;
    EXPECT_FALSE(ResolveAddressAction(AddressAction::kRenew, "以太网 2", {}, "").empty());
}

TEST(AddressAction, StartsTheCommandHiddenWithoutAShellAndDoesNotWait) {
    TempFolder folder("vemba-spawn");
    const std::string out = folder / "args.txt";
    const Command arguments = {"{interface}", "two words", "quo\"te", "back\\", "%PATH%", "a&b|c", "中文"};
    // The test program itself is the child: in its --echo-args mode it writes each later argument
    // to the file named after the flag, one per line, as the expected text shows.
    Command command = {ProgramPath(), "--echo-args", out};
    command.insert(command.end(), arguments.begin(), arguments.end());

    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(StartAddressAction(AddressAction::kRenew, kDevice, command));
    // The child lingers two seconds, so a start that returns within one shows that nothing waited
    // for it.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1)) << "the child lingers 2 s";
    // Polls for at most 500 × 20 ms = 10 s until the child has written its file.
    for (int i = 0; i < 500 && !FileExists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string text;
    ASSERT_TRUE(ReadWholeFile(out, text));
    // {interface} came back as the device, and %PATH%, & and | arrived literally, so no shell
    // expanded or split them.
    EXPECT_EQ(text, kDevice + "\ntwo words\nquo\"te\nback\\\n%PATH%\na&b|c\n中文\n");
}

// An absolute path that does not exist and a bare name not on the search path both make
// StartAddressAction return false.
TEST(AddressAction, AMissingToolIsQuietlyNotStarted) {
    EXPECT_FALSE(StartAddressAction(AddressAction::kRelease, kDevice, {"C:\\nonexistent\\dhcp-tool.exe"}));
    EXPECT_FALSE(StartAddressAction(AddressAction::kRelease, kDevice, {"vemba-no-such-tool", "{interface}"}));
}

}  // namespace
}  // namespace vemba
