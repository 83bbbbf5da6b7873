// Start at logon: the XDG autostart entry appears, holds the program's path and goes again.
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace vemba {
namespace {

using test::ReadFile;

// Entry() expects the file under Path("config"), while the test that unsets XDG_CONFIG_HOME
// expects it under Path("home/.config"), so both folders follow from the fixture's environment.
class Autostart : public test::IsolatedHome {
protected:
    std::string Entry() const { return Path("config/autostart/Vemba8021xClient.desktop"); }
};

TEST_F(Autostart, EntryAppearsWithTheAbsolutePathAndGoesWhenCleared) {
    const std::string program = Path("program/vemba-client");
    ASSERT_TRUE(SetAutoRun(true, program));
    const std::string text = ReadFile(Entry());
    // rfind with start position 0 only matches at the beginning, so the header must be the first
    // line.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    // The Exec line is matched whole between newlines, so a plain absolute path must be written
    // unquoted, as in the first DesktopExecValue case below.
    EXPECT_NE(text.find("\nExec=" + program + "\n"), std::string::npos);

    // Entries of other programs stay as they are.
    const std::string other = Path("config/autostart/other.desktop");
    test::WriteFile(other, "[Desktop Entry]\nExec=/bin/true\n");
    ASSERT_TRUE(SetAutoRun(false, program));
    EXPECT_FALSE(test::fs::exists(Entry()));
    EXPECT_EQ(ReadFile(other), "[Desktop Entry]\nExec=/bin/true\n");
    // After the second clear the folder still holds only other.desktop, which gives the count of
    // 1.
    ASSERT_TRUE(SetAutoRun(false, program));  // clearing twice is fine
    EXPECT_EQ(std::distance(test::fs::directory_iterator(Path("config/autostart")), test::fs::directory_iterator{}),
              1);
}

TEST_F(Autostart, DefaultFolderIsInHomeAndRelativePathsAreRefused) {
    m_env.Unset("XDG_CONFIG_HOME");
    ASSERT_TRUE(SetAutoRun(true, "/opt/vemba/client"));
    EXPECT_TRUE(test::fs::exists(Path("home/.config/autostart/Vemba8021xClient.desktop")));
    EXPECT_FALSE(SetAutoRun(true, "relative/client"));
}

// A blank, $, backslash, double quote or apostrophe puts the path in double quotes; inside them $,
// backslash and quote each get a backslash that is then doubled, so /home/x/$HOME/c is written
// with two backslashes before $; % is doubled even unquoted; other characters pass through.
TEST(AutostartExec, QuotesAndEscapesByTheDesktopEntryRules) {
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/opt/vemba/client", "/opt/vemba/client"},
        {"/home/li lei/Vemba Client/client", "\"/home/li lei/Vemba Client/client\""},
        {"/home/x/$HOME/c", "\"/home/x/\\\\$HOME/c\""},
        {"/home/x/a\\b", "\"/home/x/a\\\\\\\\b\""},
        {"/home/x/say \"hi\"", "\"/home/x/say \\\\\"hi\\\\\"\""},
        {"/home/x/100%/c", "/home/x/100%%/c"},
        {"/home/x/it's", "\"/home/x/it's\""},
        {"/home/用户/客户端", "/home/用户/客户端"},
    };
    for (const auto& c : cases) EXPECT_EQ(DesktopExecValue(c.path), c.exec) << c.path;
}

}  // namespace
}  // namespace vemba
