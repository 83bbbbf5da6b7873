// vemba8021x-cli: the headless client. One login run on a terminal: record lines on
// stdout, reports and balloons on stderr, SIGINT/SIGTERM stop the run (logging off
// when on line). Exit status: 0 after a requested stop, 1 when the run failed,
// 2 for bad usage.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auth/login_clock.h"
#include "auth/login_run.h"
#include "auth/run_host.h"
#include "platform/adapters.h"
#include "platform/address_action.h"
#include "net/network_check.h"
#include "platform/pcap_link.h"
#include "settings/ini_file.h"
#include "settings/settings_file.h"
#include "settings/settings_table.h"
#include "settings/text_bytes.h"
#include "settings/user_settings.h"
#include "settings/run_log.h"

namespace vemba {
namespace {

constexpr int kExitStopped = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: vemba8021x-cli --user NAME --adapter DEV [options]\n"
    "\n"
    "Logs on to an 802.1X-guarded Ethernet port, stays on line and reconnects.\n"
    "The password is read from the first line of standard input unless\n"
    "--password-file or --password-env is given; it is never taken from the\n"
    "command line.\n"
    "\n"
    "Options:\n"
    "  --user NAME            user name (at most 63 bytes are sent)\n"
    "  --adapter DEV          capture device, e.g. eth0\n"
    "  --password-file FILE   read the password from the first line of FILE\n"
    "  --password-env VAR     read the password from environment variable VAR\n"
    "  --mode 0|1             login mode to begin with (default 1)\n"
    "  --retry N              retries of a failed login, 0-10 (default 3)\n"
    "  --retry-wait I         wait between retries: 5*I seconds, I 0-6 (default 3)\n"
    "  --timeout I            on-line time-out: I*60+15 seconds, I 1-9; 0 = unlimited (default 5)\n"
    "  --reconnect N          reconnections in a row after a lost line, 0-10 (default 3)\n"
    "  --config FILE          read userName, userAdp, userReTry, userRetryWait,\n"
    "                         userTimeout and userReLnk from an ini file first; its\n"
    "                         dhcpReleaseCommand and dhcpRenewCommand (program and\n"
    "                         arguments, {interface} for the adapter) replace the DHCP\n"
    "                         tool search when the file is yours and only you may write it\n"
    "  --mac XX:XX:XX:XX:XX:XX  source MAC address (default: the adapter's own)\n"
    "  --probe-host HOST[:PORT] host probed by the network check (repeatable;\n"
    "                         default www.baidu.com, then www.qq.com)\n"
    "  --no-dhcp              do not release or renew the address\n"
    "  --help                 show this text\n"
    "\n"
    "Exit status: 0 after a stop (SIGINT/SIGTERM), 1 when the run failed, 2 for bad usage.\n";

std::mutex g_outputLock;

void WriteErr(const std::string& text) {
    std::lock_guard lock(g_outputLock);
    std::fputs(text.c_str(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

bool UsageError(const std::string& message) {
    WriteErr("vemba8021x-cli: " + message + "\nTry 'vemba8021x-cli --help'.");
    return false;
}

// The options after parsing; a field is empty when neither the command line nor
// the configuration file gave it.
struct CliOptions {
    std::optional<std::string> user;
    std::optional<std::string> adapter;
    std::optional<std::string> passwordFile;
    std::optional<std::string> passwordEnv;
    std::optional<std::string> config;
    std::optional<MacAddress> mac;
    int mode = kFirstLoginMode;
    std::optional<long> retry, retryWait, timeout, reconnect;
    std::vector<std::string> probeHosts;
    bool dhcp = true;
    AddressCommandLines dhcpCommands;  // from --config: replace the DHCP tool search
    bool help = false;
};

bool ParseIndex(const std::string& text, long low, long high, long& value) {
    if (text.empty() || text.size() > 3) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

bool ParseIndex(const std::string& text, const IndexSetting& setting, long& value) {
    return ParseIndex(text, setting.lowest, setting.highest, value);
}

std::string RangeText(const IndexSetting& setting) {
    return std::to_string(setting.lowest) + " to " + std::to_string(setting.highest);
}

bool ParseMac(const std::string& text, MacAddress& mac) {
    if (text.size() != 17) return false;
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t at = i * 3;
        if (i > 0 && text[at - 1] != ':' && text[at - 1] != '-') return false;
        unsigned byte = 0;
        for (std::size_t k = at; k < at + 2; ++k) {
            const char c = text[k];
            unsigned digit = 0;
            if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
            else return false;
            byte = byte * 16 + digit;
        }
        mac[i] = static_cast<std::uint8_t>(byte);
    }
    return true;
}

bool ParseArguments(int argc, char** argv, CliOptions& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            return true;
        }
        if (arg == "--no-dhcp") {
            o.dhcp = false;
            continue;
        }
        if (arg == "--password") return UsageError("the password is not taken from the command line; use standard input, --password-file or --password-env");
        static const char* const kWithValue[] = {"--user", "--adapter", "--password-file", "--password-env", "--mode",
                                                 "--retry", "--retry-wait", "--timeout", "--reconnect", "--config",
                                                 "--mac", "--probe-host"};
        bool known = false;
        for (const char* name : kWithValue) known = known || arg == name;
        if (!known) return UsageError("unknown option '" + arg + "'");
        if (i + 1 >= argc) return UsageError("option '" + arg + "' needs a value");
        const std::string value = argv[++i];
        long n = 0;
        if (arg == "--user") o.user = value;
        else if (arg == "--adapter") o.adapter = value;
        else if (arg == "--password-file") o.passwordFile = value;
        else if (arg == "--password-env") o.passwordEnv = value;
        else if (arg == "--config") o.config = value;
        else if (arg == "--probe-host") {
            if (value.empty()) return UsageError("--probe-host needs a host name");
            o.probeHosts.push_back(value);
        } else if (arg == "--mac") {
            MacAddress mac{};
            if (!ParseMac(value, mac)) return UsageError("--mac wants six hexadecimal bytes, e.g. 00:1A:2B:3C:4D:5E");
            o.mac = mac;
        } else if (arg == "--mode") {
            if (!ParseIndex(value, 0, kLoginModeCount - 1, n))
                return UsageError("--mode must be 0 or " + std::to_string(kLoginModeCount - 1));
            o.mode = static_cast<int>(n);
        } else if (arg == "--retry") {
            if (!ParseIndex(value, kUserReTry, n)) return UsageError("--retry must be " + RangeText(kUserReTry));
            o.retry = n;
        } else if (arg == "--retry-wait") {
            if (!ParseIndex(value, kUserRetryWait, n)) return UsageError("--retry-wait must be " + RangeText(kUserRetryWait));
            o.retryWait = n;
        } else if (arg == "--timeout") {
            if (!ParseIndex(value, kUserTimeout, n)) return UsageError("--timeout must be " + RangeText(kUserTimeout));
            o.timeout = n;
        } else if (arg == "--reconnect") {
            if (!ParseIndex(value, kUserReLnk, n)) return UsageError("--reconnect must be " + RangeText(kUserReLnk));
            o.reconnect = n;
        }
    }
    if (o.passwordFile && o.passwordEnv) return UsageError("give --password-file or --password-env, not both");
    return true;
}

// Values of the settings file that the command line did not give. An index outside
// its choice takes the default, as in the windowed program.
bool ReadConfig(CliOptions& o) {
    IniFile ini;
    if (!ini.Load(*o.config)) return UsageError("cannot read configuration file '" + *o.config + "'");
    auto text = [&](const TextSetting& setting, std::optional<std::string>& field) {
        if (field) return;
        if (auto v = setting.ReadStored(ini); v && !v->empty()) field = *v;
    };
    auto index = [&](const IndexSetting& setting, std::optional<long>& field) {
        if (field) return;
        if (auto v = setting.ReadStored(ini)) field = *v;
    };
    text(kUserName, o.user);
    text(kUserAdp, o.adapter);
    index(kUserReTry, o.retry);
    index(kUserRetryWait, o.retryWait);
    index(kUserTimeout, o.timeout);
    index(kUserReLnk, o.reconnect);
    o.dhcpCommands = ReadAddressCommandLines(*o.config);
    return true;
}

// The first line of `in`, without its line end.
std::string FirstLine(std::FILE* in) {
    std::string line;
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool ReadPassword(const CliOptions& o, std::string& password) {
    if (o.passwordEnv) {
        const char* value = std::getenv(o.passwordEnv->c_str());
        if (value == nullptr) return UsageError("environment variable '" + *o.passwordEnv + "' is not set");
        password = value;
        unsetenv(o.passwordEnv->c_str());  // keep it from the DHCP tools started later
        return true;
    }
    if (o.passwordFile) {
        std::FILE* f = std::fopen(o.passwordFile->c_str(), "rb");
        if (f == nullptr) return UsageError("cannot read password file '" + *o.passwordFile + "'");
        password = FirstLine(f);
        std::fclose(f);
        return true;
    }
    const bool terminal = isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        password = FirstLine(stdin);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    } else {
        password = FirstLine(stdin);
    }
    return true;
}

// The capture link, with the library's reason shown when the adapter cannot be
// opened (the run itself reports only its fixed text).
class CliLink : public PcapLink {
public:
    bool Open(const std::string& device, std::string& error) override {
        const bool ok = PcapLink::Open(device, error);
        if (!ok && !error.empty()) WriteErr("[pcap] " + error);
        return ok;
    }
};

// The terminal in place of the windows: stdout for the record, stderr for reports
// and balloons, background probes for the network check, DHCP actions by tool.
class CliHost : public RunHost {
public:
    CliHost(std::string device, std::vector<std::string> probeHosts, bool dhcp, const AddressCommandLines& commands)
        : m_device(std::move(device)), m_probeHosts(std::move(probeHosts)), m_dhcp(dhcp),
          m_releaseCommand(SplitCommandLine(commands.release)), m_renewCommand(SplitCommandLine(commands.renew)) {}
    ~CliHost() override { FinishCheck(); }

    std::atomic<bool> stop{false};

    void AppendLog(const std::string& text) override {
        const std::string line = FormatTimeStamp(ReadLocalTime()) + text + "\n";
        std::lock_guard lock(g_outputLock);
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
    void ReportMessage(const std::string& text, int level) override {
        WriteErr("[报告 " + std::to_string(level) + "] " + text);
    }
    void PostBalloon(const std::string& text) override { WriteErr("[提示] " + text); }
    // The headless client does not contact the update service: nobody would see
    // the announcement, and the adapter's MAC stays on this machine.
    void PostUpdateCheck(const std::string&) override {}

    void PostNetworkCheck() override {
        FinishCheck();
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        m_checkCancel = cancel;
        m_check = std::thread([this, cancel] {
            HttpOptions options = ProbeOptions();
            options.cancel = cancel.get();
            if (RunNetworkCheck(m_probeHosts, options) && !cancel->load()) m_netCheckOk = true;
        });
    }
    void ClearNetCheckOk() override { m_netCheckOk = false; }
    bool NetCheckOk() override { return m_netCheckOk; }

    bool StopRequested() override { return stop; }
    bool KeepOpen() override { return false; }  // no window to leave: the run ends at once
    void HideMainWindow() override {}
    void HideRunningWindow() override {}
    void ReleaseAddress() override {
        if (m_dhcp) StartAddressAction(AddressAction::kRelease, m_device, m_releaseCommand);
    }
    void RenewAddress() override {
        if (m_dhcp) StartAddressAction(AddressAction::kRenew, m_device, m_renewCommand);
    }

private:
    // A check still probing when the next one starts (or the program ends) is
    // called off: its late result must not count for the new check.
    void FinishCheck() {
        if (m_checkCancel) *m_checkCancel = true;
        if (m_check.joinable()) m_check.join();
        m_checkCancel.reset();
    }

    std::string m_device;
    std::vector<std::string> m_probeHosts;
    bool m_dhcp;
    std::vector<std::string> m_releaseCommand;  // empty: the first DHCP tool found
    std::vector<std::string> m_renewCommand;
    std::atomic<bool> m_netCheckOk{false};
    std::thread m_check;
    std::shared_ptr<std::atomic<bool>> m_checkCancel;
};

int Main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);

    CliOptions o;
    if (!ParseArguments(argc, argv, o)) return kExitUsage;
    if (o.help) {
        std::fputs(kUsage, stdout);
        return kExitStopped;
    }
    if (o.config && !ReadConfig(o)) return kExitUsage;
    if (!o.user || o.user->empty()) {
        UsageError("no user name: give --user");
        return kExitUsage;
    }
    if (!o.adapter || o.adapter->empty()) {
        UsageError("no adapter: give --adapter");
        return kExitUsage;
    }

    UserSettings s;
    if (!CopyByteForm(*o.adapter, s.adapterDevice)) {
        UsageError("adapter name too long");
        return kExitUsage;
    }
    if (!CopyByteForm(*o.user, s.userNameBytes))
        WriteErr("[提示] user name longer than 63 bytes: only its first 63 bytes are sent");
    {
        std::string password;
        if (!ReadPassword(o, password)) return kExitUsage;
        const bool whole = CopyByteForm(password, s.userPwBytes);
        std::fill(password.begin(), password.end(), '\0');
        if (!whole) WriteErr("[提示] password longer than 63 bytes: only its first 63 bytes are used");
    }
    s.userName = *o.user;
    s.userAdp = *o.adapter;
    s.userReTry = static_cast<int>(o.retry.value_or(kUserReTry.fallback));
    s.userRetryWait = static_cast<int>(o.retryWait.value_or(kUserRetryWait.fallback));
    s.userTimeout = static_cast<int>(o.timeout.value_or(kUserTimeout.fallback));
    s.userReLnk = static_cast<int>(o.reconnect.value_or(kUserReLnk.fallback));
    s.loginMode = o.mode;
    s.loginModeCount = kLoginModeCount;
    if (o.mac) {
        s.adapterMac = *o.mac;
    } else {
        std::string error;
        if (!QueryAdapterMac(*o.adapter, s.adapterMac, error)) {
            WriteErr("[报告 2] " + std::string(kMsgMacQueryFailed) + ": " + *o.adapter + (error.empty() ? "" : " (" + error + ")"));
            return kExitFailed;
        }
    }

    // Signals are taken by one thread with sigwait, so the stop and the wake run
    // outside a signal handler; every later thread inherits the blocked mask. The
    // thread sleeps in sigwait until a signal comes: the end of the run is told to
    // it with SIGUSR1, so it never wakes up on a timer.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    CliLink link;
    SteadyRunClock clock;
    CliHost host(*o.adapter, o.probeHosts.empty() ? DefaultProbeHosts() : o.probeHosts, o.dhcp, o.dhcpCommands);
    RunParams params = RunParamsFor(s);
    s.userPwBytes.fill(0);
    LoginRun run(params, link, clock, host);

    std::atomic<bool> runOver{false};
    std::thread signalWatcher([&] {
        for (;;) {
            int sig = 0;
            if (sigwait(&stopSignals, &sig) != 0) continue;
            if (sig == SIGUSR1) {
                if (runOver) return;
                continue;  // someone else's SIGUSR1: not a stop
            }
            host.stop = true;
            run.Wake();
        }
    });

    const RunEnd end = run.Run();
    runOver = true;
    pthread_kill(signalWatcher.native_handle(), SIGUSR1);
    signalWatcher.join();
    std::fill(params.password.begin(), params.password.end(), std::uint8_t{0});
    return end == RunEnd::kStopped ? kExitStopped : kExitFailed;
}

}  // namespace
}  // namespace vemba

int main(int argc, char** argv) { return vemba::Main(argc, argv); }
