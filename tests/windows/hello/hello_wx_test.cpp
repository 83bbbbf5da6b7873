// Shows that a console GoogleTest program links the static wxMSW and that the non-GUI
// parts the client relies on are in this wxWidgets build and work under Wine.
#include <gtest/gtest.h>

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/msw/registry.h>
#include <wx/snglinst.h>
#include <wx/stdpaths.h>
#include <wx/wfstream.h>

// The key is removed at the end, so no value is left behind in the current user's hive.
TEST(WxMsw, RegistryValueRoundTrips) {
  wxRegKey key(wxRegKey::HKCU, "Software\\VembaToolchainProbe");
  ASSERT_TRUE(key.Create());
  ASSERT_TRUE(key.SetValue("Greeting", wxString::FromUTF8("\xe8\xbf\x9e\xe6\x8e\xa5")));
  wxString read;
  ASSERT_TRUE(key.QueryValue("Greeting", read));
  EXPECT_EQ(read.utf8_string(), "\xe8\xbf\x9e\xe6\x8e\xa5");
  EXPECT_TRUE(key.DeleteSelf());
}

TEST(WxMsw, FileConfigKeepsUnicodeValues) {
  const wxString path = wxFileName::CreateTempFileName("vemba");
  {
    wxFileConfig out(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    out.Write("/Account/Name", wxString::FromUTF8("\xe5\xbc\xa0\xe4\xb8\x89"));
    out.Flush();
  }
  wxFileConfig in(wxEmptyString, wxEmptyString, path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
  EXPECT_EQ(in.Read("/Account/Name", "").utf8_string(), "\xe5\xbc\xa0\xe4\xb8\x89");
  wxRemoveFile(path);
}

// Both checkers live in this one process: the first holds the name, so the second finds it taken.
TEST(WxMsw, SingleInstanceCheckerSeesTheFirstInstance) {
  wxSingleInstanceChecker first("vemba-toolchain-probe");
  ASSERT_FALSE(first.IsAnotherRunning());
  wxSingleInstanceChecker second("vemba-toolchain-probe");
  EXPECT_TRUE(second.IsAnotherRunning());
}

TEST(WxMsw, StandardPathsNameAppDataFolders) {
  const wxString dir = wxStandardPaths::Get().GetUserDataDir();
  EXPECT_FALSE(dir.empty());
  EXPECT_TRUE(wxFileName(dir).IsAbsolute());
}

// GoogleTest takes its own flags out of argv first; wxInitializer keeps wxWidgets set up until
// main returns, and exit code 2 tells a failed start of wxWidgets apart from failed tests.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  wxInitializer wx;
  if (!wx.IsOk()) return 2;
  return RUN_ALL_TESTS();
}
