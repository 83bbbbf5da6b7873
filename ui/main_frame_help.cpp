// The help menu of the main window: the usage help, the disclaimer, and the maker's
// homepage and mailbox opened in the default browser.
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "build_config.h"
#include "platform/browser.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"

namespace {

wxString Tr(const wchar_t* text) {
    return wxGetTranslation(wxString(text));
}

wxString HomepageAddress() {
    return wxT("https://") + wxString::FromUTF8(vemba::build::kHomepageHost);
}

wxString MailAddress() {
    return wxString::FromUTF8(vemba::build::kContactMail);
}

}  // namespace

wxString UsageHelpText() {
    return Tr(L"一般情况输入用户名、密码单击“连接”就可以登录成功了\n"
              L"如果是Vista,7,8系统请关闭UAC后重启系统(方法很简单请自行搜索)\n"
              L"如果发现经常断线，可用试试设置“断线超时”为“无限制”看看\n"
              L"有问题可通过邮件或者作者主页留言提出，联系方式都在“帮助”里");
}

wxString DisclaimerText() {
    return Tr(L"重要声明：\n"
              L"\n"
              L"本软件仅供作者和测试者进行网络测试和技术研究使用 。\n"
              L"请勿将本软件转发或传播给其他任何人 。\n"
              L"出于测试需要，本软件有可能在出错时发送一些计算机的调试信息 。\n"
              L"由于作者技术有限，恕不能对软件的安全性和稳定性做出任何保证 。\n"
              L"请测试者务必注意，本人不承担因软件引起的经济损失或法律责任 。\n"
              L"\n") +
           wxString::Format(Tr(L"2026 作者主页: %s  邮箱: %s"), HomepageAddress(), MailAddress());
}

bool IsSafeWebAddress(const wxString& address) {
    // Only these schemes go to the browser: an address from the network must not open
    // a local file or start a program through another handler.
    static const wchar_t* const kSchemes[] = {L"http://", L"https://", L"mailto:"};
    for (const wchar_t* scheme : kSchemes) {
        const wxString prefix(scheme);
        if (address.Lower().StartsWith(prefix) && address.length() > prefix.length()) {
            // No blanks, control characters, quotes or backslashes: the address stays one
            // argument even where the handler is started through a command line.
            for (const wxUniChar c : address) {
                const auto code = c.GetValue();
                if (code <= 0x20 || code == 0x7F || c == wxT('"') || c == wxT('\'') || c == wxT('\\')) return false;
            }
            return true;
        }
    }
    return false;
}

bool LaunchWebAddress(const wxString& address) {
    return IsSafeWebAddress(address) && vemba::OpenInBrowser(address.utf8_string());
}

void Vemba8021xClientFrame::OnHelp(wxCommandEvent&) {
    ShowMessageBox(UsageHelpText(), Tr(L"Vemba 802.1x Client"));
}

void Vemba8021xClientFrame::OnAbout(wxCommandEvent&) {
    ShowMessageBox(DisclaimerText(), Tr(L"Vemba 802.1x Client - 重要声明"));
}

// The launch's result is not reported: a missing browser is the desktop's matter.
void Vemba8021xClientFrame::OnHomepage(wxCommandEvent&) {
    LaunchWebAddress(HomepageAddress());
}

void Vemba8021xClientFrame::OnMail(wxCommandEvent&) {
    LaunchWebAddress(wxT("mailto:") + MailAddress());
}
