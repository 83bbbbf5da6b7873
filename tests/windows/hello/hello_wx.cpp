// A static wxMSW frame with Chinese text, to check the font fallback under Wine.
#include <wx/wx.h>

class HelloApp : public wxApp {
 public:
  // The frame has no parent, so it is a top-level window; the panel, labels and buttons belong to
  // their parents, and each sizer belongs to whatever it is set on or added to, so nothing is
  // deleted here.
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, L"Vemba \u8fde\u63a5\u6d4b\u8bd5", wxDefaultPosition,
                              wxSize(420, 200));
    auto* panel = new wxPanel(frame);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(panel, wxID_ANY, L"\u72b6\u6001\uff1a\u5df2\u8fde\u63a5 (connected)"), 0,
               wxALL, 12);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(panel, wxID_ANY, L"\u8fde\u63a5"), 0, wxRIGHT, 8);
    buttons->Add(new wxButton(panel, wxID_ANY, L"\u65ad\u5f00\u8fde\u63a5"));
    // Added to the vertical sizer, the buttons' row is owned by it and sits below the label.
    sizer->Add(buttons, 0, wxLEFT, 12);
    panel->SetSizer(sizer);
    frame->Show();
    return true;
  }
};

// Supplies the program's entry point, which creates HelloApp and runs its OnInit.
wxIMPLEMENT_APP(HelloApp);
