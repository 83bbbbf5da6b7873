// The command-line client's console on Windows: UTF-8 output, the wide command line and
// environment, a password read with ReadConsoleW without echo, and the console's control
// events (SetConsoleCtrlHandler) and the session's end (a hidden window) as stop requests.
#include "platform/console.h"

#include <windows.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

// The C library's own parse of the wide command line (msvcrt), as a wmain program gets it.
// Declared here from its documented form.
struct VembaStartupInfo {
    int newMode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expandWildcards,
                              VembaStartupInfo* startup);

namespace vemba {
namespace {

std::string Utf8(const wchar_t* text, int length) {
    if (length == 0) return std::string();
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::string Utf8(const std::wstring& text) {
    return Utf8(text.data(), static_cast<int>(text.size()));
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int chars = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (chars <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(chars), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), chars);
    return out;
}

std::string FirstLine(std::FILE* in) {
    std::string line;
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The console's input mode while the password is typed without echo, given back by a
// Ctrl+C or a closed console that ends the program at the prompt (the next handler, the
// system's, then ends it).
HANDLE g_promptInput = nullptr;
DWORD g_promptMode = 0;

BOOL WINAPI RestoreEchoOnControl(DWORD) {
    ::SetConsoleMode(g_promptInput, g_promptMode);
    return FALSE;
}

UINT g_savedOutputCodePage = 0;

void RestoreOutputCodePage() {
    if (g_savedOutputCodePage != 0) ::SetConsoleOutputCP(g_savedOutputCodePage);
}

// The console's handler runs on a thread the system starts for each event. Its state
// lives as long as the process: a handler may still be running while the process ends.
struct ConsoleStop {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> onStop;
    bool pending = false;   // a request before Watch
    bool over = false;      // EndWatch has run
    int calling = 0;        // handlers inside onStop
};

ConsoleStop& Stop() {
    static ConsoleStop* const state = new ConsoleStop;
    return *state;
}

constexpr auto kEndOfRunWait = std::chrono::seconds(10);

// Passes a request on (or holds it for Watch). With `untilEnd` it then waits for EndWatch,
// at most kEndOfRunWait: the caller's return lets the system end the process. False when
// the watch is over.
bool PassOnStop(bool untilEnd) {
    ConsoleStop& s = Stop();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.over) return false;
    if (s.onStop) {
        const std::function<void()> onStop = s.onStop;
        ++s.calling;
        lock.unlock();
        onStop();
        lock.lock();
        --s.calling;
        s.changed.notify_all();
    } else {
        s.pending = true;
    }
    if (untilEnd) s.changed.wait_for(lock, kEndOfRunWait, [&] { return s.over; });
    return true;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    // Ctrl+C and Ctrl+Break leave the process running; a closed console, a log-off or a
    // shut-down end it when this returns. After the watch, the system's default handling.
    return PassOnStop(/*untilEnd=*/event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) ? TRUE : FALSE;
}

// A console program that has loaded user32 (the password store's crypt32 does) gets no
// CTRL_LOGOFF_EVENT or CTRL_SHUTDOWN_EVENT: the end of the session comes to its top-level
// windows as WM_QUERYENDSESSION and WM_ENDSESSION, so a hidden window takes them.
LRESULT CALLBACK OnSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (wParam) PassOnStop(/*untilEnd=*/true);   // the process ends after this returns
            return 0;
        case WM_CLOSE:
            ::DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

constexpr const wchar_t* kSessionWindowClass = L"Vemba8021xCliSession";

}  // namespace

void PrepareConsole() {
    const UINT current = ::GetConsoleOutputCP();
    if (current != 0 && current != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
        g_savedOutputCodePage = current;
        std::atexit(RestoreOutputCodePage);
    }
}

void WriteText(std::FILE* stream, const std::string& utf8) {
    std::fflush(stream);
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
        const std::wstring wide = Wide(utf8);
        DWORD written = 0;
        ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::fputs(utf8.c_str(), stream);
    std::fflush(stream);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    VembaStartupInfo startup{0};
    if (__wgetmainargs(&count, &wide, &environment, 0, &startup) != 0 || wide == nullptr || count != argc)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8(std::wstring(wide[i])));
    return arguments;
}

std::string ReadPasswordLine(const char* prompt) {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (input == INVALID_HANDLE_VALUE || input == nullptr || !::GetConsoleMode(input, &saved)) return FirstLine(stdin);
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    g_promptInput = input;
    g_promptMode = saved;
    ::SetConsoleCtrlHandler(RestoreEchoOnControl, TRUE);
    ::SetConsoleMode(input, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                                ENABLE_PROCESSED_INPUT);
    std::wstring typed;
    wchar_t chunk[128];
    for (;;) {
        DWORD got = 0;
        if (!::ReadConsoleW(input, chunk, 128, &got, nullptr) || got == 0) break;
        typed.append(chunk, got);
        if (typed.find(L'\n') != std::wstring::npos) break;
    }
    ::SecureZeroMemory(chunk, sizeof chunk);
    ::SetConsoleMode(input, saved);
    ::SetConsoleCtrlHandler(RestoreEchoOnControl, FALSE);
    std::fputc('\n', stderr);
    typed.resize(std::min(typed.find(L'\n'), typed.size()));
    if (!typed.empty() && typed.back() == L'\r') typed.pop_back();
    std::string line = Utf8(typed);
    ::SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
    return line;
}

std::FILE* OpenInputFile(const std::string& path) {
    return ::_wfopen(Wide(path).c_str(), L"rb");
}

bool TakeEnvironmentVariable(const std::string& name, std::string& value) {
    const std::wstring wideName = Wide(name);
    if (wideName.empty() || wideName.find(L'=') != std::wstring::npos) return false;
    const DWORD needed = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0) return false;
    std::wstring wide(needed, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), wide.data(), needed);
    wide.resize(length < needed ? length : 0);
    value = Utf8(wide);
    // Both copies: the C library's and the process's, which child processes inherit.
    ::_wputenv((wideName + L"=").c_str());
    ::SetEnvironmentVariableW(wideName.c_str(), nullptr);
    return true;
}

const char* StopRequestText() {
    return "Ctrl+C, Ctrl+Break or closing the console";
}

const char* AdapterNameExample() {
    return "\\Device\\NPF_{...}";
}

struct StopRequests::State {
    std::thread sessionThread;
    std::atomic<HWND> sessionWindow{nullptr};
};

StopRequests::StopRequests() : m_state(std::make_unique<State>()) {
    {
        ConsoleStop& s = Stop();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.onStop = nullptr;
        s.pending = false;
        s.over = false;
    }
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    State* state = m_state.get();
    state->sessionThread = std::thread([state] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = OnSessionMessage;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kSessionWindowClass;
        ::RegisterClassW(&windowClass);
        // Top-level (not message-only: those get no broadcasts) and never shown.
        const HWND window = ::CreateWindowExW(0, kSessionWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                              nullptr, windowClass.hInstance, nullptr);
        if (window == nullptr) return;
        state->sessionWindow = window;
        {
            std::lock_guard<std::mutex> lock(Stop().mutex);
            if (Stop().over) ::PostMessageW(window, WM_CLOSE, 0, 0);   // EndWatch came first
        }
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    });
}

StopRequests::~StopRequests() {
    EndWatch();
}

void StopRequests::Watch(std::function<void()> onStop) {
    ConsoleStop& s = Stop();
    bool pending = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.onStop = onStop;
        pending = s.pending;
        s.pending = false;
    }
    if (pending) onStop();
}

void StopRequests::EndWatch() {
    ConsoleStop& s = Stop();
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (s.over) return;
        s.over = true;
        s.onStop = nullptr;
        s.changed.notify_all();
        s.changed.wait(lock, [&] { return s.calling == 0; });
    }
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    if (const HWND window = m_state->sessionWindow.load()) ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (m_state->sessionThread.joinable()) m_state->sessionThread.join();
}

}  // namespace vemba
