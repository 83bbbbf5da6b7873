// DHCP actions: which tool is chosen, how the interface is passed, and the spawn itself.
#include "platform/address_action.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vemba {
namespace {

namespace fs = std::filesystem;
using Command = std::vector<std::string>;

// A directory of fake tools that do nothing.
class FakeTools : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the created directory's
        // name. The ASSERT stops the test before m_dir is used.
        char pattern[] = "/tmp/vemba-dhcp-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Each fake tool is a shebang-only script. The mode decides whether the resolver will consider
    // it, and the full path is returned for building expected commands.
    std::string Add(const std::string& name, bool executable = true) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n";
        chmod(path.c_str(), executable ? 0755 : 0644);
        return path;
    }

    std::string m_dir;
};

TEST_F(FakeTools, TakesTheFirstCandidateFoundForEachAction) {
    struct Case {
        std::vector<const char*> present;
        AddressAction action;
        Command expected;  // program name first, resolved into m_dir
    };
    // The cases show the candidate order per action. Release tries dhcpcd -k, then dhclient -r,
    // and never uses networkctl or nmcli. Renew tries dhcpcd -n, dhclient, networkctl renew, then
    // nmcli device connect.
    const Case cases[] = {
        {{"dhcpcd", "dhclient"}, AddressAction::kRelease, {"dhcpcd", "-k", "eth0"}},
        {{"dhclient"}, AddressAction::kRelease, {"dhclient", "-r", "eth0"}},
        {{"networkctl", "nmcli"}, AddressAction::kRelease, {}},
        {{"dhcpcd", "dhclient", "networkctl"}, AddressAction::kRenew, {"dhcpcd", "-n", "eth0"}},
        {{"dhclient", "networkctl"}, AddressAction::kRenew, {"dhclient", "eth0"}},
        {{"networkctl", "nmcli"}, AddressAction::kRenew, {"networkctl", "renew", "eth0"}},
        {{"nmcli"}, AddressAction::kRenew, {"nmcli", "device", "connect", "eth0"}},
        {{}, AddressAction::kRenew, {}},
    };
    for (const Case& c : cases) {
        // The directory is emptied so each case sees only its own tools.
        for (const auto& entry : fs::directory_iterator(m_dir)) fs::remove(entry.path());
        for (const char* tool : c.present) Add(tool);
        Command expected = c.expected;
        if (!expected.empty()) expected[0] = m_dir + "/" + expected[0];
        // The missing directory listed first must be skipped. An empty override means the built-in
        // candidates are used.
        EXPECT_EQ(ResolveAddressAction(c.action, "eth0", {}, "/nonexistent:" + m_dir), expected)
            << c.present.size() << " tools, action " << static_cast<int>(c.action);
    }
}

TEST_F(FakeTools, SkipsFilesThatCannotBeRunAndRelativeDirectories) {
    Add("dhcpcd", /*executable=*/false);
    Add("dhclient");
    // "::." adds empty and "." entries before m_dir. dhcpcd is skipped because it cannot be run,
    // so dhclient is chosen.
    EXPECT_EQ(ResolveAddressAction(AddressAction::kRelease, "eth0", {}, "::." + std::string(":") + m_dir),
              (Command{m_dir + "/dhclient", "-r", "eth0"}));
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    // With the working directory holding the tools, nothing is found, so empty and "." entries are
    // never searched.
    EXPECT_TRUE(ResolveAddressAction(AddressAction::kRelease, "eth0", {}, ":.").empty());
    // Moves out of m_dir before TearDown removes it.
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(FakeTools, OverrideReplacesOnlyWholePlaceholderArguments) {
    const std::string tool = Add("renew-it");
    // Only an argument equal to "{interface}" is replaced; "x{interface}" stays as written. An
    // override whose program is not found gives an empty command.
    EXPECT_EQ(ResolveAddressAction(AddressAction::kRenew, "enp3s0", {"renew-it", "--on", "{interface}", "x{interface}"}, m_dir),
              (Command{tool, "--on", "enp3s0", "x{interface}"}));
    EXPECT_TRUE(ResolveAddressAction(AddressAction::kRenew, "enp3s0", {"missing-tool", "{interface}"}, m_dir).empty());
}

TEST(AddressAction, RefusesInterfaceNamesAToolCouldMisread) {
    // The refused names include an empty name, a leading dash, a blank, a slash, a colon, a
    // newline and 16 characters. "veth-a.1" shows that a dash and a dot inside a name are
    // accepted.
    for (const char* name : {"", "-r", "--help", "eth0 eth1", "a/b", "a:1", "x\n", "sixteen-chars-xx"})
        EXPECT_TRUE(ResolveAddressAction(AddressAction::kRenew, name, {"/bin/true", "{interface}"}, "/bin").empty())
            << name;
    EXPECT_FALSE(ResolveAddressAction(AddressAction::kRenew, "veth-a.1", {"/bin/true", "{interface}"}, "/bin").empty());
}

TEST_F(FakeTools, StartsTheCommandWithoutAShellAndDoesNotWait) {
    // The child writes its arguments one per line, then sleeps: StartAddressAction
    // must return long before it ends.
    const std::string out = m_dir + "/args";
    // Writing to .tmp and then renaming means the args file appears only once it is complete. The
    // child sleeps 2 s, so the sub-second check below proves StartAddressAction does not wait for
    // it.
    const std::string script = "printf '%s\\n' \"$@\" > " + out + ".tmp; mv " + out + ".tmp " + out + "; sleep 2";
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(StartAddressAction(AddressAction::kRenew, "e$(id)",
                                   {"/bin/sh", "-c", script, "sh", "{interface}", "two words"}));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
    // Polls up to 200 × 10 ms = 2 s for the file.
    for (int i = 0; i < 200 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    // "e$(id)" comes back unexpanded and "two words" as one argument, so no shell reinterprets the
    // arguments.
    EXPECT_EQ(text.str(), "e$(id)\ntwo words\n");
}

// Children of this process that have ended but were not waited for.
int ZombieChildren() {
    int zombies = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The command name in /proc/<pid>/stat is in parentheses and may itself hold spaces or
        // ')'. The state and parent pid fields are therefore read after the last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && state == 'Z') ++zombies;
    }
    return zombies;
}

TEST(AddressAction, TheEndedChildIsReaped) {
    ASSERT_TRUE(StartAddressAction(AddressAction::kRelease, "eth0", {"/bin/true"}));
    // /bin/true ends at once. After 300 ms its child must already be reaped, although the caller
    // never waited for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ZombieChildren(), 0);
}

TEST(AddressAction, AMissingToolIsQuietlyNotStarted) {
    EXPECT_FALSE(StartAddressAction(AddressAction::kRelease, "eth0", {"/nonexistent/dhcp-tool", "{interface}"}));
}

TEST(CommandLine, SplitsOnBlanksAndGroupsQuotes) {
    struct Case {
        const char* line;
        Command expected;
    };
    // The cases cover blanks including tabs as separators, "" as an empty argument, and \" as a
    // quote inside quotes. A quoted part joins the text next to it into one argument, and shell
    // characters are kept literally.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"dhclient -r {interface}", {"dhclient", "-r", "{interface}"}},
        {"  a\t b  ", {"a", "b"}},
        {"\"/opt/my tools/renew\" \"\" x", {"/opt/my tools/renew", "", "x"}},
        {"say \"a \\\"b\\\"\"c", {"say", "a \"b\"c"}},
        {"$(rm) ;|&", {"$(rm)", ";|&"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.expected) << c.line;
}

}  // namespace
}  // namespace vemba
