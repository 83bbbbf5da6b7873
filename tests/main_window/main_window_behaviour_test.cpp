// The main window's behaviour on a real X server: connect without an adapter, the adapter
// list and its MAC box, the help boxes, settings between the controls and the file, and a
// login run from "连接" to the teardown (also when the window is closed meanwhile).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/tokenzr.h>
#include <wx/weakref.h>

#include "build_config.h"
#include "platform/adapters.h"
#include "platform/autostart.h"
#include "platform/secret_store.h"
#include "platform/app_folder.h"
#include "settings/text_bytes.h"
#include "tests/gui_support/event_loop.h"
#include "tests/gui_support/recording_presenter.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/running_dlg.h"

using namespace std::chrono_literals;

namespace {

// The main window with its controls and handlers reachable by the tests.
class WindowProbe : public Vemba8021xClientFrame {
public:
    // The window without start-up: no settings file, adapter listing, instance check or
    // tray icon of its own; each test sets what it needs.
    WindowProbe() : Vemba8021xClientFrame(nullptr, WithoutStartup{}) {}
    using GUIFrame::m_adapterChoice;
    using GUIFrame::m_autoLoginCheck;
    using GUIFrame::m_autoRunCheck;
    using GUIFrame::m_macText;
    using GUIFrame::m_passwordText;
    using GUIFrame::m_reconnectChoice;
    using GUIFrame::m_rememberPwCheck;
    using GUIFrame::m_retryChoice;
    using GUIFrame::m_retryWaitChoice;
    using GUIFrame::m_timeoutChoice;
    using GUIFrame::m_userNameText;
    using Vemba8021xClientFrame::OnAbout;
    using Vemba8021xClientFrame::OnAdapterChoice;
    using Vemba8021xClientFrame::OnConnect;
    using Vemba8021xClientFrame::OnHelp;
    using Vemba8021xClientFrame::OnRefreshAdapters;

    // Reads field 0 of the status bar; the tests check only how it ends, so whatever the window
    // puts before its message does not affect them.
    wxString StatusLine() const { return m_statusBar->GetStatusText(0); }

    // Picks entry `index` as the user does: the selection changes and the choice event follows.
    void Pick(int index) {
        // Setting the selection in code sends no choice event in wxWidgets, so the event a user's
        // pick would cause is built and sent by hand right after it.
        m_adapterChoice->SetSelection(index);
        // The event carries the control's id, object and the new index, as a real pick would, so
        // handlers matching by id or reading the selection from the event see the same values.
        wxCommandEvent event(wxEVT_CHOICE, m_adapterChoice->GetId());
        event.SetEventObject(m_adapterChoice);
        event.SetInt(index);
        // ProcessEvent runs the handlers at once; a command event the control does not handle
        // travels up to its parent, where the frame's adapter handler sees it before Pick returns.
        m_adapterChoice->GetEventHandler()->ProcessEvent(event);
    }
};

// Builds a listing entry whose description is "desc " plus the name, so tests can tell the shown
// text from the device name; an unread MAC comes with the OpenFailed reason, a read one with None.
vemba::AdapterInfo Adapter(const std::string& name, vemba::MacAddress mac, bool macOk = true) {
    vemba::AdapterInfo a;
    a.deviceName = name;
    a.description = "desc " + name;
    a.mac = mac;
    a.macOk = macOk;
    a.macFailure = macOk ? vemba::MacQueryFailure::None : vemba::MacQueryFailure::OpenFailed;
    return a;
}

// Binary mode keeps "\r\n" line ends as they are, so the ini searches below match the exact bytes;
// a file that cannot be opened reads as an empty string.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool EndsWith(const wxString& text, const wxString& tail) {
    return text.EndsWith(tail);
}

// The text the window reports when no adapter is listed; tests expect it after the serious-error
// prefix in the box and at the end of the status line.
const wchar_t kNoAdapterText[] =
    L"无可用网卡, 请检查：\n1. 是否正确安装网卡驱动（有没有“本地连接”？）\n"
    L"2. 是否安装已经安装WinPcap，第一次安装后要重启系统";

// Each test gets a fresh probe window, its own temporary directory for the settings file and an
// adapter source it controls through `adapters`.
class MainWindowBehaviour : public ::testing::Test {
protected:
    void SetUp() override {
        // The weak reference becomes null only when the window is really deleted, which Destroy
        // defers to idle time.
        frame = new WindowProbe();
        weak = frame;
        // Drops any boxes shown while the window was built, so each test counts only boxes of its
        // own.
        presenter.boxes.clear();
        // mkdtemp fills in the X's in place, so the array then holds the created directory's path;
        // a null result ends SetUp as a failure.
        char dirTemplate[] = "/tmp/vemba-mainwin-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
        // Both paths point into this test's directory, so every settings file written or read here
        // lies there.
        frame->m_configPath = wxString::FromUTF8(dir + "/VembaClientConfig.ini");
        frame->m_configDir = wxString::FromUTF8(dir + "/");
        // ListAdapters gets the fixture's vector through this source; an empty vector also sets
        // the error text, which is how a failed listing is produced, and `more` is always reported
        // false.
        frame->m_adapterSource = [this](std::string& error, bool* more) {
            if (more) *more = false;
            if (adapters.empty()) error = "no device";
            return adapters;
        };
    }

    // Destroy is skipped for a window already being deleted or queued for deletion; the loop then
    // runs so the deferred deletion can happen, with 15 s because a window in a run waits for its
    // worker first.
    void TearDown() override {
        if (weak.get() != nullptr && !frame->IsBeingDeleted() && !wxTheApp->IsScheduledForDestruction(frame))
            frame->Destroy();
        RunEventLoopUntil([&] { return weak.get() == nullptr; }, 15s);
        EXPECT_EQ(weak.get(), nullptr) << "main window not destroyed";
        // mkdtemp picks only letters and digits for the X's, so the single quotes keep the path
        // whole for the shell.
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    // Showing is asynchronous under X: IsShownOnScreen turns true only once the window is mapped,
    // so the loop runs until then, failing the test after 5 s.
    void ShowAndSettle() {
        frame->Show();
        ASSERT_TRUE(RunEventLoopUntil([&] { return frame->IsShownOnScreen(); }, 5s));
    }

    // Lists `list` into the window; true when the listing succeeded.
    bool List(std::vector<vemba::AdapterInfo> list) {
        adapters = std::move(list);
        return frame->ListAdapters();
    }

    // Declared first, so it is built before the window and removed after TearDown: boxes shown
    // during teardown are recorded too, and the earlier presenter is put back last.
    RecordingPresenter presenter;
    WindowProbe* frame = nullptr;
    wxWeakRef<wxFrame> weak;
    std::vector<vemba::AdapterInfo> adapters;
    std::string dir;
    // One event object reused for handler calls made directly, not through the event system.
    wxCommandEvent command{wxEVT_MENU, 0};
};

// With an empty adapter choice, "连接" gives exactly one box, puts the message in the status line,
// starts no worker or running window and leaves the main window shown.
TEST_F(MainWindowBehaviour, ConnectWithoutAdapterShowsTheSeriousErrorAndStaysIdle) {
    ShowAndSettle();
    // No listing has run, but the choice is cleared anyway so no entry could be selected.
    frame->m_adapterChoice->Clear();
    frame->OnConnect(command);

    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text, wxString(L"严重错误: ") + kNoAdapterText);
    EXPECT_EQ(presenter.boxes[0].caption, wxString(L"Vemba 802.1x Client - 严重错误"));
    EXPECT_TRUE(EndsWith(frame->StatusLine(), kNoAdapterText)) << frame->StatusLine();
    EXPECT_EQ(frame->m_thread, nullptr);
    EXPECT_EQ(frame->m_runningDlg, nullptr);
    EXPECT_TRUE(frame->IsShown());
}

// Every case lists the same two adapters into the same window, so each round also shows that a
// relisting replaces the entries instead of adding to them.
TEST_F(MainWindowBehaviour, ListingSelectsTheSavedAdapterAndShowsEachPickedMac) {
    struct Case {
        std::string saved;
        int selected;
        bool found;
        const wchar_t* mac;
    };
    // Only an exact match of the saved name selects its entry (eth1, index 1); an empty, unknown
    // or differently cased name falls back to index 0, eth0's MAC, and found set to false.
    const Case cases[] = {
        {"eth1", 1, true, L"00:1A:2B:3C:4D:5E"},
        {"", 0, false, L"02:00:00:00:00:0A"},
        {"gone0", 0, false, L"02:00:00:00:00:0A"},
        {"ETH1", 0, false, L"02:00:00:00:00:0A"},  // names compare exactly
    };
    for (const Case& c : cases) {
        frame->m_settings.userAdp = c.saved;
        ASSERT_TRUE(List({Adapter("eth0", {0x02, 0, 0, 0, 0, 0x0A}), Adapter("eth1", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E})}));
        EXPECT_EQ(frame->m_adapterChoice->GetCount(), 2u);
        EXPECT_EQ(frame->m_adapterChoice->GetString(1), wxString("desc eth1"));
        EXPECT_EQ(frame->m_adapterNames.GetCount(), 2u);
        EXPECT_EQ(frame->m_adapterChoice->GetSelection(), c.selected) << c.saved;
        EXPECT_EQ(frame->m_savedAdapterFound, c.found) << c.saved;
        EXPECT_EQ(frame->m_macText->GetValue(), wxString(c.mac)) << c.saved;
        EXPECT_TRUE(EndsWith(frame->StatusLine(), L"成功获取网卡参数"));
    }
    // Successful listings show no box.
    EXPECT_TRUE(presenter.boxes.empty());

    // The user's picks: each shows its adapter's MAC, and picking it again the same text.
    frame->Pick(1);
    EXPECT_EQ(frame->m_macText->GetValue(), wxString(L"00:1A:2B:3C:4D:5E"));
    frame->Pick(0);
    EXPECT_EQ(frame->m_macText->GetValue(), wxString(L"02:00:00:00:00:0A"));
    // Picking the entry already selected still fills in the MAC box with the same text.
    frame->Pick(0);
    EXPECT_EQ(frame->m_macText->GetValue(), wxString(L"02:00:00:00:00:0A"));
}

// A refresh that finds nothing shows the listing-failed error but leaves the earlier list,
// selection, found flag and MAC text as they were.
TEST_F(MainWindowBehaviour, RefreshAfterTheAdaptersVanishKeepsTheOldList) {
    frame->m_settings.userAdp = "eth1";
    ASSERT_TRUE(List({Adapter("eth0", {2, 0, 0, 0, 0, 1}), Adapter("eth1", {2, 0, 0, 0, 0, 2})}));
    presenter.boxes.clear();

    // With an empty vector the source reports the error "no device".
    adapters.clear();
    frame->OnRefreshAdapters(command);

    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text, wxString(L"严重错误: ") + wxString::FromUTF8(vemba::kMsgAdapterListFailed));
    EXPECT_EQ(frame->m_adapterChoice->GetCount(), 2u);
    EXPECT_EQ(frame->m_adapterChoice->GetSelection(), 1);
    EXPECT_EQ(frame->m_adapterNames[1], wxString("eth1"));
    EXPECT_TRUE(frame->m_savedAdapterFound);
    EXPECT_EQ(frame->m_macText->GetValue(), wxString(L"02:00:00:00:00:02"));
}

// Eleven adapters are offered and only the first ten are listed.
TEST_F(MainWindowBehaviour, ElevenAdaptersListTenAndAnUnreadMacKeepsItsSlot) {
    std::vector<vemba::AdapterInfo> eleven;
    for (int i = 0; i < 11; ++i)
        eleven.push_back(Adapter("eth" + std::to_string(i), {2, 0, 0, 0, 0, static_cast<std::uint8_t>(i)}));
    ASSERT_TRUE(List(eleven));
    EXPECT_EQ(frame->m_adapterChoice->GetCount(), 10u);
    EXPECT_EQ(frame->m_adapterNames.GetCount(), 10u);
    EXPECT_TRUE(EndsWith(frame->StatusLine(), L"成功获取网卡参数"));

    // A second listing in which the MAC of eth1 cannot be read: its slot keeps the old value.
    ASSERT_TRUE(List({Adapter("eth0", {2, 0, 0, 0, 0, 0x20}), Adapter("eth1", {9, 9, 9, 9, 9, 9}, false)}));
    // The second listing replaces the ten entries with two.
    EXPECT_EQ(frame->m_adapterChoice->GetCount(), 2u);
    frame->Pick(1);
    // Eth1's MAC was 02:00:00:00:00:01 in the first listing (i = 1); its unread 09:09:... value is
    // not shown, so a slot whose MAC cannot be read keeps the value it held before.
    EXPECT_EQ(frame->m_macText->GetValue(), wxString(L"02:00:00:00:00:01"));
    frame->Pick(0);
    EXPECT_EQ(frame->m_macText->GetValue(), wxString(L"02:00:00:00:00:20"));
    // An unread MAC shows no box.
    EXPECT_TRUE(presenter.boxes.empty());
}

// The two leading bytes are not valid UTF-8: on screen each becomes U+FFFD, while the settings and
// the run keep the name's original bytes.
TEST_F(MainWindowBehaviour, AdapterNamedWithBytesThatAreNotUtf8IsShownReadableAndRunByItsBytes) {
    const std::string raw = "\xFF\xFE" "eth";
    const wxString readable(L"\uFFFD\uFFFDeth");
    vemba::AdapterInfo odd = Adapter(raw, {2, 0, 0, 0, 0, 3});
    odd.description = raw;  // the Linux listing shows the device name when there is no description
    const std::vector<vemba::AdapterInfo> list = {Adapter("eth0", {2, 0, 0, 0, 0, 1}), odd};
    ASSERT_TRUE(List(list));
    EXPECT_EQ(frame->m_adapterChoice->GetString(1), readable);
    EXPECT_EQ(frame->m_adapterNames[1], readable);

    frame->Pick(1);
    EXPECT_EQ(frame->m_macText->GetValue(), wxString(L"02:00:00:00:00:03"));
    ASSERT_TRUE(frame->SaveSettings());
    // Saving stores the device's raw bytes, not the readable text, so a run opens the device by
    // its real name.
    EXPECT_EQ(std::string(frame->m_settings.adapterDevice.data()), raw);
    EXPECT_EQ(std::string(vemba::RunParamsFor(frame->m_settings).device), raw);
    EXPECT_EQ(frame->m_settings.adapterMac, (vemba::MacAddress{2, 0, 0, 0, 0, 3}));

    // A refresh finds the chosen device again by its bytes.
    ASSERT_TRUE(List(list));
    // The refresh matches the saved bytes, not the shown text, so the same entry is chosen again.
    EXPECT_EQ(frame->m_adapterChoice->GetSelection(), 1);
    EXPECT_TRUE(frame->m_savedAdapterFound);

    // The settings file is UTF-8 text and holds the readable form; read back, that names no
    // listed device, so nothing is chosen (or logged in to) by it.
    EXPECT_NE(ReadWhole(dir + "/VembaClientConfig.ini").find("userAdp=\xEF\xBF\xBD\xEF\xBF\xBD" "eth\r\n"),
              std::string::npos);
    // Loading takes the U+FFFD form from the file (EF BF BD in UTF-8); those bytes name no listed
    // device, so the listing below falls back to index 0 and found is false.
    ASSERT_TRUE(frame->LoadSettings());
    ASSERT_TRUE(List(list));
    EXPECT_EQ(frame->m_adapterChoice->GetSelection(), 0);
    EXPECT_FALSE(frame->m_savedAdapterFound);
}

TEST_F(MainWindowBehaviour, HelpAndAboutShowTheirTextsUnderTheirCaptions) {
    // Help shows its box first and About second, so boxes 0 and 1 follow that order.
    frame->OnHelp(command);
    frame->OnAbout(command);
    ASSERT_EQ(presenter.boxes.size(), 2u);

    EXPECT_EQ(presenter.boxes[0].caption, wxString(L"Vemba 802.1x Client"));
    EXPECT_EQ(presenter.boxes[0].text,
              wxString(L"一般情况输入用户名、密码单击“连接”就可以登录成功了\n"
                       L"如果是Vista,7,8系统请关闭UAC后重启系统(方法很简单请自行搜索)\n"
                       L"如果发现经常断线，可用试试设置“断线超时”为“无限制”看看\n"
                       L"有问题可通过邮件或者作者主页留言提出，联系方式都在“帮助”里"));

    EXPECT_EQ(presenter.boxes[1].caption, wxString(L"Vemba 802.1x Client - 重要声明"));
    const wxArrayString lines = wxStringTokenize(presenter.boxes[1].text, "\n", wxTOKEN_RET_EMPTY_ALL);
    ASSERT_EQ(lines.size(), 9u) << presenter.boxes[1].text;
    EXPECT_EQ(lines[0], wxString(L"重要声明："));
    EXPECT_EQ(lines[1], wxString());
    for (size_t i = 2; i <= 6; ++i) EXPECT_TRUE(lines[i].EndsWith(L" 。")) << lines[i];
    EXPECT_EQ(lines[4], wxString(L"出于测试需要，本软件有可能在出错时发送一些计算机的调试信息 。"));
    EXPECT_EQ(lines[5], wxString(L"由于作者技术有限，恕不能对软件的安全性和稳定性做出任何保证 。"));
    EXPECT_EQ(lines[6], wxString(L"请测试者务必注意，本人不承担因软件引起的经济损失或法律责任 。"));
    EXPECT_EQ(lines[7], wxString());
    EXPECT_TRUE(lines[8].Contains("2026"));
    // The last line's host and mail come from the build settings, so these checks follow any
    // change made there.
    EXPECT_TRUE(lines[8].Contains(wxString::FromUTF8(vemba::build::kHomepageHost)));
    EXPECT_TRUE(lines[8].Contains(wxString::FromUTF8(vemba::build::kContactMail)));
}

// Accepted are only http or https addresses in any letter case with a host and no space, newline,
// quote or backslash, and mailto addresses; other schemes, bare paths, a missing host and the
// empty string are refused.
TEST(WebAddress, OnlyWebAndMailAddressesGoToTheBrowser) {
    const std::pair<const char*, bool> cases[] = {
        {"https://vemba8021x.example.org", true},
        {"HTTP://example.org/x?a=1", true},
        {"mailto:support@example.org", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https://example.org/a b", false},
        {"https://example.org/\n--x", false},
        {"https://example.org/\"x", false},
        {"https://example.org/'x", false},
        {"https://example.org\\x", false},
        {"", false},
    };
    for (const auto& [address, safe] : cases) EXPECT_EQ(IsSafeWebAddress(address), safe) << address;
}

// Sets every control, saves, checks what a run reads and what lands in the ini file, then loads
// into a second window and compares control by control.
TEST_F(MainWindowBehaviour, SettingsGoFromTheControlsToTheFileAndBack) {
    ASSERT_TRUE(List({Adapter("eth0", {2, 0, 0, 0, 0, 1}), Adapter("dev\\one", {2, 0, 0, 0, 0, 2})}));
    frame->Pick(1);
    frame->m_userNameText->SetValue(L"学生2024");
    frame->m_passwordText->SetValue("s3cret pw");
    frame->m_rememberPwCheck->SetValue(true);
    frame->m_autoRunCheck->SetValue(true);
    frame->m_autoLoginCheck->SetValue(true);
    frame->m_retryChoice->SetSelection(7);
    frame->m_reconnectChoice->SetSelection(0);
    frame->m_retryWaitChoice->SetSelection(6);
    frame->m_timeoutChoice->SetSelection(0);
    // The typed name has 6 characters and the password 9, both under 63, so saving shows no notice
    // box.
    ASSERT_TRUE(frame->SaveSettings());
    EXPECT_TRUE(presenter.boxes.empty());

    // What a run reads: the byte forms, the adapter and the modes.
    const vemba::UserSettings& s = frame->m_settings;
    EXPECT_STREQ(s.userNameBytes.data(), "学生2024");
    EXPECT_STREQ(s.userPwBytes.data(), "s3cret pw");
    EXPECT_STREQ(s.adapterDevice.data(), "dev\\one");
    EXPECT_EQ(s.adapterIndex, 1);
    EXPECT_EQ(s.adapterMac, (vemba::MacAddress{2, 0, 0, 0, 0, 2}));
    EXPECT_EQ(s.loginMode, 1);
    EXPECT_EQ(s.loginModeCount, 2);

    const std::string ini = ReadWhole(dir + "/VembaClientConfig.ini");
    EXPECT_NE(ini.find("userName=学生2024\r\n"), std::string::npos) << ini;
    // The literal is dev\\one: the ini file writes the device's backslash doubled, and loading
    // gives back the single one (checked further down).
    EXPECT_NE(ini.find("userAdp=dev\\\\one\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("userReTry=7\r\n"), std::string::npos) << ini;
    // The password goes to the secret store instead of the file, and the autostart entry holds the
    // program's path.
    EXPECT_EQ(ini.find("s3cret"), std::string::npos) << "the password must not be in the ini file";
    EXPECT_EQ(vemba::ReadRegistryString("userPw").text, "s3cret pw");
    EXPECT_TRUE(ReadWhole(vemba::AutostartEntryPath()).find(vemba::ProgramPath()) != std::string::npos);

    // A fresh window loads the same values into its controls.
    auto* second = new WindowProbe();
    wxWeakRef<wxFrame> secondRef(second);
    second->m_configPath = frame->m_configPath;
    ASSERT_TRUE(second->LoadSettings());
    EXPECT_EQ(second->m_userNameText->GetValue(), wxString(L"学生2024"));
    EXPECT_EQ(second->m_passwordText->GetValue(), wxString("s3cret pw"));
    EXPECT_TRUE(second->m_rememberPwCheck->GetValue());
    EXPECT_TRUE(second->m_autoRunCheck->GetValue());
    EXPECT_TRUE(second->m_autoLoginCheck->GetValue());
    EXPECT_EQ(second->m_retryChoice->GetSelection(), 7);
    EXPECT_EQ(second->m_reconnectChoice->GetSelection(), 0);
    EXPECT_EQ(second->m_retryWaitChoice->GetSelection(), 6);
    EXPECT_EQ(second->m_timeoutChoice->GetSelection(), 0);
    EXPECT_EQ(second->m_settings.userAdp, "dev\\one");

    // Not remembering the password and not starting at logon removes both.
    second->m_passwordText->SetValue("other");
    second->m_rememberPwCheck->SetValue(false);
    second->m_autoRunCheck->SetValue(false);
    second->SaveSettings();
    EXPECT_EQ(vemba::ReadRegistryString("userPw").state, vemba::SecretReadState::NoneStored);
    EXPECT_EQ(access(vemba::AutostartEntryPath().c_str(), F_OK), -1);
    second->Destroy();
    // The second window must be gone before the test ends, since TearDown waits only for the
    // first.
    RunEventLoopUntil([&] { return secondRef.get() == nullptr; }, 5s);

    // The first window loads again after the second one removed the secret: the emptied box shows
    // the password comes from the store, and the remember box follows whether one is stored.
    frame->m_passwordText->SetValue("");
    ASSERT_TRUE(frame->LoadSettings());
    EXPECT_EQ(frame->m_passwordText->GetValue(), wxString());
    EXPECT_FALSE(frame->m_rememberPwCheck->GetValue());
}

// Name and password are limited to 63 bytes: past 63 characters the notice says "too long",
// otherwise past 63 bytes it says only the first 63 bytes are used; the save itself goes on in
// every case.
TEST_F(MainWindowBehaviour, OverLongNameOrPasswordGivesANoticeAndTheSaveGoesOn) {
    const wchar_t kName3[] = L"学", kPassword3[] = L"密";  // three bytes each in UTF-8
    const wchar_t kNameBytes[] = L"提示: 用户名超过63字节，只发送前63字节";
    const wchar_t kPasswordBytes[] = L"提示: 密码超过63字节，只使用前63字节";
    struct Case {
        size_t nameChars;
        const wchar_t* nameChar;
        size_t passwordChars;
        const wchar_t* passwordChar;
        std::vector<const wchar_t*> notices;
    };
    // With three-byte characters, 21 make exactly 63 bytes and fit, while 22 make 66 and are cut.
    const Case cases[] = {
        {63, L"n", 63, L"p", {}},
        {21, kName3, 21, kPassword3, {}},  // 63 bytes each: they fit
        // At most 63 characters, but more than 63 bytes: cut, and said so.
        {63, kName3, 63, L"p", {kNameBytes}},
        {22, kName3, 1, L"p", {kNameBytes}},
        {1, L"n", 22, kPassword3, {kPasswordBytes}},
        {63, kName3, 63, kPassword3, {kNameBytes, kPasswordBytes}},
        // Over 63 characters: the notice of old, and no second one for the bytes.
        {64, kName3, 1, L"p", {L"提示: 用户名过长"}},
        {1, kName3, 64, L"p", {L"提示: 密码过长"}},
        {70, kName3, 70, L"p", {L"提示: 用户名过长", L"提示: 密码过长"}},
    };
    for (const Case& c : cases) {
        presenter.boxes.clear();
        wxString name, password;
        for (size_t i = 0; i < c.nameChars; ++i) name += c.nameChar;
        for (size_t i = 0; i < c.passwordChars; ++i) password += c.passwordChar;
        frame->m_userNameText->SetValue(name);
        frame->m_passwordText->SetValue(password);
        const wxString which = wxString::Format("%zu x %s / %zu x %s", c.nameChars, c.nameChar, c.passwordChars,
                                                c.passwordChar);
        EXPECT_TRUE(frame->SaveSettings());
        ASSERT_EQ(presenter.boxes.size(), c.notices.size()) << which;
        for (size_t i = 0; i < c.notices.size(); ++i) {
            EXPECT_EQ(presenter.boxes[i].text, wxString(c.notices[i])) << which;
            EXPECT_EQ(presenter.boxes[i].caption, wxString(L"Vemba 802.1x Client - 一般提示"));
        }
        // The byte forms never exceed 63 bytes; a cut keeps whole characters from the front.
        const vemba::UserSettings& s = frame->m_settings;
        for (const auto& [typed, bytes] : {std::pair{name.utf8_string(), std::string(s.userNameBytes.data())},
                                           std::pair{password.utf8_string(), std::string(s.userPwBytes.data())}}) {
            EXPECT_LE(bytes.size(), 63u) << which;
            EXPECT_TRUE(typed.starts_with(bytes)) << which;
            EXPECT_TRUE(vemba::IsValidUtf8(bytes)) << which;
            // Inputs of 61 bytes or fewer must be kept whole; a longer one cut at a whole
            // three-byte character keeps at least 61 bytes (22 characters, 66 bytes, keep 21, 63
            // bytes).
            EXPECT_GE(bytes.size(), std::min<size_t>(typed.size(), 61)) << which << ": more than one character cut off";
        }
    }
    // The notices do not stop the settings file from being written.
    EXPECT_NE(ReadWhole(dir + "/VembaClientConfig.ini").find("userName="), std::string::npos);
}

// A run over an adapter that cannot be opened: the serious-error box, then the run waits
// for the user to leave the running window.
class MainWindowRun : public MainWindowBehaviour {
protected:
    // The listed device is expected not to open, so the run reports that error and waits, the
    // running window stays open and the main window is hidden.
    void StartFailingRun() {
        ASSERT_TRUE(List({Adapter("vtst-gone0", {2, 0, 0, 0, 0, 7})}));
        ShowAndSettle();
        // Clears earlier boxes so box 0 is the run's own report.
        presenter.boxes.clear();
        frame->OnConnect(command);
        ASSERT_NE(frame->m_thread, nullptr);
        ASSERT_NE(frame->m_runningDlg, nullptr);
        EXPECT_FALSE(frame->IsShown());
        EXPECT_TRUE(frame->m_runningDlg->IsShown());
        // The report comes from the worker while the test's thread runs the event loop; the
        // presenter returns at once, which counts as the user pressing OK.
        ASSERT_TRUE(RunEventLoopUntil([&] { return !presenter.boxes.empty(); }, 10s)) << "no report of the run";
        EXPECT_TRUE(presenter.boxes[0].text.StartsWith(L"严重错误: 打开选中网卡失败")) << presenter.boxes[0].text;
    }
};

TEST_F(MainWindowRun, CloseReturnTearsTheRunDownAndBringsTheMainWindowBack) {
    StartFailingRun();
    VembaMainThread* worker = frame->m_thread;
    RunningDlgEx* running = frame->m_runningDlg;

    // A second "连接" while the run exists starts nothing new.
    frame->OnConnect(command);
    EXPECT_EQ(frame->m_thread, worker);
    EXPECT_EQ(frame->m_runningDlg, running);

    // Sends the close-and-return button's click to the running window as a click would.
    wxCommandEvent closeReturn(wxEVT_BUTTON, kCloseReturnButtonId);
    closeReturn.SetEventObject(running);
    running->GetEventHandler()->ProcessEvent(closeReturn);

    // Teardown sets the stop flag, clears both pointers, shows the main window again and adds no
    // further box.
    ASSERT_TRUE(RunEventLoopUntil([&] { return frame->m_thread == nullptr; }, 10s)) << "run not torn down";
    EXPECT_EQ(frame->m_runningDlg, nullptr);
    EXPECT_TRUE(frame->m_stopRequested);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_TRUE(EndsWith(frame->StatusLine(), L"网络连接已经断开")) << frame->StatusLine();
    EXPECT_EQ(presenter.boxes.size(), 1u);

    // A new run can start after the teardown.
    presenter.boxes.clear();
    frame->OnConnect(command);
    EXPECT_NE(frame->m_thread, nullptr);
    ASSERT_TRUE(RunEventLoopUntil([&] { return !presenter.boxes.empty(); }, 10s));
    frame->m_runningDlg->Close();  // the close box alone only hides the window
    // The condition is never true, so this only runs events for 300 ms and gives the run time to
    // end if the close box could end it; the result is ignored.
    RunEventLoopUntil([] { return false; }, 300ms);
    EXPECT_NE(frame->m_thread, nullptr) << "the close box alone does not end a run";
    wxCommandEvent disconnect(wxEVT_BUTTON, kDisconnectButtonId);
    frame->m_runningDlg->GetEventHandler()->ProcessEvent(disconnect);
    frame->m_runningDlg->Close();  // after "断开连接" the close box ends the wait
    ASSERT_TRUE(RunEventLoopUntil([&] { return frame->m_thread == nullptr; }, 10s));
}

// Closing during a run is refused and only hides the window; the window is destroyed on its own
// once the run has ended.
TEST_F(MainWindowRun, ClosingTheMainWindowDuringARunEndsTheRunAndThenTheWindow) {
    StartFailingRun();
    EXPECT_FALSE(frame->Close());  // the close waits for the run: refused for now
    EXPECT_FALSE(frame->IsShown());
    ASSERT_TRUE(RunEventLoopUntil([&] { return weak.get() == nullptr; }, 10s)) << "main window still there";
}

// Destroying during a run still ends with the window deleted; TearDown's wait then returns at
// once.
TEST_F(MainWindowRun, DestroyingTheMainWindowDuringARunWaitsForTheWorker) {
    StartFailingRun();
    frame->Destroy();  // e.g. a close that could not be refused
    ASSERT_TRUE(RunEventLoopUntil([&] { return weak.get() == nullptr; }, 15s));
}

}  // namespace
