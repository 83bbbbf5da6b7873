// Test entry shared by the window test programs: starts the GUI toolkit on the X display,
// runs the tests on this (the GUI) thread, and shuts the toolkit down.
#include <cstdio>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/string.h>

namespace {

class WindowTestApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// A toolkit assertion is a test failure, not a dialog that waits for a person.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str().data(), line) << "wx assertion in " << func << ": " << cond << " " << msg;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    wxSetAssertHandler(FailOnAssert);
    wxApp::SetInstance(new WindowTestApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr,
                     "no X display: run through tests/gui_support/run_with_xvfb.sh or tests/gui_support/run_copied.sh\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
