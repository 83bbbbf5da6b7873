// The GUI hand-over with a real worker thread and a real (console) event loop: order,
// waiting, running on the GUI thread, and release of a waiting worker at shutdown.
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/thread.h>

#include "tests/gui_support/event_loop.h"
#include "ui/gui_bridge.h"
#include "ui/window_life.h"

using namespace std::chrono_literals;

namespace {

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override { GuiBridge::SetShuttingDown(false); }
    void TearDown() override {
        GuiBridge::SetShuttingDown(false);
        RunEventLoopUntil([] { return !wxTheApp->HasPendingEvents(); }, 1s);  // leave no call behind
    }
};

TEST_F(BridgeTest, CallsFromAWorkerRunOnTheGuiThreadInTheOrderMade) {
    std::vector<int> seen;  // touched on the GUI thread only
    std::atomic<int> offGuiThread{0};
    std::atomic<bool> workerDone{false};
    std::vector<bool> waitResults;

    std::thread worker([&] {
        for (int i = 0; i < 60; ++i) {
            auto record = [&, i] {
                if (!wxThread::IsMain()) ++offGuiThread;
                seen.push_back(i);
            };
            // Mix fire-and-forget posts with waited calls: one queue, one order.
            if (i % 3 == 0) {
                waitResults.push_back(GuiBridge::CallAndWait(record));
            } else {
                EXPECT_TRUE(GuiBridge::Post(record));
            }
        }
        workerDone = true;
    });
    ASSERT_TRUE(RunEventLoopUntil([&] { return workerDone && seen.size() == 60; }));
    worker.join();

    ASSERT_EQ(seen.size(), 60u);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_EQ(offGuiThread, 0);
    EXPECT_EQ(waitResults, std::vector<bool>(20, true));
}

TEST_F(BridgeTest, CallAndWaitReturnsOnlyAfterTheGuiThreadHasRunTheCall) {
    std::atomic<bool> ran{false};
    std::atomic<bool> ranBeforeReturn{false};
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        GuiBridge::CallAndWait([&] {
            std::this_thread::sleep_for(100ms);  // a slow GUI step, e.g. a box the user reads
            ran = true;
        });
        ranBeforeReturn = ran.load();
        workerDone = true;
    });
    ASSERT_TRUE(RunEventLoopUntil([&] { return workerDone.load(); }));
    worker.join();
    EXPECT_TRUE(ranBeforeReturn);
}

TEST_F(BridgeTest, CallAndWaitOnTheGuiThreadRunsAtOnce) {
    bool ran = false;
    EXPECT_TRUE(GuiBridge::CallAndWait([&] { ran = true; }));
    EXPECT_TRUE(ran);  // no event loop was needed
}

TEST_F(BridgeTest, ShutdownReleasesAWaitingWorkerAndDropsItsCall) {
    // The GUI thread never serves the call: it is busy tearing down and then waits for
    // the worker. Without the release this would dead-lock.
    std::atomic<bool> ran{false};
    auto result = std::async(std::launch::async, [&] { return GuiBridge::CallAndWait([&] { ran = true; }); });
    EXPECT_EQ(result.wait_for(200ms), std::future_status::timeout);  // still waiting

    GuiBridge::SetShuttingDown(true);
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(result.get());

    // The call is still queued; when the loop finally runs it, it must be dropped.
    RunEventLoopUntil([] { return !wxTheApp->HasPendingEvents(); }, 1s);
    EXPECT_FALSE(ran);
}

TEST_F(BridgeTest, NothingIsQueuedOnceShutdownHasBegun) {
    GuiBridge::SetShuttingDown(true);
    bool ran = false;
    EXPECT_FALSE(GuiBridge::Post([&] { ran = true; }));
    auto waited = std::async(std::launch::async, [&] { return GuiBridge::CallAndWait([&] { ran = true; }); });
    ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(waited.get());
    GuiBridge::SetShuttingDown(false);
    RunEventLoopUntil([] { return !wxTheApp->HasPendingEvents(); }, 1s);
    EXPECT_FALSE(ran);
}

TEST_F(BridgeTest, WorkersWaitingAtShutdownAreAllReleased) {
    std::vector<std::future<bool>> waits;
    for (int i = 0; i < 4; ++i) {
        waits.push_back(std::async(std::launch::async, [] { return GuiBridge::CallAndWait([] {}); }));
    }
    std::this_thread::sleep_for(100ms);
    GuiBridge::SetShuttingDown(true);
    for (auto& w : waits) {
        ASSERT_EQ(w.wait_for(5s), std::future_status::ready);
        EXPECT_FALSE(w.get());
    }
}

class ConsoleTestApp : public wxAppConsole {
public:
    bool OnInit() override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new ConsoleTestApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "the toolkit could not be initialised\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}

// The worker of a run keeps calling on its window while the window goes away under it (an
// exit after the bounded wait): calls that come due after the window's life ended are
// dropped, so nothing reaches the freed window (ASan and TSan watch this test), and the
// worker's waits end.
TEST(WindowLifeTest, WorkerCallsForAWindowThatIsGoneAreDroppedNeverRun) {
    struct Window {
        WindowLife life;
        int calls = 0;  // GUI thread only
    };
    auto* window = new Window;
    const WindowLife::Ref life = window->life.Watch();  // taken on the GUI thread
    std::atomic<bool> stop{false};
    std::atomic<int> returned{0};

    std::atomic<bool> workerEnded{false};
    std::thread worker([&, life, target = window] {
        while (!stop) {
            CallOnWindowAndWait(life, [target] { ++target->calls; });
            PostToWindow(life, [target] { ++target->calls; });
            ++returned;
        }
        workerEnded = true;
    });
    ASSERT_TRUE(RunEventLoopUntil([&] { return window->calls >= 20; }));
    window->life.End();   // as a window's destructor does, on the GUI thread
    delete window;        // from here a call that ran would touch freed memory
    const int before = returned;
    ASSERT_TRUE(RunEventLoopUntil([&] { return returned >= before + 50; }));  // waits still end
    stop = true;
    ASSERT_TRUE(RunEventLoopUntil([&] { return workerEnded.load(); }));
    worker.join();
}
