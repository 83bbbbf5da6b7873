// Builds the main window's controls, menus, status bar and sizers, and connects their events.
#include "ui/gui_frame.h"

#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

namespace {

// The counts offered by the retry and reconnection choices.
wxArrayString CountChoices() {
    // Item index equals the count it shows: the 11 entries run "0" to "10", so selection 3 shows
    // "3". Both the retry choice and the reconnection choice are filled from this list.
    wxArrayString items;
    for (const wxString& s : {_(L"0"), _(L"1"), _(L"2"), _(L"3"), _(L"4"), _(L"5"), _(L"6"), _(L"7"), _(L"8"), _(L"9"),
                              _(L"10")}) {
        items.Add(s);
    }
    return items;
}

// Keeps the braced list's order, so a choice's index is the text's position in it: in the
// retry-wait list, index 1 is "5秒".
wxArrayString Items(std::initializer_list<wxString> texts) {
    wxArrayString items;
    for (const wxString& s : texts) items.Add(s);
    return items;
}

// A menu item's text: its label, then a tab and the accelerator that the toolkit shows and handles.
wxString ItemText(const wxString& label, const wxString& accelerator) {
    // With no accelerator the label stands alone; ("连接", "Alt+L") gives "连接\tAlt+L".
    return accelerator.empty() ? label : label + wxT('\t') + accelerator;
}

}  // namespace

GUIFrame::GUIFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style) {
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));

    // SetMenuBar below hands the bar and its menus to the frame.
    m_menubar = new wxMenuBar(0);
    m_operationMenu = new wxMenu();
    // This item and "刷新网卡" get generated ids. ConnectEvents finds every item of this menu by its
    // position, so the order connect, refresh, exit here must match the order of its
    // operationHandlers array.
    m_operationMenu->Append(new wxMenuItem(m_operationMenu, wxID_ANY, ItemText(_(L"连接"), wxT("Alt+L")),
                                           wxEmptyString, wxITEM_NORMAL));
    m_operationMenu->Append(new wxMenuItem(m_operationMenu, wxID_ANY, ItemText(_(L"刷新网卡"), wxT("Alt+R")),
                                           wxEmptyString, wxITEM_NORMAL));
    m_operationMenu->Append(new wxMenuItem(m_operationMenu, kExitMenuId, ItemText(_(L"退出"), wxT("Alt+F4")),
                                           _(L"退出程序"), wxITEM_NORMAL));
    m_menubar->Append(m_operationMenu, _(L"操作"));

    m_helpMenu = new wxMenu();
    // The same rule holds for this menu: help, about, homepage, mail must stay in the order of
    // helpHandlers in ConnectEvents. Inserting an item shifts every handler after it.
    m_helpMenu->Append(new wxMenuItem(m_helpMenu, wxID_ANY, _(L"帮助"), _(L"查看帮助菜单"), wxITEM_NORMAL));
    m_helpMenu->Append(new wxMenuItem(m_helpMenu, kAboutMenuId, ItemText(_(L"关于"), wxT("F1")),
                                      _(L"显示使用帮助"), wxITEM_NORMAL));
    m_helpMenu->Append(new wxMenuItem(m_helpMenu, wxID_ANY, ItemText(_(L"作者主页"), wxT("F2")),
                                      _(L"打开作者主页"), wxITEM_NORMAL));
    m_helpMenu->Append(new wxMenuItem(m_helpMenu, wxID_ANY, ItemText(_(L"打开邮箱"), wxT("F3")),
                                      _(L"打开邮箱"), wxITEM_NORMAL));
    m_menubar->Append(m_helpMenu, _(L"帮助"));
    SetMenuBar(m_menubar);

    // One field only: ShowReport writes the time stamp and message to field 0.
    m_statusBar = CreateStatusBar(1, wxSTB_SIZEGRIP, wxID_ANY);

    // The controls sit on a panel: it gives them the keyboard navigation (Tab, Shift+Tab)
    // that a frame alone has on Windows only with one.
    m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);

    // Holds the two groups and the button row; it becomes the panel's sizer, not the frame's.
    auto* mainSizer = new wxBoxSizer(wxVERTICAL);

    // Group "用户信息": user name, password, adapter and its MAC.
    auto* userInfoSizer = new wxStaticBoxSizer(new wxStaticBox(m_panel, wxID_ANY, _(L"用户信息")), wxVERTICAL);

    auto* row1 = new wxBoxSizer(wxHORIZONTAL);
    m_userNameLabel = new wxStaticText(m_panel, wxID_ANY, _(L"   用户名:"));
    m_userNameLabel->Wrap(-1);
    row1->Add(m_userNameLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_userNameText = new wxTextCtrl(m_panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(200, -1), 0);
    row1->Add(m_userNameText, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    userInfoSizer->Add(row1, 0, wxEXPAND, 5);

    auto* row2 = new wxBoxSizer(wxHORIZONTAL);
    m_passwordLabel = new wxStaticText(m_panel, wxID_ANY, _(L"   密   码:"));
    m_passwordLabel->Wrap(-1);
    row2->Add(m_passwordLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_passwordText = new wxTextCtrl(m_panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(200, -1),
                                    wxTE_PASSWORD);
    row2->Add(m_passwordText, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    userInfoSizer->Add(row2, 0, wxEXPAND, 5);

    auto* row3 = new wxBoxSizer(wxHORIZONTAL);
    m_adapterLabel = new wxStaticText(m_panel, wxID_ANY, _(L"   网   卡:"));
    m_adapterLabel->Wrap(-1);
    row3->Add(m_adapterLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_adapterChoice = new wxChoice(m_panel, wxID_ANY, wxDefaultPosition, wxSize(200, -1), wxArrayString(), 0);
    row3->Add(m_adapterChoice, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    userInfoSizer->Add(row3, 0, wxEXPAND, 5);

    auto* row4 = new wxBoxSizer(wxHORIZONTAL);
    m_macLabel = new wxStaticText(m_panel, wxID_ANY, _(L"   ＭＡＣ:"));
    m_macLabel->Wrap(-1);
    row4->Add(m_macLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    // Read-only placeholder until ListAdapters shows the selected adapter's MAC here.
    m_macText = new wxTextCtrl(m_panel, wxID_ANY, _(L"无可用网卡信息"), wxDefaultPosition, wxSize(200, -1),
                               wxTE_READONLY | wxTE_CENTRE);
    m_macText->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    row4->Add(m_macText, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    // Proportion 1 gives this row any extra height in the group; rows 1 to 3 keep their natural
    // height.
    userInfoSizer->Add(row4, 1, wxEXPAND, 5);

    mainSizer->Add(userInfoSizer, 0, wxEXPAND | wxALL, 5);

    // Group "附加选项": three switches and four choices.
    auto* optionsSizer = new wxStaticBoxSizer(new wxStaticBox(m_panel, wxID_ANY, _(L"附加选项")), wxVERTICAL);

    auto* row5 = new wxBoxSizer(wxHORIZONTAL);
    // Keeps the check-box row at least 230 pixels wide, even when the labels are narrower.
    row5->SetMinSize(wxSize(230, -1));
    m_rememberPwCheck = new wxCheckBox(m_panel, wxID_ANY, _(L"记住密码"));
    row5->Add(m_rememberPwCheck, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_autoRunCheck = new wxCheckBox(m_panel, wxID_ANY, _(L"开机启动"));
    row5->Add(m_autoRunCheck, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_autoLoginCheck = new wxCheckBox(m_panel, wxID_ANY, _(L"自动登录"));
    row5->Add(m_autoLoginCheck, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    optionsSizer->Add(row5, 0, wxALIGN_CENTER_HORIZONTAL, 5);

    auto* row6 = new wxBoxSizer(wxHORIZONTAL);
    m_retryLabel = new wxStaticText(m_panel, wxID_ANY, _(L"重试次数:"));
    m_retryLabel->Wrap(-1);
    row6->Add(m_retryLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_retryChoice = new wxChoice(m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, CountChoices(), 0);
    // Index 3 of CountChoices is "3".
    m_retryChoice->SetSelection(3);
    row6->Add(m_retryChoice, 0, wxTOP | wxBOTTOM | wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
    m_retryWaitLabel = new wxStaticText(m_panel, wxID_ANY, _(L"重试间隔:"));
    m_retryWaitLabel->Wrap(-1);
    row6->Add(m_retryWaitLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_retryWaitChoice = new wxChoice(
        m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
        Items({_(L"0秒"), _(L"5秒"), _(L"10秒"), _(L"15秒"), _(L"20秒"), _(L"25秒"), _(L"30秒")}), 0);
    // Index 1 is "5秒".
    m_retryWaitChoice->SetSelection(1);
    row6->Add(m_retryWaitChoice, 0, wxTOP | wxBOTTOM | wxRIGHT, 5);
    optionsSizer->Add(row6, 0, wxALIGN_CENTER_HORIZONTAL, 5);

    auto* row7 = new wxBoxSizer(wxHORIZONTAL);
    m_timeoutLabel = new wxStaticText(m_panel, wxID_ANY, _(L"断线超时:"));
    m_timeoutLabel->Wrap(-1);
    row7->Add(m_timeoutLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_timeoutChoice = new wxChoice(m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                   Items({_(L"无限制"), _(L"1分钟"), _(L"2分钟"), _(L"3分钟"), _(L"4分钟"),
                                          _(L"5分钟"), _(L"6分钟"), _(L"7分钟"), _(L"8分钟"), _(L"9分钟")}),
                                   0);
    // Index 0 is "无限制", so index n is n minutes and 3 selects "3分钟".
    m_timeoutChoice->SetSelection(3);
    row7->Add(m_timeoutChoice, 0, wxTOP | wxBOTTOM | wxRIGHT, 5);
    m_reconnectLabel = new wxStaticText(m_panel, wxID_ANY, _(L"断线重连:"));
    m_reconnectLabel->Wrap(-1);
    row7->Add(m_reconnectLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_reconnectChoice = new wxChoice(m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, CountChoices(), 0);
    // Index 3 of CountChoices is "3", as for the retry choice.
    m_reconnectChoice->SetSelection(3);
    row7->Add(m_reconnectChoice, 0, wxTOP | wxBOTTOM | wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
    optionsSizer->Add(row7, 0, wxALIGN_CENTER_HORIZONTAL, 5);

    // Stretched across the window, so it is centred too: the toolkit rejects an explicit
    // horizontal centring next to wxEXPAND in a vertical sizer.
    mainSizer->Add(optionsSizer, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    // Button row.
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    m_connectButton = new wxButton(m_panel, wxID_ANY, _(L"连接"));
    buttonRow->Add(m_connectButton, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_exitButton = new wxButton(m_panel, wxID_ANY, _(L"退出"));
    buttonRow->Add(m_exitButton, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    // Only control given a fixed id; the menu's "刷新网卡" item has a generated id and reaches the
    // same handler, OnRefreshAdapters.
    m_refreshButton = new wxButton(m_panel, kRefreshButtonId, _(L"刷新网卡"));
    buttonRow->Add(m_refreshButton, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    // Proportion 1 makes the button row take the main sizer's spare height, centred across it.
    mainSizer->Add(buttonRow, 1, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    m_panel->SetSizer(mainSizer);
    // The frame's own sizer, holding only the panel. The derived window's constructor calls
    // GetSizer() on the frame to compute the fitting size, so the frame must have one.
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(m_panel, 1, wxEXPAND);
    SetSizer(frameSizer);
    Layout();
    Centre(wxBOTH);

    // Runs last because ConnectEvents dereferences every menu item and control pointer made above.
    ConnectEvents(true);
}

GUIFrame::~GUIFrame() {
    // Removes exactly the bindings the constructor made, using the same handler, sink and id for
    // each.
    ConnectEvents(false);
}

void GUIFrame::ConnectEvents(bool connect) {
    using Handler = void (GUIFrame::*)(wxCommandEvent&);
    // One lambda serves both directions, so each Bind has an Unbind with identical arguments;
    // Unbind removes a binding only when these match.
    auto command = [this, connect](const wxEventTypeTag<wxCommandEvent>& tag, Handler handler, int id) {
        if (connect) {
            Bind(tag, handler, this, id);
        } else {
            Unbind(tag, handler, this, id);
        }
    };

    // The close event is bound without an id, so it covers this frame's close.
    if (connect) {
        Bind(wxEVT_CLOSE_WINDOW, &GUIFrame::OnClose, this);
    } else {
        Unbind(wxEVT_CLOSE_WINDOW, &GUIFrame::OnClose, this);
    }

    // Menu items in their menus' order; those created with any id are found by position.
    const Handler operationHandlers[] = {&GUIFrame::OnConnect, &GUIFrame::OnRefreshAdapters, &GUIFrame::OnExit};
    // The loop index is both the handler's slot and the menu position. FindItemByPosition must
    // find an item at every index: this menu has three items and the array has three handlers.
    for (size_t i = 0; i < std::size(operationHandlers); ++i) {
        // The id is read from the item at run time, so generated ids need no constants.
        command(wxEVT_MENU, operationHandlers[i], m_operationMenu->FindItemByPosition(i)->GetId());
    }
    const Handler helpHandlers[] = {&GUIFrame::OnHelp, &GUIFrame::OnAbout, &GUIFrame::OnHomepage,
                                    &GUIFrame::OnMail};
    // The help menu has four items, matching four handlers.
    for (size_t i = 0; i < std::size(helpHandlers); ++i) {
        command(wxEVT_MENU, helpHandlers[i], m_helpMenu->FindItemByPosition(i)->GetId());
    }

    // The controls are children of the panel, but their command events travel up to the frame,
    // where these bindings catch them by the controls' generated ids.
    command(wxEVT_CHOICE, &GUIFrame::OnAdapterChoice, m_adapterChoice->GetId());
    command(wxEVT_BUTTON, &GUIFrame::OnConnect, m_connectButton->GetId());
    // Goes to OnExitButton, which the main window forwards to OnExit, the handler of the menu item
    // bound above.
    command(wxEVT_BUTTON, &GUIFrame::OnExitButton, m_exitButton->GetId());
    command(wxEVT_BUTTON, &GUIFrame::OnRefreshAdapters, m_refreshButton->GetId());
}
