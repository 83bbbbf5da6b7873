// The command-line client's terminal on Linux: termios for the hidden password, and the
// stop signals taken by one thread with sigwait.
#include "platform/console.h"

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iterator>
#include <thread>

namespace vemba {
namespace {

std::string FirstLine(std::FILE* in) {
    std::string line;
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

termios g_typedEcho{};

// A signal that ends the program during the prompt gives the terminal its echo back
// first (tcsetattr may be called in a signal handler), then takes its usual course.
void RestoreEchoAndRaise(int sig) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_typedEcho);
    signal(sig, SIG_DFL);
    raise(sig);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

void PrepareConsole() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);
}

void WriteText(std::FILE* stream, const std::string& utf8) {
    std::fputs(utf8.c_str(), stream);
    std::fflush(stream);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::string ReadPasswordLine(const char* prompt) {
    termios saved{};
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &saved) != 0) return FirstLine(stdin);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    g_typedEcho = saved;
    struct sigaction restore {}, previous[std::size(kEndingSignals)] {};
    restore.sa_handler = RestoreEchoAndRaise;
    sigemptyset(&restore.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &restore, &previous[i]);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::string line = FirstLine(stdin);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &previous[i], nullptr);
    std::fputc('\n', stderr);
    return line;
}

std::FILE* OpenInputFile(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

bool TakeEnvironmentVariable(const std::string& name, std::string& value) {
    const char* found = std::getenv(name.c_str());
    if (found == nullptr) return false;
    value = found;
    unsetenv(name.c_str());
    return true;
}

const char* StopRequestText() {
    return "SIGINT/SIGTERM";
}

const char* AdapterNameExample() {
    return "eth0";
}

// The signals are taken by one thread with sigwait, so onStop runs outside a signal
// handler. The thread sleeps in sigwait until a signal comes: the end of the watch is
// told to it with SIGUSR1, so it never wakes up on a timer.
struct StopRequests::State {
    sigset_t signals{};
    std::atomic<bool> over{false};
    std::thread watcher;
};

StopRequests::StopRequests() : m_state(std::make_unique<State>()) {
    sigemptyset(&m_state->signals);
    sigaddset(&m_state->signals, SIGINT);
    sigaddset(&m_state->signals, SIGTERM);
    sigaddset(&m_state->signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &m_state->signals, nullptr);
}

StopRequests::~StopRequests() {
    EndWatch();
}

void StopRequests::EndWatch() {
    m_state->over = true;
    if (m_state->watcher.joinable()) {
        pthread_kill(m_state->watcher.native_handle(), SIGUSR1);
        m_state->watcher.join();
    }
}

void StopRequests::Watch(std::function<void()> onStop) {
    State* state = m_state.get();
    state->watcher = std::thread([state, onStop = std::move(onStop)] {
        for (;;) {
            int sig = 0;
            if (sigwait(&state->signals, &sig) != 0) continue;
            if (sig == SIGUSR1) {
                if (state->over) return;
                continue;  // someone else's SIGUSR1: not a stop
            }
            onStop();
        }
    });
}

}  // namespace vemba
