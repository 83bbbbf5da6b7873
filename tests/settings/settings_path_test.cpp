// Where the settings file and the run log go: beside the program or in the configuration folder.
#include "platform/app_folder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace vemba {
namespace {

// Each test gets a fresh temporary root with home, config, data, runtime and program folders, and
// HOME and the XDG folders pointed into it.
class SettingsPath : public test::IsolatedHome {};

TEST_F(SettingsPath, BesideTheProgramWhenItsFolderIsWritable) {
    // With or without a trailing slash, the answer ends in exactly one '/'.
    EXPECT_EQ(ChooseSettingsDirectory(Path("program")), Path("program") + "/");
    EXPECT_EQ(ChooseSettingsDirectory(Path("program") + "/"), Path("program") + "/");
}

TEST_F(SettingsPath, ConfigurationFolderOtherwiseCreatedOnDemand) {
    ::chmod(Path("program").c_str(), 0555);
    // Mode 0555 above takes write access from the program folder, so the choice falls to the
    // configuration folder, which is also created.
    const std::string expected = Path("config") + "/Vemba8021xClient/";
    EXPECT_EQ(ChooseSettingsDirectory(Path("program")), expected);
    EXPECT_TRUE(test::fs::is_directory(expected));
    EXPECT_EQ(ChooseSettingsDirectory("/usr/bin/"), expected);  // an installed program, even as root
    // An empty program folder falls back the same way.
    EXPECT_EQ(ChooseSettingsDirectory(""), expected);
    ::chmod(Path("program").c_str(), 0755);
}

TEST_F(SettingsPath, ConfigurationFolderDefaultsToDotConfigInHome) {
    m_env.Unset("XDG_CONFIG_HOME");
    EXPECT_EQ(ChooseSettingsDirectory("/usr/bin/"), Path("home") + "/.config/Vemba8021xClient/");
    // A relative value is not taken, so HOME's .config is used instead.
    m_env.Set("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(XdgConfigHome(), Path("home") + "/.config");
    m_env.Unset("XDG_DATA_HOME");
    EXPECT_EQ(XdgDataHome(), Path("home") + "/.local/share");
}

TEST_F(SettingsPath, ProgramPathIsTheRunningTestBinary) {
    const std::string path = ProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    EXPECT_TRUE(test::fs::equivalent(path, "/proc/self/exe"));
    // ProgramDirectory ends in the separator, and the test binary is named settings_tests.
    EXPECT_EQ(ProgramDirectory() + "settings_tests", path);
    EXPECT_EQ(SettingsFilePath(), SettingsDirectory() + "VembaClientConfig.ini");
}

}  // namespace
}  // namespace vemba
