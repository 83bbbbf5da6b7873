// The terminal of the command-line client: its arguments and output in UTF-8, a password
// typed without echo, files and environment variables named by the user, and the
// system's requests to stop the program.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vemba {

// Makes the console show UTF-8 written through the C library as such (Windows: the
// console's output code page, given back at exit), keeps a write to a closed pipe from
// ending the program (Linux: SIGPIPE) and flushes standard output at each line where the
// C library can.
void PrepareConsole();

// Writes UTF-8 text to stdout or stderr and flushes it. On a Windows console it goes as
// UTF-16 (WriteConsoleW), so that no code page stands between the text and the screen;
// into a pipe or a file the bytes go as they are.
void WriteText(std::FILE* stream, const std::string& utf8);

// The program's arguments in UTF-8, argv[0] first (Windows: from the wide command line,
// not from the ANSI code page's form in argv).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The first line of standard input without its line end. When standard input is a
// terminal (a console), `prompt` goes to standard error first and the characters typed
// are not shown.
std::string ReadPasswordLine(const char* prompt);

// Opens the file named by `path` (UTF-8) for reading bytes; null when it cannot be opened.
std::FILE* OpenInputFile(const std::string& path);

// Reads the environment variable `name` into `value` and removes it from the process, so
// that programs started later do not inherit it. False when it is not set.
bool TakeEnvironmentVariable(const std::string& name, std::string& value);

// How the user stops the program, for the usage text.
const char* StopRequestText();
// An example of an adapter's capture device name, for the usage text.
const char* AdapterNameExample();

// The system's requests to stop the program: SIGINT and SIGTERM on Linux; Ctrl+C,
// Ctrl+Break, a closed console window, log-off and shut-down on Windows. One at a time
// in a process.
class StopRequests {
public:
    // From here on the requests are held for Watch: on Linux the signals are blocked in
    // this thread and in every thread it starts later; a request that comes before Watch
    // is passed on then.
    StopRequests();
    ~StopRequests();   // ends the watch, as EndWatch
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // Calls onStop for each request from now on, never inside a signal handler: on a
    // thread of the watcher's own, or within Watch for a request that came before it.
    // Called once.
    void Watch(std::function<void()> onStop);
    // Ends the watch: once it returns, onStop is not running and will not run again.
    // On Windows a closed console, a log-off or a shut-down ends the process as soon as
    // the request's handler returns, so the handler waits (at most ten seconds) for
    // EndWatch: the program calls it when its run has ended.
    void EndWatch();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace vemba
