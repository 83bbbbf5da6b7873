// Shared pieces of the start-up tests: the main window with its menu bar and status line
// readable, a presenter that records message boxes, the settings file beside the program.
#pragma once

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <wx/weakref.h>

#include "platform/app_folder.h"
#include "tests/gui_support/event_loop.h"
#include "tests/gui_support/recording_presenter.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"

namespace startuptest {

using namespace std::chrono_literals;

class StartupProbe : public Vemba8021xClientFrame {
public:
    StartupProbe() : Vemba8021xClientFrame(nullptr) {}
    using GUIFrame::m_menubar;
    using GUIFrame::m_statusBar;
    using Vemba8021xClientFrame::m_exchanges;
    using GUIFrame::m_adapterChoice;

    wxString StatusLine() const { return m_statusBar->GetStatusText(0); }

    int downloads = 0;

protected:
    // Counts the menu command instead of starting a browser.
    void OnDownloadUpdate(wxCommandEvent&) override { ++downloads; }
};

inline std::string ConfigPath() {
    return vemba::ProgramDirectory() + vemba::kSettingsFileName;
}

inline void WriteConfig(const std::string& text) {
    std::ofstream(ConfigPath(), std::ios::binary | std::ios::trunc) << text;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Destroys a frame the way the toolkit does and waits until it is gone.
inline void DestroyAndWait(wxFrame* frame) {
    wxWeakRef<wxFrame> ref(frame);
    if (!frame->IsBeingDeleted() && !wxTheApp->IsScheduledForDestruction(frame)) frame->Destroy();
    RunEventLoopUntil([&] { return ref.get() == nullptr; }, 5s);
}

// Serves the event loop for `limit` whatever happens.
inline void RunEventLoopFor(std::chrono::milliseconds limit) {
    RunEventLoopUntil([] { return false; }, limit);
}

}  // namespace startuptest
