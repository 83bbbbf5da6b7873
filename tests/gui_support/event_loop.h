// Runs the application's event loop on the test's main thread until a condition holds or
// a time limit passes, so tests can serve the GUI thread while workers call into it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

// Returns whether `done` became true before `limit`. `done` is checked on the main thread
// every few milliseconds, only while this loop (not a nested one, e.g. a modal box) runs.
// A timer does the checking: a call that queued itself again would keep the toolkit busy
// with queued calls and starve drawing, idle work and deferred window destruction.
inline bool RunEventLoopUntil(const std::function<bool()>& done,
                              std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    class Checker : public wxTimer {
    public:
        Checker(wxEventLoopBase& loop, const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline)
            : m_loop(loop), m_done(done), m_deadline(deadline) {}
        void Notify() override {
            if (wxEventLoopBase::GetActive() != &m_loop) return;
            if (m_done()) {
                met = true;
                m_loop.Exit();
            } else if (std::chrono::steady_clock::now() > m_deadline) {
                m_loop.Exit();
            }
        }
        bool met = false;

    private:
        wxEventLoopBase& m_loop;
        const std::function<bool()>& m_done;
        std::chrono::steady_clock::time_point m_deadline;
    };

    std::unique_ptr<wxEventLoopBase> loop(wxTheApp->GetTraits()->CreateEventLoop());
    Checker checker(*loop, done, std::chrono::steady_clock::now() + limit);
    checker.Start(5);
    loop->Run();
    checker.Stop();
    return checker.met;
}
