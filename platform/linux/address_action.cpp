// DHCP release/renew through the first available client tool, started with posix_spawn.
#include "platform/address_action.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace vemba {

namespace {

// Where the tools live when the desktop's PATH leaves out the sbin directories.
constexpr const char* kSystemDirs = "/usr/local/sbin:/usr/sbin:/sbin";

struct Candidate {
    const char* program;
    std::vector<std::string> arguments;  // the interface is appended
};

const std::vector<Candidate>& Candidates(AddressAction action) {
    static const std::vector<Candidate> release = {
        {"dhcpcd", {"-k"}},
        {"dhclient", {"-r"}},
    };
    static const std::vector<Candidate> renew = {
        {"dhcpcd", {"-n"}},
        {"dhclient", {}},
        {"networkctl", {"renew"}},
        {"nmcli", {"device", "connect"}},
    };
    return action == AddressAction::kRelease ? release : renew;
}

// Linux interface names: 1..15 bytes, no '/', ':', blanks or control characters.
// A leading '-' would be taken as an option by the tools.
bool PlainInterfaceName(const std::string& name) {
    if (name.empty() || name.size() > 15 || name[0] == '-' || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c <= ' ' || c == 0x7F || c == '/' || c == ':') return false;
    return true;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string FindProgram(const std::string& program, const std::string& searchPath) {
    if (program.empty()) return {};
    if (program.find('/') != std::string::npos) return IsExecutableFile(program) ? program : std::string();
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string::npos) end = searchPath.size();
        const std::string dir = searchPath.substr(start, end - start);
        // Empty entries (which would mean the working directory) are skipped on purpose.
        if (!dir.empty() && dir[0] == '/') {
            const std::string path = dir + "/" + program;
            if (IsExecutableFile(path)) return path;
        }
        start = end + 1;
    }
    return {};
}

std::string DefaultSearchPath() {
    const char* path = std::getenv("PATH");
    std::string result = path != nullptr ? path : "";
    if (!result.empty()) result += ':';
    return result + kSystemDirs;
}

bool Spawn(const std::vector<std::string>& command) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    bool ok = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
              posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
              posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO) == 0;

    posix_spawnattr_t attributes;
    bool haveAttributes = posix_spawnattr_init(&attributes) == 0;
    if (haveAttributes) {
        // The child starts with default signal handling and nothing blocked, whatever
        // the program (or the GUI toolkit) set up for itself.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (ok) ok = posix_spawn(&pid, argv[0], &actions, haveAttributes ? &attributes : nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (haveAttributes) posix_spawnattr_destroy(&attributes);
    if (!ok) return false;

    // Nobody waits for the tool; this thread only collects its exit status so it
    // does not linger as a zombie.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace

std::vector<std::string> ResolveAddressAction(AddressAction action, const std::string& interface,
                                              const std::vector<std::string>& overrideCommand,
                                              const std::string& searchPath) {
    if (!PlainInterfaceName(interface)) return {};
    if (!overrideCommand.empty()) {
        std::vector<std::string> command = overrideCommand;
        command[0] = FindProgram(command[0], searchPath);
        if (command[0].empty()) return {};
        for (std::size_t i = 1; i < command.size(); ++i)
            if (command[i] == kInterfacePlaceholder) command[i] = interface;
        return command;
    }
    for (const Candidate& candidate : Candidates(action)) {
        std::string path = FindProgram(candidate.program, searchPath);
        if (path.empty()) continue;
        std::vector<std::string> command{std::move(path)};
        command.insert(command.end(), candidate.arguments.begin(), candidate.arguments.end());
        command.push_back(interface);
        return command;
    }
    return {};
}

bool StartAddressAction(AddressAction action, const std::string& interface,
                        const std::vector<std::string>& overrideCommand) {
    const auto command = ResolveAddressAction(action, interface, overrideCommand, DefaultSearchPath());
    return !command.empty() && Spawn(command);
}

}  // namespace vemba
