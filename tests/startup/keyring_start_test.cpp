// Start-up with automatic login when the remembered password sits in a real GNOME Keyring
// that is locked or does not answer (run by tests/settings/with_keyring.sh on Xvfb): no login
// with an empty password, a notice instead, and the stored item is still there afterwards.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/secret_store.h"
#include "tests/settings/keyring_control.h"
#include "tests/startup/startup_support.h"

namespace startuptest {
namespace {

using vemba::test::InKeyring;
using vemba::test::LockedKeyring;
using vemba::test::StoppedKeyring;

const char kSecret[] = "kept-\xE5\xAF\x86\xE7\xA0\x81";
// An adapter that only the test's list holds: a login run, had one started, could open it
// and send nothing anywhere.
const char kAdapter[] = "vb-nowhere0";
const wxString kNoticeCaption(L"Vemba 802.1x Client - 一般提示");
const wxString kNotRead(L"提示: 无法读取保存的密码(密钥环被锁定或无响应), 本次不自动登录");
const wxString kNotDeleted(L"提示: 无法删除保存的密码(密钥环被锁定或无响应), 下次连接时再试");

// The main window started as the program starts it, but listing only kAdapter.
class KeyringStartProbe : public Vemba8021xClientFrame {
public:
    KeyringStartProbe() : Vemba8021xClientFrame(nullptr, WithoutStartup{}) {
        m_adapterSource = [](std::string&, bool* moreThanMax) {
            if (moreThanMax != nullptr) *moreThanMax = false;
            vemba::AdapterInfo adapter;
            adapter.deviceName = kAdapter;
            adapter.description = kAdapter;
            adapter.mac = {0x02, 0, 0, 0, 0, 0x09};
            adapter.macOk = true;
            return std::vector<vemba::AdapterInfo>{adapter};
        };
        RunStartup();
    }
    using GUIFrame::m_passwordText;
    using GUIFrame::m_rememberPwCheck;
};

class KeyringStart : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("VEMBA_KEYRING_TEST") == nullptr)
            GTEST_SKIP() << "needs a private GNOME Keyring: run through tests/settings/with_keyring.sh";
        // Automatic login is due: it is set, the password is remembered, the adapter is listed.
        WriteConfig(std::string("userName=erin\r\nuserAdp=") + kAdapter +
                    "\r\nuserIsRmPw=1\r\nuserIsAutoLnk=1\r\n");
        ASSERT_TRUE(vemba::WriteRegistryString(vemba::kPasswordValueName, kSecret));
        ASSERT_EQ(InKeyring(), kSecret);
    }
    void TearDown() override {
        if (frame != nullptr) DestroyAndWait(frame);
        vemba::SetSecretServiceTimeout(vemba::kDefaultSecretServiceTimeout);
        vemba::WriteRegistryString(vemba::kPasswordValueName, "");
        std::remove(ConfigPath().c_str());
    }

    int Boxes(const wxString& text) const {
        int count = 0;
        for (const auto& box : boxes.boxes)
            if (box.caption == kNoticeCaption && box.text == text) ++count;
        return count;
    }

    // Start-up while the keyring does not give the password.
    void StartWhileUnavailable() {
        frame = new KeyringStartProbe();
        EXPECT_TRUE(frame->m_savedAdapterFound);
        EXPECT_EQ(frame->m_thread, nullptr) << "a login run started";
        EXPECT_EQ(frame->m_runningDlg, nullptr);
        EXPECT_EQ(Boxes(kNotRead), 1);
        EXPECT_EQ(frame->m_passwordText->GetValue(), wxString());
        EXPECT_TRUE(frame->m_rememberPwCheck->GetValue());
    }

    RecordingPresenter boxes;
    KeyringStartProbe* frame = nullptr;
};

TEST_F(KeyringStart, LockedKeyringSkipsTheAutomaticLoginAndKeepsThePassword) {
    {
        LockedKeyring locked;
        ASSERT_TRUE(locked.Locked());
        StartWhileUnavailable();
    }
    // Unlocked by now, but the box was never filled: "连接" leaves the stored password alone.
    EXPECT_TRUE(frame->SaveSettings());
    EXPECT_EQ(InKeyring(), kSecret);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(KeyringStart, SilentKeyringSkipsTheAutomaticLoginAndTheUntickWorksOnceItAnswers) {
    // Kept as it is to the end: setting it anew must not be what lets later calls through.
    vemba::SetSecretServiceTimeout(std::chrono::milliseconds(1000));
    {
        StoppedKeyring stopped;
        ASSERT_TRUE(stopped.Stopped());
        StartWhileUnavailable();
        EXPECT_TRUE(frame->SaveSettings());
        EXPECT_EQ(Boxes(kNotDeleted), 0);
        // Unticked while the keyring does not answer: said to have failed, not done.
        frame->m_rememberPwCheck->SetValue(false);
        EXPECT_TRUE(frame->SaveSettings());
        EXPECT_EQ(Boxes(kNotDeleted), 1);
    }
    EXPECT_EQ(InKeyring(), kSecret);

    // The box is still unticked: the next "连接" reaches the keyring and deletes the item.
    EXPECT_TRUE(frame->SaveSettings());
    EXPECT_EQ(Boxes(kNotDeleted), 1);
    EXPECT_EQ(InKeyring(), std::nullopt);
}

}  // namespace
}  // namespace startuptest
