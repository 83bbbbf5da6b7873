// ui/balloon.cpp: the self-closing notice window shown at the bottom right of the screen.
#include "ui/balloon.h"

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/intl.h>
#include <wx/sizer.h>

namespace {
const wxColour kBalloonYellow(255, 255, 231);
}

wxBEGIN_EVENT_TABLE(TaskBarBaloon, wxFrame)
    EVT_PAINT(TaskBarBaloon::OnPaint)
    EVT_LEFT_DOWN(TaskBarBaloon::OnLeftDown)
    EVT_TIMER(TaskBarBaloon::kTimerId, TaskBarBaloon::OnTimer)
wxEND_EVENT_TABLE()

TaskBarBaloon::TaskBarBaloon(const wxString& title, const wxString& message)
    : wxFrame(nullptr, wxID_ANY, wxT("Vemba 802.1x Client"), wxDefaultPosition, wxDefaultSize,
              wxNO_BORDER | wxSTAY_ON_TOP | wxFRAME_SHAPED | wxFRAME_NO_TASKBAR, wxT("frame")) {
    SetBackgroundColour(kBalloonYellow);

    auto* sizer = new wxBoxSizer(wxVERTICAL);

    m_titleText = new wxStaticText(this, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, 0,
                                   wxT("staticText"));
    wxFont bold = GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    m_titleText->SetFont(bold);
    sizer->Add(m_titleText, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 5);

    m_messageText = new wxStaticText(this, wxID_ANY, message, wxDefaultPosition, wxDefaultSize, 0,
                                     wxT("staticText"));
    sizer->Add(m_messageText, 1, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 5);

    // A press anywhere on the balloon closes it, labels included.
    for (wxStaticText* label : {m_titleText, m_messageText})
        label->Bind(wxEVT_LEFT_DOWN, &TaskBarBaloon::OnLeftDown, this);

    SetSizerAndFit(sizer);

    m_timer = std::make_unique<wxTimer>(this, kTimerId);
    PlaceAtBottomRight();
}

TaskBarBaloon::~TaskBarBaloon() {
    // Stop before the timer goes: a pending tick must not reach a half-destroyed window.
    m_timer->Stop();
}

void TaskBarBaloon::PlaceAtBottomRight() {
    // Centring in the usable area and doubling the offset puts the bottom-right corner
    // 2 pixels (3 when the free space is odd) inside the usable area's bottom-right
    // corner. The offset is doubled relative to the area's own origin, so a task bar
    // at the top or on the left does not push the balloon off the screen.
    int index = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
    const wxSize size = GetSize();
    const int centredX = (area.width - size.x) / 2;
    const int centredY = (area.height - size.y) / 2;
    Move(area.x + 2 * centredX - 2, area.y + 2 * centredY - 2);
}

void TaskBarBaloon::ShowBalloon(int milliseconds) {
    Hide();
    // On top (the style keeps it there) but without taking the keyboard focus from
    // whatever the user is typing into when a notice arrives.
    ShowWithoutActivating();
    // Text measured before the first window of the program is realized can come out
    // narrower than GTK then draws it (the bold title by some 20 pixels), which would
    // push the balloon past the corner: measure again now and keep the corner.
    m_titleText->InvalidateBestSize();
    m_messageText->InvalidateBestSize();
    GetSizer()->SetSizeHints(this);
    PlaceAtBottomRight();
    m_timer->StartOnce(milliseconds);
}

void TaskBarBaloon::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    const wxSize client = GetClientSize();
    dc.SetPen(wxPen(GetForegroundColour(), 1, wxPENSTYLE_SOLID));
    dc.SetBrush(wxBrush(GetBackgroundColour(), wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(0, 0, client.x, client.y);
}

void TaskBarBaloon::OnLeftDown(wxMouseEvent&) {
    // Deferred: the window is hidden now and deleted when the GUI thread is idle;
    // a second request (a click just before the timer) changes nothing.
    Destroy();
}

void TaskBarBaloon::OnTimer(wxTimerEvent&) {
    Destroy();
}

TaskBarBaloon* ShowBalloonNotice(const wxString& message) {
    auto* balloon = new TaskBarBaloon(_(L"Vemba 802.1x Client"), message);
    balloon->ShowBalloon(TaskBarBaloon::kDefaultMilliseconds);
    return balloon;
}
