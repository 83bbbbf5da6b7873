// Routes the program's message boxes to wxMessageBox or to a presenter installed by a test.
#include "ui/message_box.h"

#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

namespace {

class ToolkitPresenter final : public MessageBoxPresenter {
public:
    void Show(const wxString& text, const wxString& caption) override {
        // No owner window: the box must also appear while the main window is hidden, and
        // wxDIALOG_NO_PARENT keeps the toolkit from picking the active window as its owner.
        wxMessageBox(text, caption, wxOK | wxCENTRE | wxDIALOG_NO_PARENT, nullptr);
    }
};

ToolkitPresenter g_toolkitPresenter;
MessageBoxPresenter* g_presenter = &g_toolkitPresenter;

}  // namespace

void ShowMessageBox(const wxString& text, const wxString& caption) {
    g_presenter->Show(text, caption);
}

MessageBoxPresenter* SetMessageBoxPresenter(MessageBoxPresenter* presenter) {
    MessageBoxPresenter* previous = g_presenter;
    g_presenter = presenter != nullptr ? presenter : &g_toolkitPresenter;
    return previous;
}
