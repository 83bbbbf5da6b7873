// ui/balloon.h: the self-closing notice window shown at the bottom right of the screen.
#pragma once

#include <memory>

#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/timer.h>

// A borderless, always-on-top pop-up with a bold title and a message. It belongs to
// no other window and nothing keeps a reference to it: it destroys itself when it is
// clicked or when its timer fires, so any number of them can be shown at once.
class TaskBarBaloon : public wxFrame {
public:
    static constexpr int kTimerId = 3001;
    static constexpr int kDefaultMilliseconds = 3000;

    // Creates the balloon hidden, sized to its two labels and placed at the bottom
    // right of the usable area of its display.
    TaskBarBaloon(const wxString& title, const wxString& message);
    ~TaskBarBaloon() override;

    // Brings the balloon to the front (without taking the focus) and (re)starts its
    // one-shot closing timer.
    void ShowBalloon(int milliseconds);

    wxStaticText* TitleText() const { return m_titleText; }
    wxStaticText* MessageText() const { return m_messageText; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void PlaceAtBottomRight();

    wxStaticText* m_titleText = nullptr;
    wxStaticText* m_messageText = nullptr;
    std::unique_ptr<wxTimer> m_timer;

    wxDECLARE_EVENT_TABLE();
};

// What the main window's notice handler (event 4001) calls: a balloon titled
// "Vemba 802.1x Client" with the event's text, closing after 3 seconds.
// Returns the balloon, which owns itself (tests look at it; callers may ignore it).
TaskBarBaloon* ShowBalloonNotice(const wxString& message);
