// Moving the user's settings between the main window's controls, the record m_settings
// and their storage (the settings file, the protected password, start at logon).
#include <wx/intl.h>

#include "platform/autostart.h"
#include "platform/path_text.h"
#include "settings/settings_file.h"
#include "settings/settings_table.h"
#include "platform/app_folder.h"
#include "settings/text_bytes.h"
#include "ui/main_frame.h"

namespace {

std::string PathText(const wxString& path) {
    return vemba::PathFromWx(path);
}

// The selected index of an option choice; the option's default when nothing is selected.
int SelectedIndex(const wxChoice* choice, const vemba::IndexSetting& option) {
    const int index = choice->GetSelection();
    return index == wxNOT_FOUND ? option.fallback : index;
}

void SelectIndex(wxChoice* choice, int index) {
    if (index >= 0 && static_cast<unsigned>(index) < choice->GetCount()) choice->SetSelection(index);
}

}  // namespace

bool Vemba8021xClientFrame::LoadSettings() {
    vemba::UserSettings loaded = m_settings;
    vemba::PasswordLoad password = vemba::PasswordLoad::NotRemembered;
    if (!vemba::LoadSettingsFile(PathText(m_configPath), loaded, &password)) return false;
    m_settings = loaded;
    m_storedPwUnread = password == vemba::PasswordLoad::Unreadable;

    m_userNameText->SetValue(wxString::FromUTF8(m_settings.userName));
    m_rememberPwCheck->SetValue(m_settings.userIsRmPw);
    // The file loader reads the remembered password only when it is to be remembered.
    if (m_settings.userIsRmPw) m_passwordText->SetValue(wxString::FromUTF8(m_settings.userPw));
    m_autoRunCheck->SetValue(m_settings.userIsAutoRun);
    m_autoLoginCheck->SetValue(m_settings.userIsAutoLnk);
    SelectIndex(m_retryChoice, m_settings.userReTry);
    SelectIndex(m_reconnectChoice, m_settings.userReLnk);
    SelectIndex(m_retryWaitChoice, m_settings.userRetryWait);
    SelectIndex(m_timeoutChoice, m_settings.userTimeout);
    return true;
}

bool Vemba8021xClientFrame::SaveSettings() {
    // A text over 63 characters gets the "过长" notice. A shorter one whose 8-bit form still
    // runs past its 63-byte field (a Chinese character takes 3 bytes in UTF-8, 2 in GBK) is cut as well, and
    // the user is told so rather than left with a login that fails for no visible reason.
    const auto noticeCut = [this](const std::string& text, std::size_t fieldSize, const wxString& tooLong,
                                  const wxString& bytesCut) {
        if (vemba::IsLongerThanCredentialLimit(text))
            ReportMessage(tooLong, 1);
        else if (!vemba::FitsCredentialForm(text, fieldSize))
            ReportMessage(bytesCut, 1);
    };
    m_settings.userName = m_userNameText->GetValue().utf8_string();
    noticeCut(m_settings.userName, m_settings.userNameBytes.size(), wxGetTranslation(wxString(L"用户名过长")),
              wxGetTranslation(wxString(L"用户名超过63字节，只发送前63字节")));
    m_settings.userPw = m_passwordText->GetValue().utf8_string();
    noticeCut(m_settings.userPw, m_settings.userPwBytes.size(), wxGetTranslation(wxString(L"密码过长")),
              wxGetTranslation(wxString(L"密码超过63字节，只使用前63字节")));

    m_settings.userIsRmPw = m_rememberPwCheck->GetValue();
    m_settings.userIsAutoRun = m_autoRunCheck->GetValue();
    m_settings.userIsAutoLnk = m_autoLoginCheck->GetValue();

    // A login run starts only with a selection; without one the saved adapter is kept.
    // userAdp takes the device name's own bytes, which need not be UTF-8: they are what the
    // run opens. The settings file is UTF-8 text and stores U+FFFD for each stray byte, so
    // such a name, read back at the next start, matches no device and selects nothing.
    const int index = m_adapterChoice->GetSelection();
    if (index != wxNOT_FOUND && static_cast<std::size_t>(index) < m_adapterDevices.size() &&
        static_cast<std::size_t>(index) < kAdapterSlots) {
        m_settings.adapterIndex = index;
        m_settings.userAdp = m_adapterDevices[static_cast<std::size_t>(index)];
        m_settings.adapterMac = m_adapterMacs[static_cast<std::size_t>(index)];
    }

    m_settings.userReTry = SelectedIndex(m_retryChoice, vemba::kUserReTry);
    m_settings.userReLnk = SelectedIndex(m_reconnectChoice, vemba::kUserReLnk);
    m_settings.userRetryWait = SelectedIndex(m_retryWaitChoice, vemba::kUserRetryWait);
    m_settings.userTimeout = SelectedIndex(m_timeoutChoice, vemba::kUserTimeout);

    // Byte forms (cut to 63 bytes at a character boundary), loginMode 1, loginModeCount 2.
    vemba::CaptureByteForms(m_settings);

    // A password that could not be read at start is still stored: an empty box then means
    // "unknown", not "forget it". Typing a new one or unticking the box replaces it.
    const bool keepStored = m_storedPwUnread && m_settings.userIsRmPw && m_settings.userPw.empty();

    // A file that cannot be written changes nothing stored; the run goes on with the
    // values just taken, and start at logon follows the box in any case.
    vemba::PasswordSaved saved = vemba::PasswordSaved::Kept;
    vemba::SaveSettingsFile(PathText(m_configPath), m_settings,
                            keepStored ? vemba::PasswordSave::KeepStored : vemba::PasswordSave::FromRecord, &saved);
    switch (saved) {
        case vemba::PasswordSaved::Stored:
        case vemba::PasswordSaved::Deleted:
            m_storedPwUnread = false;  // what is stored now is what the box held
            break;
        case vemba::PasswordSaved::NotStored:
            ReportMessage(wxGetTranslation(wxString(L"无法保存密码(密钥环和备用文件都无法写入)")), 1);
            break;
        case vemba::PasswordSaved::NotDeleted:
            ReportMessage(wxGetTranslation(wxString(L"无法删除保存的密码(密钥环被锁定或无响应), 下次连接时再试")), 1);
            break;
        case vemba::PasswordSaved::Kept:
            break;
    }
    vemba::SetAutoRun(m_settings.userIsAutoRun, vemba::ProgramPath());
    return true;
}
