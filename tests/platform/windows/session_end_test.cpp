// The Windows session's end reaches the program: log-off and shutdown ask the top-level
// windows with WM_QUERYENDSESSION, then end them with WM_ENDSESSION; the program's handler
// runs once, on the GUI thread, without vetoing, and a window it closes is gone before the
// answer to WM_ENDSESSION lets Windows end the process.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/session_end.h"

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

int g_calls = 0;
std::thread::id g_callThread;
wxFrame* g_frame = nullptr;

TEST(SessionEnd, QueryAndEndOfTheSessionCallTheHandlerOnceAndCloseTheWindow) {
    const std::thread::id gui = std::this_thread::get_id();
    g_frame = new wxFrame(nullptr, wxID_ANY, "Vemba session test");
    const HWND window = static_cast<HWND>(g_frame->GetHWND());
    vemba::WhenSessionEnds([] {
        ++g_calls;
        g_callThread = std::this_thread::get_id();
        // As a login run's teardown does after its log-off: the window goes later, from an
        // event the GUI thread has yet to handle.
        wxTheApp->CallAfter([] {
            if (g_frame != nullptr) g_frame->Destroy();
            g_frame = nullptr;
        });
    });

    const LRESULT mayEnd = SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    EXPECT_NE(mayEnd, 0) << "the session is never held up";
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_callThread, gui);

    const auto begin = std::chrono::steady_clock::now();
    SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(g_calls, 1) << "one end, one call";
    EXPECT_TRUE(wxTopLevelWindows.empty()) << "the window closed by the handler went before the answer";
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2)) << "and no longer was waited";
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new TestApp);
    wxEntryStart(argc, argv);
    if (!wxTheApp->CallOnInit()) return 2;
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
