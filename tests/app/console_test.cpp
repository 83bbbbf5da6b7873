// The command-line client's terminal: a password variable taken out of the environment
// that child processes inherit, files named in UTF-8, and stop requests passed on outside
// any signal handler, also one that came before the watch began.
#include "platform/console.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace vemba {
namespace {

#ifdef _WIN32
std::wstring Wide(const std::string& utf8) {
    std::wstring out(utf8.size() + 1, L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
    return out;
}

// Into the process's block and the C library's copy; the C library cannot hold an empty
// value ("NAME=" deletes), the block can (a parent may hand one down).
void SetVariable(const char* name, const std::string& utf8) {
    ::SetEnvironmentVariableW(Wide(name).c_str(), Wide(utf8).c_str());
    if (!utf8.empty()) ::_wputenv((Wide(name) + L"=" + Wide(utf8)).c_str());
}

// The process's environment block, which CreateProcess hands to children.
bool InheritedByChildren(const char* name) {
    return ::GetEnvironmentVariableW(Wide(name).c_str(), nullptr, 0) != 0;
}

// Ctrl+C, as a user would press it, on a console of the test's own: on the console it was
// started from, the others there (a shell, ctest) would stop too. Where the output goes to
// a console the test stays on it and skips. (Wine 8 cannot generate Ctrl+Break.)
bool RequestStop() {
    static const bool ownConsole = ::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_CHAR &&
                                   (::FreeConsole(), ::AllocConsole() != 0);
    return ownConsole && ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
}
#else
void SetVariable(const char* name, const std::string& utf8) {
    ::setenv(name, utf8.c_str(), 1);
}

// environ, which exec hands on.
bool InheritedByChildren(const char* name) {
    return std::getenv(name) != nullptr;
}

bool RequestStop() {
    return ::kill(::getpid(), SIGTERM) == 0;
}
#endif

TEST(Console, PasswordVariableIsTakenOutOfTheEnvironment) {
    const char* const name = "VEMBA_CONSOLE_TEST_PASSWORD";
    for (const std::string& value : {std::string("p\xC3\xA4ss \xE5\xAF\x86\xE7\xA0\x81"), std::string("")}) {
        SetVariable(name, value);
        std::string got = "unchanged";
        ASSERT_TRUE(TakeEnvironmentVariable(name, got)) << value;
        EXPECT_EQ(got, value);
        EXPECT_FALSE(InheritedByChildren(name)) << value;
        EXPECT_EQ(std::getenv(name), nullptr) << value;
        EXPECT_FALSE(TakeEnvironmentVariable(name, got)) << value;
    }
}

TEST(Console, InputFileIsNamedInUtf8) {
    // "vemba-密码-文件" in the temporary folder: a name outside the ANSI code page of most systems.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        std::filesystem::path(u8"vemba-\u5BC6\u7801-\u6587\u4EF6-test");
    std::ofstream(path, std::ios::binary) << "secret\r\nsecond line\n";
    const std::u8string u8 = path.u8string();
    const std::string utf8(reinterpret_cast<const char*>(u8.data()), u8.size());

    std::FILE* file = OpenInputFile(utf8);
    ASSERT_NE(file, nullptr) << utf8;
    char bytes[64] = {};
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    EXPECT_EQ(std::string(bytes, got), "secret\r\nsecond line\n") << "read as bytes, line ends untouched";
    std::filesystem::remove(path);
    EXPECT_EQ(OpenInputFile(utf8), nullptr);
}

TEST(Console, StopRequestsReachTheWatchAlsoWhenTheyCameBeforeIt) {
    StopRequests requests;
    if (!RequestStop()) GTEST_SKIP() << "no console of the test's own to press Ctrl+C on";
    std::mutex mutex;
    std::condition_variable called;
    int calls = 0;
    requests.Watch([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        called.notify_all();
    });
    auto waitForCalls = [&](int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return called.wait_for(lock, std::chrono::seconds(5), [&] { return calls >= n; });
    };
    EXPECT_TRUE(waitForCalls(1)) << "the request before Watch";
    ASSERT_TRUE(RequestStop());
    EXPECT_TRUE(waitForCalls(2)) << "a request during the watch";
    requests.EndWatch();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(calls, 2);
}

#ifdef _WIN32
TEST(Console, EndOfSessionStopsTheRunAndWaitsUntilItIsOver) {
    StopRequests requests;
    std::atomic<int> calls{0};
    requests.Watch([&] { ++calls; });
    HWND window = nullptr;
    for (int i = 0; i < 30 && window == nullptr; ++i) {
        ::Sleep(100);
        window = ::FindWindowW(L"Vemba8021xCliSession", nullptr);
    }
    if (window == nullptr) GTEST_SKIP() << "no window can be made here (Wine without a display)";
    EXPECT_NE(::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), 0) << "the log-off may go on";
    // The system ends the process once WM_ENDSESSION returns: the run must be over by then.
    std::atomic<bool> answered{false};
    std::thread session([&] {
        ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        answered = true;
    });
    for (int i = 0; i < 50 && calls == 0; ++i) ::Sleep(20);
    EXPECT_EQ(calls, 1);
    ::Sleep(200);
    EXPECT_FALSE(answered) << "answered while the run was still going";
    requests.EndWatch();
    session.join();
    EXPECT_TRUE(answered);
}
#endif

}  // namespace
}  // namespace vemba
