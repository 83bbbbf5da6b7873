// The adapter list of the main window: discovery into the stores that share an index
// (choice items, device names shown and as bytes, MAC slots), and the MAC shown for the
// selection.
#include <algorithm>

#include <wx/intl.h>
#include <wx/utils.h>

#include "platform/adapters.h"
#include "settings/text_bytes.h"
#include "ui/main_frame.h"

namespace {

// A UTF-8 message of the adapter code, through the translation lookup.
wxString TrUtf8(const char* text) {
    return wxGetTranslation(wxString::FromUTF8(text));
}

}  // namespace

wxString MacColonText(const vemba::MacAddress& mac) {
    return wxString::Format(wxGetTranslation(wxString(L"%.2X:%.2X:%.2X:%.2X:%.2X:%.2X")), mac[0], mac[1], mac[2],
                            mac[3], mac[4], mac[5]);
}

bool Vemba8021xClientFrame::ListAdapters() {
    std::string error;
    bool moreThanMax = false;
    const std::vector<vemba::AdapterInfo> adapters = m_adapterSource(error, &moreThanMax);
    if (adapters.empty()) {
        // The earlier list, its selection and the MAC slots stay as they were.
        ReportMessage(TrUtf8(vemba::kMsgAdapterListFailed), 3);
        return false;
    }

    m_adapterChoice->Clear();
    m_adapterNames.Clear();
    m_adapterDevices.clear();
    m_savedAdapterFound = false;
    int select = 0;
    const std::size_t count = std::min(adapters.size(), kAdapterSlots);
    for (std::size_t i = 0; i < count; ++i) {
        const vemba::AdapterInfo& adapter = adapters[i];
        // Linux interface names are bytes: one that is not UTF-8 is shown with U+FFFD in
        // place of each stray byte (wx would make it an empty text) and opened by its bytes.
        m_adapterChoice->Append(wxString::FromUTF8(vemba::ToValidUtf8(adapter.description)));
        m_adapterNames.Add(wxString::FromUTF8(vemba::ToValidUtf8(adapter.deviceName)));
        m_adapterDevices.push_back(adapter.deviceName);
        // Exact byte comparison with the saved name; the last match wins.
        if (adapter.deviceName == m_settings.userAdp) {
            m_savedAdapterFound = true;
            select = static_cast<int>(i);
        }
        // The listing has read each MAC once already; a failed read keeps the slot.
        if (adapter.macOk)
            m_adapterMacs[i] = adapter.mac;
        else
            ReportMessage(TrUtf8(vemba::MacFailureMessage(adapter.macFailure)), 0);
    }
    if (moreThanMax || adapters.size() > kAdapterSlots)
        ReportMessage(TrUtf8(vemba::kMsgTooManyAdapters), 0);

    m_adapterChoice->SetSelection(select);
    // Handled at once, as a pick by the user would be, so the MAC box follows.
    wxCommandEvent chosen(wxEVT_CHOICE, m_adapterChoice->GetId());
    chosen.SetEventObject(m_adapterChoice);
    chosen.SetInt(select);
    chosen.SetString(m_adapterChoice->GetString(static_cast<unsigned>(select)));
    m_adapterChoice->GetEventHandler()->ProcessEvent(chosen);

    ReportMessage(TrUtf8(vemba::kMsgAdaptersListed), 0);
    wxMilliSleep(100);
    return true;
}

bool Vemba8021xClientFrame::QueryAdapterMac(const std::string& deviceName, vemba::MacAddress& slot) {
    std::string error;
    vemba::MacQueryFailure failure = vemba::MacQueryFailure::None;
    if (vemba::QueryAdapterMac(deviceName, slot, error, &failure)) return true;
    ReportMessage(TrUtf8(vemba::MacFailureMessage(failure)), 0);
    return false;
}

void Vemba8021xClientFrame::OnAdapterChoice(wxCommandEvent&) {
    const int index = m_adapterChoice->GetSelection();
    if (index < 0 || static_cast<std::size_t>(index) >= kAdapterSlots) return;
    m_macText->SetValue(MacColonText(m_adapterMacs[static_cast<std::size_t>(index)]));
}

void Vemba8021xClientFrame::OnRefreshAdapters(wxCommandEvent&) {
    ListAdapters();
}
