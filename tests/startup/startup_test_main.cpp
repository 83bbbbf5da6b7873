// Test entry for the start-up tests: the GUI toolkit on the X display, the tests on its
// thread. The binary is run as a copy in a folder of its own (run_copied.sh), so the
// settings file it starts with is the one the test writes beside it.
#include <cstdio>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/string.h>

namespace {

class StartupTestApp : public wxApp {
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
    wxApp::SetInstance(new StartupTestApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "no X display: run through tests/gui_support/run_with_xvfb.sh\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
