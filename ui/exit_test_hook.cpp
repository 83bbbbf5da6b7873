// The test seam for leaving the program during a run: the environment is only read in
// builds made with VEMBA_TEST_HOOKS.
#include "ui/exit_test_hook.h"

#include <cerrno>
#include <cstdlib>

std::optional<long> ExitTestWaitMs() {
#ifdef VEMBA_TEST_HOOKS
    const char* text = std::getenv("VEMBA_TEST_EXIT_WAIT_MS");
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long ms = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || ms < 0) return std::nullopt;
    return ms;
#else
    return std::nullopt;
#endif
}
