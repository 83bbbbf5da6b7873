// A message-box presenter for the window tests that stands in for the person in front of
// the screen.
#pragma once

#include <functional>
#include <vector>

#include <wx/string.h>
#include <wx/thread.h>

#include "ui/message_box.h"

// Records every box and "presses OK" by returning, after running `onShow` while the box is
// still up. Installed for its lifetime; the presenter before it is put back afterwards.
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
