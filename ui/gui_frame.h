// The main window's layout: every control, the menus and the status bar, each event
// connected to an overridable handler whose default lets the event go on.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

// Fixed ids of the menu items "退出" and "关于" and of the button "刷新网卡".
inline constexpr int kExitMenuId = 1000;
inline constexpr int kAboutMenuId = 1001;
inline constexpr int kRefreshButtonId = 1002;

class GUIFrame : public wxFrame {
public:
    GUIFrame(wxWindow* parent, wxWindowID id = wxID_ANY,
             const wxString& title = wxT("Vemba 802.1x Client"),
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(314, 375),
             long style = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    ~GUIFrame() override;

protected:
    wxMenuBar* m_menubar;
    wxPanel* m_panel;
    wxMenu* m_operationMenu;
    wxMenu* m_helpMenu;
    wxStatusBar* m_statusBar;
    wxStaticText* m_userNameLabel;
    wxTextCtrl* m_userNameText;
    wxStaticText* m_passwordLabel;
    wxTextCtrl* m_passwordText;
    wxStaticText* m_adapterLabel;
    wxChoice* m_adapterChoice;
    wxStaticText* m_macLabel;
    wxTextCtrl* m_macText;
    wxCheckBox* m_rememberPwCheck;
    wxCheckBox* m_autoRunCheck;
    wxCheckBox* m_autoLoginCheck;
    wxStaticText* m_retryLabel;
    wxChoice* m_retryChoice;
    wxStaticText* m_retryWaitLabel;
    wxChoice* m_retryWaitChoice;
    wxStaticText* m_timeoutLabel;
    wxChoice* m_timeoutChoice;
    wxStaticText* m_reconnectLabel;
    wxChoice* m_reconnectChoice;
    wxButton* m_connectButton;
    wxButton* m_exitButton;
    wxButton* m_refreshButton;

    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnConnect(wxCommandEvent& event) { event.Skip(); }
    virtual void OnRefreshAdapters(wxCommandEvent& event) { event.Skip(); }
    virtual void OnExit(wxCommandEvent& event) { event.Skip(); }
    virtual void OnHelp(wxCommandEvent& event) { event.Skip(); }
    virtual void OnAbout(wxCommandEvent& event) { event.Skip(); }
    virtual void OnHomepage(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMail(wxCommandEvent& event) { event.Skip(); }
    virtual void OnAdapterChoice(wxCommandEvent& event) { event.Skip(); }
    virtual void OnExitButton(wxCommandEvent& event) { event.Skip(); }

private:
    // Binds (true) or unbinds (false) every connection, so the destructor undoes
    // exactly what the constructor made.
    void ConnectEvents(bool connect);
};
