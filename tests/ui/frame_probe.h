// Test access to the main window's controls and a presenter that answers message boxes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/thread.h>

#include "ui/main_frame.h"
#include "ui/message_box.h"

// The main window with its controls readable by the tests.
class FrameProbe : public Vemba8021xClientFrame {
public:
    FrameProbe() : Vemba8021xClientFrame(nullptr, WithoutStartup{}) {}
    using GUIFrame::m_adapterChoice;
    using GUIFrame::m_adapterLabel;
    using GUIFrame::m_autoLoginCheck;
    using GUIFrame::m_autoRunCheck;
    using GUIFrame::m_connectButton;
    using GUIFrame::m_exitButton;
    using GUIFrame::m_helpMenu;
    using GUIFrame::m_macLabel;
    using GUIFrame::m_macText;
    using GUIFrame::m_menubar;
    using GUIFrame::m_operationMenu;
    using GUIFrame::m_passwordLabel;
    using GUIFrame::m_passwordText;
    using GUIFrame::m_reconnectChoice;
    using GUIFrame::m_reconnectLabel;
    using GUIFrame::m_refreshButton;
    using GUIFrame::m_rememberPwCheck;
    using GUIFrame::m_retryChoice;
    using GUIFrame::m_retryLabel;
    using GUIFrame::m_retryWaitChoice;
    using GUIFrame::m_retryWaitLabel;
    using GUIFrame::m_statusBar;
    using GUIFrame::m_timeoutChoice;
    using GUIFrame::m_timeoutLabel;
    using GUIFrame::m_userNameLabel;
    using GUIFrame::m_userNameText;
};

// Stands in for the person in front of the screen: records every box and "presses OK"
// by returning, after running `onShow` while the box is still up.
class RecordingPresenter : public MessageBoxPresenter {
public:
    struct Box {
        wxString text;
        wxString caption;
        bool onGuiThread;
    };

    RecordingPresenter() { m_previous = SetMessageBoxPresenter(this); }
    ~RecordingPresenter() override { SetMessageBoxPresenter(m_previous); }

    void Show(const wxString& text, const wxString& caption) override {
        boxes.push_back({text, caption, wxThread::IsMain()});
        if (onShow) onShow();
    }

    std::vector<Box> boxes;
    std::function<void()> onShow;

private:
    MessageBoxPresenter* m_previous;
};
