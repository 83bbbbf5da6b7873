// Test bed helpers: bed.sh from C++, peers started with posix_spawn and stopped by pid.
#include "tests/bed/bed_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Runs bed.sh subcommands and peer programs as child processes with posix_spawnp, each with stdin
// from /dev/null and stdout and stderr appended to one file or discarded. A Bed names itself "t"
// plus the process id and makes its scratch directory on construction. Up and Down call the
// script's up and down, and every pid from Start or StartInside is remembered so that Down can
// stop it before the namespace goes. MAC addresses are read from sysfs; for the inner end, a cat
// run inside the namespace writes to a temporary file. WaitForText polls a file for text until a
// deadline.
extern char** environ;

namespace vemba::bed {

namespace fs = std::filesystem;

std::string BedScript() { return VEMBA_BED_SCRIPT; }

namespace {

// stdout is opened with O_APPEND and O_CREAT, so several children can share one output file and
// earlier output is kept; an empty `output` discards everything. Returns the child's pid, or -1
// when posix_spawnp reports failure.
pid_t SpawnTo(const std::vector<std::string>& argv, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.empty() ? "/dev/null" : output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // File actions run in order, so this dup2 makes stderr share the descriptor that stdout has
    // just opened.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> args;
    // The pointers stay valid for the whole call because `argv` outlives it; the array ends with
    // the null entry that exec-style calls require.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp looks the program up on PATH, which SkipReason widens with the sbin
    // directories.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Returns an all-zero address when the file cannot be read or does not parse as six hex fields.
MacAddress MacOf(const std::string& iface, bool inside, const std::string& ns) {
    MacAddress mac{};
    std::string text;
    if (inside) {
        // /sys inside the namespace is only visible from a process that entered it.
        char tmp[] = "/tmp/vemba-mac-XXXXXX";
        // mkstemp creates the file and fills in the X's. The descriptor is closed at once because
        // the child reopens the file by name through SpawnTo.
        const int fd = mkstemp(tmp);
        if (fd >= 0) {
            close(fd);
            const pid_t pid = SpawnTo({"ip", "netns", "exec", ns, "cat", "/sys/class/net/" + iface + "/address"}, tmp);
            int status = 0;
            // Waiting before reading ensures that cat has finished writing the address.
            if (pid > 0) waitpid(pid, &status, 0);
            text = ReadFile(tmp);
            unlink(tmp);
        }
    } else {
        text = ReadFile("/sys/class/net/" + iface + "/address");
    }
    unsigned v[6] = {};
    // Only a full parse of six fields is copied, so a partial read leaves every byte zero.
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6)
        for (int i = 0; i < 6; ++i) mac[i] = static_cast<std::uint8_t>(v[i]);
    return mac;
}

}  // namespace

// Checks each PATH entry and then the three sbin directories, and returns empty at the first
// executable match. Empty entries are skipped because they would turn into "/program". For
// example, with PATH "/usr/bin" and program "ip", /usr/bin/ip is tried, then /usr/local/sbin/ip,
// and so on.
std::string MissingTool(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(std::string(path != nullptr ? path : "") + ":/usr/local/sbin:/usr/sbin:/sbin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return {};
    return program + " is not installed";
}

std::string SkipReason() {
    // ip and hostapd live in sbin, which a user's PATH may leave out.
    static const bool pathSet = [] {
        const char* path = std::getenv("PATH");
        const std::string full = std::string(path != nullptr ? path : "/usr/bin:/bin") + ":/usr/local/sbin:/usr/sbin:/sbin";
        return setenv("PATH", full.c_str(), 1) == 0;
    }();
    (void)pathSet;
    // Checked in order: root first, then the ip tool, then whether ip netns works at all; the
    // first problem found is the reason returned.
    if (geteuid() != 0) return "the test bed needs root (network namespaces, veth, raw frames)";
    if (auto missing = MissingTool("ip"); !missing.empty()) return missing;
    if (Run({"ip", "netns", "list"}) != 0) return "ip netns is not usable here";
    return {};
}

// The child's output is discarded. The result is -1 when the spawn or the wait fails, or when the
// child was ended by a signal; otherwise it is the exit code.
int Run(const std::vector<std::string>& argv) {
    const pid_t pid = SpawnTo(argv, "");
    if (pid <= 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The pid in the name keeps test processes that run at the same time apart. m_dir stays empty when
// mkdtemp fails, and the destructor then removes nothing.
Bed::Bed() : m_name("t" + std::to_string(getpid())) {
    char pattern[] = "/tmp/vemba-bed-XXXXXX";
    if (mkdtemp(pattern) != nullptr) m_dir = pattern;
}

Bed::~Bed() {
    Down();
    if (!m_dir.empty()) {
        std::error_code ignored;
        // Setting VEMBA_KEEP_BED_FILES leaves the scratch directory in place for inspection;
        // removal errors are ignored.
        if (std::getenv("VEMBA_KEEP_BED_FILES") == nullptr) fs::remove_all(m_dir, ignored);
    }
}

bool Bed::Up() {
    m_up = Run({BedScript(), "up", m_name}) == 0;
    return m_up;
}

void Bed::Down() {
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) Stop(*it);
    m_children.clear();
    // The script's down runs only after a successful Up, and m_up is reset, so a later Down from
    // the destructor does not run it twice.
    if (m_up) Run({BedScript(), "down", m_name});
    m_up = false;
}

MacAddress Bed::OuterMac() const { return MacOf(OuterIf(), false, Namespace()); }
MacAddress Bed::InnerMac() const { return MacOf(InnerIf(), true, Namespace()); }

pid_t Bed::StartInside(const std::vector<std::string>& argv, const std::string& output) {
    std::vector<std::string> full{"ip", "netns", "exec", Namespace()};
    full.insert(full.end(), argv.begin(), argv.end());
    return Start(full, output);
}

pid_t Bed::Start(const std::vector<std::string>& argv, const std::string& output) {
    const pid_t pid = SpawnTo(argv, output);
    if (pid > 0) m_children.push_back(pid);
    return pid;
}

// The pid is dropped from m_children first, so Down will not stop it again. Exit status is polled
// every 10 ms. A signal death returns 128 plus the signal number, so SIGTERM (15) gives 143. A bad
// pid, a failed wait, or a child that needed SIGKILL gives -1.
int Bed::Stop(pid_t pid, std::chrono::milliseconds grace) {
    if (pid <= 0) return -1;
    std::erase(m_children, pid);
    kill(pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (got < 0) return -1;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// bed.sh writes hostapd.conf into the scratch directory, and the extra "group" argument asks it to
// use the group address. hostapd's output goes to hostapd.out, and the bed is ready once
// "AP-ENABLED" shows up there within 5 s.
bool Bed::StartHostapd(bool groupAddress) {
    std::vector<std::string> conf{BedScript(), "hostapd-conf", m_name, m_dir};
    if (groupAddress) conf.push_back("group");
    if (Run(conf) != 0) return false;
    const std::string output = m_dir + "/hostapd.out";
    if (StartInside({"hostapd", m_dir + "/hostapd.conf"}, output) <= 0) return false;
    return WaitForText(output, "AP-ENABLED", std::chrono::seconds(5));
}

// Returns an empty string when the file is missing or unreadable, so callers can poll a file that
// does not exist yet.
std::string ReadFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The whole file is reread every 20 ms. The text is checked before the deadline, so a zero timeout
// still checks once.
bool WaitForText(const std::string& file, const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (ReadFile(file).find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace vemba::bed
