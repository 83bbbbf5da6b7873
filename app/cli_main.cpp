// vemba8021x-cli: the headless client. One login run on a terminal: record lines on
// stdout, reports and balloons on stderr, a stop request (SIGINT/SIGTERM, Ctrl+C or a
// closed console) stops the run (logging off when on line). Exit status: 0 after a
// requested stop, 1 when the run failed, 2 for bad usage.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/cli_options.h"
#include "auth/login_clock.h"
#include "auth/login_run.h"
#include "auth/run_host.h"
#include "net/network_check.h"
#include "platform/adapters.h"
#include "platform/address_action.h"
#include "platform/console.h"
#include "platform/pcap_link.h"
#include "settings/settings_file.h"
#include "settings/text_bytes.h"
#include "settings/user_settings.h"
#include "settings/run_log.h"

namespace vemba {
namespace {

constexpr int kExitStopped = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

std::mutex g_outputLock;

void WriteErr(const std::string& text) {
    std::lock_guard lock(g_outputLock);
    WriteText(stderr, text.empty() || text.back() != '\n' ? text + "\n" : text);
}

bool UsageError(const std::string& message) {
    WriteErr("vemba8021x-cli: " + message + "\nTry 'vemba8021x-cli --help'.");
    return false;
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
        // Taken out of the environment: the DHCP tools started later must not inherit it.
        if (!TakeEnvironmentVariable(*o.passwordEnv, password))
            return UsageError("environment variable '" + *o.passwordEnv + "' is not set");
        return true;
    }
    if (o.passwordFile) {
        std::FILE* f = OpenInputFile(*o.passwordFile);
        if (f == nullptr) return UsageError("cannot read password file '" + *o.passwordFile + "'");
        password = FirstLine(f);
        std::fclose(f);
        return true;
    }
    password = ReadPasswordLine("Password: ");
    return true;
}

// The capture device the user named: a device name as it stands, else the one listed
// adapter whose description is that text (Windows names its devices
// "\Device\NPF_{GUID}"; people know them by their description).
std::string CaptureDeviceNamed(const std::string& named) {
    std::string error;
    const std::vector<AdapterInfo> adapters = FindCaptureAdapters(error);
    const AdapterInfo* described = nullptr;
    int matches = 0;
    for (const AdapterInfo& a : adapters) {
        if (a.deviceName == named) return named;
        if (a.description == named) {
            described = &a;
            ++matches;
        }
    }
    return matches == 1 ? described->deviceName : named;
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
    // device: the capture device; label: the adapter as the user named it, for the record.
    CliHost(std::string device, std::string label, std::vector<std::string> probeHosts, bool dhcp,
            const AddressCommandLines& commands)
        : m_device(std::move(device)), m_label(std::move(label)), m_probeHosts(std::move(probeHosts)), m_dhcp(dhcp),
          m_releaseCommand(SplitCommandLine(commands.release)), m_renewCommand(SplitCommandLine(commands.renew)) {}
    ~CliHost() override { FinishCheck(); }

    std::atomic<bool> stop{false};

    void AppendLog(const std::string& text) override {
        const std::string line = FormatTimeStamp(ReadLocalTime()) + text + "\n";
        std::lock_guard lock(g_outputLock);
        WriteText(stdout, line);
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
            options.bindDevice = m_device;   // only the authenticated port may answer
            const NetworkCheckResult result = RunNetworkCheck(m_probeHosts, options);
            if (cancel->load()) return;
            // Said once a run: a check that cannot use the adapter probes as the system routes.
            if (result.WentUnbound() && !m_unboundNoticeLogged.exchange(true))
                AppendLog(UnboundCheckNotice(m_label, result));
            if (result.ok) m_netCheckOk = true;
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
    std::string m_label;
    std::vector<std::string> m_probeHosts;
    bool m_dhcp;
    std::vector<std::string> m_releaseCommand;  // empty: the first DHCP tool found
    std::vector<std::string> m_renewCommand;
    std::atomic<bool> m_netCheckOk{false};
    std::atomic<bool> m_unboundNoticeLogged{false};
    std::thread m_check;
    std::shared_ptr<std::atomic<bool>> m_checkCancel;
};

int Main(int argc, char** argv) {
    PrepareConsole();

    // The arguments in UTF-8, as every other text of the program.
    std::vector<std::string> arguments = CommandLineArguments(argc, argv);
    std::vector<char*> argumentPointers;
    for (std::string& a : arguments) argumentPointers.push_back(a.data());
    argumentPointers.push_back(nullptr);

    CliOptions o;
    std::string message;
    if (!ParseCliArguments(static_cast<int>(arguments.size()), argumentPointers.data(), o, message)) {
        UsageError(message);
        return kExitUsage;
    }
    if (o.help) {
        WriteText(stdout, CliUsageText());
        return kExitStopped;
    }
    if (o.config && !ApplyConfigFile(o, message)) {
        UsageError(message);
        return kExitUsage;
    }
    if (!o.user || o.user->empty()) {
        UsageError("no user name: give --user");
        return kExitUsage;
    }
    if (!o.adapter || o.adapter->empty()) {
        UsageError("no adapter: give --adapter");
        return kExitUsage;
    }

    const std::string device = CaptureDeviceNamed(*o.adapter);
    UserSettings s;
    if (!CopyByteForm(device, s.adapterDevice)) {
        UsageError("adapter name too long");
        return kExitUsage;
    }
    if (!CopyCredentialForm(*o.user, s.userNameBytes))
        WriteErr("[提示] user name longer than 63 bytes: only its first 63 bytes are sent");
    {
        std::string password;
        if (!ReadPassword(o, password)) return kExitUsage;
        const bool whole = CopyCredentialForm(password, s.userPwBytes);
        std::fill(password.begin(), password.end(), '\0');
        if (!whole) WriteErr("[提示] password longer than 63 bytes: only its first 63 bytes are used");
    }
    s.userName = *o.user;
    s.userAdp = device;
    s.userReTry = o.retry.value_or(kUserReTry.fallback);
    s.userRetryWait = o.retryWait.value_or(kUserRetryWait.fallback);
    s.userTimeout = o.timeout.value_or(kUserTimeout.fallback);
    s.userReLnk = o.reconnect.value_or(kUserReLnk.fallback);
    s.loginMode = o.mode;
    s.loginModeCount = kLoginModeCount;
    if (o.mac) {
        s.adapterMac = *o.mac;
    } else {
        std::string error;
        if (!QueryAdapterMac(device, s.adapterMac, error)) {
            WriteErr("[报告 2] " + std::string(kMsgMacQueryFailed) + ": " + *o.adapter + (error.empty() ? "" : " (" + error + ")"));
            return kExitFailed;
        }
    }

    // Taken before any thread starts, so that no thread of the run receives a stop
    // signal itself.
    StopRequests stopRequests;

    CliLink link;
    SteadyRunClock clock;
    CliHost host(device, *o.adapter, o.probeHosts.empty() ? DefaultProbeHosts() : o.probeHosts, o.dhcp, o.dhcpCommands);
    RunParams params = RunParamsFor(s);
    s.userPwBytes.fill(0);
    LoginRun run(params, link, clock, host);

    stopRequests.Watch([&] {
        host.stop = true;
        run.Wake();
    });
    const RunEnd end = run.Run();
    stopRequests.EndWatch();
    std::fill(params.password.begin(), params.password.end(), std::uint8_t{0});
    return end == RunEnd::kStopped ? kExitStopped : kExitFailed;
}

}  // namespace
}  // namespace vemba

int main(int argc, char** argv) { return vemba::Main(argc, argv); }
