// A seam for the end-to-end tests of leaving the program during a run.
#pragma once

#include <optional>

// Test builds only (CMake option VEMBA_TEST_HOOKS; the shipped program never reads the
// environment for this): with VEMBA_TEST_EXIT_WAIT_MS=N set, the session's end destroys the
// main window without a close, so a run's worker first hears of it from the destructor,
// which then waits at most N ms for the worker instead of the usual bound. N = 0 has the
// windows go while the worker is still in whatever wait it was in. Without the variable,
// and in other builds, nothing changes.
std::optional<long> ExitTestWaitMs();
