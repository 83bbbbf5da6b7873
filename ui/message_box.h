// The program's modal message boxes: one OK button, centred, no owner window.
// Tests install their own presenter to read and answer boxes without a person.
#pragma once

#include <wx/string.h>

class MessageBoxPresenter {
public:
    virtual ~MessageBoxPresenter() = default;
    // Shows one box and returns once it has been dismissed. Called on the GUI thread only.
    virtual void Show(const wxString& text, const wxString& caption) = 0;
};

// Shows a box through the presenter in use (wxMessageBox unless a test replaced it).
void ShowMessageBox(const wxString& text, const wxString& caption);

// Installs `presenter` for every later box and returns the one it replaces; nullptr
// goes back to the toolkit's box. The caller keeps ownership of `presenter`.
MessageBoxPresenter* SetMessageBoxPresenter(MessageBoxPresenter* presenter);
