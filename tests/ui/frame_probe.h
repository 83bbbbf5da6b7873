// Test access to the main window's controls, and the presenter that answers message boxes.
#pragma once

#include <string>
#include <vector>

#include "tests/gui_support/recording_presenter.h"
#include "ui/main_frame.h"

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
