// The options of vemba8021x-cli: the command line read with getopt_long, the settings file
// that may fill in what it leaves out, and the usage text.
#include "app/cli_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <tuple>

#include "platform/console.h"
#include "settings/ini_file.h"
#include "settings/user_settings.h"

namespace vemba {
namespace {

// getopt_long's codes for the long options; above every character a short option can have.
enum OptionCode : int {
    // Long-option codes start at 256, above any value a short option character can have, so they
    // never clash with the characters, with '?' and ':', or with the 1 that getopt_long returns
    // for an operand.
    kOptUser = 256,
    kOptAdapter,
    kOptPasswordFile,
    kOptPasswordEnv,
    kOptPassword,
    kOptMode,
    kOptRetry,
    kOptRetryWait,
    kOptTimeout,
    kOptReconnect,
    kOptConfig,
    kOptMac,
    kOptProbeHost,
    kOptNoDhcp,
    // --help and -h share the code 'h', so one case handles both; RefusedOption has to leave 'h'
    // out of its short-option test for the same reason.
    kOptHelp = 'h',
};

// --password is known only to be refused with a hint, with or without a value.
const option kLongOptions[] = {
    {"user", required_argument, nullptr, kOptUser},
    {"adapter", required_argument, nullptr, kOptAdapter},
    {"password-file", required_argument, nullptr, kOptPasswordFile},
    {"password-env", required_argument, nullptr, kOptPasswordEnv},
    {"password", optional_argument, nullptr, kOptPassword},
    {"mode", required_argument, nullptr, kOptMode},
    {"retry", required_argument, nullptr, kOptRetry},
    {"retry-wait", required_argument, nullptr, kOptRetryWait},
    {"timeout", required_argument, nullptr, kOptTimeout},
    {"reconnect", required_argument, nullptr, kOptReconnect},
    {"config", required_argument, nullptr, kOptConfig},
    {"mac", required_argument, nullptr, kOptMac},
    {"probe-host", required_argument, nullptr, kOptProbeHost},
    {"no-dhcp", no_argument, nullptr, kOptNoDhcp},
    {"help", no_argument, nullptr, kOptHelp},
    {nullptr, 0, nullptr, 0},
};

// "-" returns operands in place (code 1) so that they are refused where they stand;
// ":" reports a missing value as ':' rather than '?'.
constexpr const char* kShortOptions = "-:h";

// The range of --mode: the login modes a run can begin with.
constexpr int kLowestMode = 0;
// With N login modes, --mode takes 0 to N-1.
constexpr int kHighestMode = kLoginModeCount - 1;

// Longest user name or password the byte forms hold.
constexpr std::size_t kCredentialBytes = std::tuple_size_v<decltype(UserSettings::userNameBytes)> - 1;

// Accepts only base-10 text of one to three characters lying in [lowest, highest]: with range 0 to
// 20, "12" gives 12, while "12x" fails on the trailing character and "" fails at once. errno is
// cleared first so that an earlier error cannot fail a good value. `value` is written only on
// success.
bool ParseIndex(const std::string& text, int lowest, int highest, int& value) {
    if (text.empty() || text.size() > 3) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lowest || v > highest) return false;
    value = static_cast<int>(v);
    return true;
}

// Wants exactly 17 characters: six hex pairs with five separators. Pair i starts at i*3, and its
// separator sits just before it, so ':' and '-' may even be mixed. The high digit comes first:
// "1A" gives 1*16+10 = 26. Bytes are stored as they are read, so on failure `mac` may be partly
// written; the caller parses into a local and keeps it only on success.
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

// For example (0, 5, " to ") gives "0 to 5"; the usage text uses "-" or "|" between the two
// numbers.
std::string RangeText(int lowest, int highest, const char* between) {
    return std::to_string(lowest) + between + std::to_string(highest);
}

// An option whose value must lie in `setting`'s range.
bool ParseOptionIndex(const char* name, const IndexSetting& setting, std::optional<int>& field,
                      std::string& error) {
    // Reads getopt_long's optarg, so it must be called right after the option's code is returned.
    // `field` is left as it was when the value fails.
    int value = 0;
    if (!ParseIndex(optarg, setting.lowest, setting.highest, value)) {
        error = std::string(name) + " must be " + RangeText(setting.lowest, setting.highest, " to ");
        return false;
    }
    field = value;
    return true;
}

// The message for an option getopt_long did not take. optopt holds the character of an
// unknown short option, the code of a long option given a value it does not take, and 0
// for an unknown or ambiguous long option; a long option has been stepped over already.
std::string RefusedOption(char** argv) {
    // Codes below kOptUser other than 'h' are short-option characters. The unknown short option is
    // the only such case here, since the short options string names just 'h'.
    if (optopt != 0 && optopt != kOptHelp && optopt < kOptUser)
        return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
    // optind already points past the refused argument, so the argument itself is at optind - 1.
    const std::string arg = argv[optind - 1];
    // The name without any "=value", e.g. "--help" out of "--help=x".
    const std::string name = arg.substr(0, arg.find('='));
    // A nonzero optopt here is a long option's code, and such an option reaches this point only
    // when given a value it does not take.
    if (optopt != 0) return "option '" + name + "' takes no value";
    // A prefix of several names ("--retr") is ambiguous rather than unknown.
    int matches = 0;
    // The leading "--" is dropped before prefix matching. "--retr" matches both "retry" and
    // "retry-wait", so it is reported as ambiguous; a prefix matching no option, or only one, is
    // reported as unknown.
    for (const option* o = kLongOptions; o->name != nullptr; ++o)
        if (name.size() > 2 && std::string_view(o->name).starts_with(std::string_view(name).substr(2))) ++matches;
    return (matches > 1 ? "ambiguous option '" : "unknown option '") + arg + "'";
}

// Finds the table entry for a code. Short-option characters and 0 match no entry and give false.
bool TakesNoValue(int code) {
    for (const option* o = kLongOptions; o->name != nullptr; ++o)
        if (o->val == code) return o->has_arg == no_argument;
    return false;
}

}  // namespace

bool ParseCliArguments(int argc, char** argv, CliOptions& o, std::string& error) {
    optind = 0;  // glibc: start afresh, also when called more than once
    opterr = 0;  // the caller prints the message
    for (;;) {
        // No long index is asked for: each option's code is unique, so the code alone tells which
        // option was given.
        const int code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (code == -1) break;
        switch (code) {
            // Returns at once, so nothing checked after the loop applies, not even both password
            // options being given.
            case kOptHelp: o.help = true; return true;
            case kOptNoDhcp: o.dhcp = false; break;
            // Refused whether or not a value came with it, which is why the table declares it with
            // optional_argument.
            case kOptPassword:
                error = "the password is not taken from the command line; use standard input, --password-file or --password-env";
                return false;
            case kOptUser: o.user = optarg; break;
            case kOptAdapter: o.adapter = optarg; break;
            case kOptPasswordFile: o.passwordFile = optarg; break;
            case kOptPasswordEnv: o.passwordEnv = optarg; break;
            case kOptConfig: o.config = optarg; break;
            case kOptProbeHost:
                // Catches "--probe-host=" with an empty value, which getopt_long passes on as a
                // given value.
                if (*optarg == '\0') {
                    error = "--probe-host needs a host name";
                    return false;
                }
                // Each repeat appends, so hosts keep the order they were given in.
                o.probeHosts.emplace_back(optarg);
                break;
            case kOptMac: {
                MacAddress mac{};
                if (!ParseMac(optarg, mac)) {
                    error = "--mac wants six hexadecimal bytes, e.g. 00:1A:2B:3C:4D:5E";
                    return false;
                }
                o.mac = mac;
                break;
            }
            case kOptMode:
                // Written straight into o.mode, which starts at kFirstLoginMode; ParseIndex leaves
                // it unchanged on failure.
                if (!ParseIndex(optarg, kLowestMode, kHighestMode, o.mode)) {
                    error = "--mode must be " + RangeText(kLowestMode, kHighestMode, " or ");
                    return false;
                }
                break;
            case kOptRetry:
                if (!ParseOptionIndex("--retry", kUserReTry, o.retry, error)) return false;
                break;
            case kOptRetryWait:
                if (!ParseOptionIndex("--retry-wait", kUserRetryWait, o.retryWait, error)) return false;
                break;
            case kOptTimeout:
                if (!ParseOptionIndex("--timeout", kUserTimeout, o.timeout, error)) return false;
                break;
            case kOptReconnect:
                if (!ParseOptionIndex("--reconnect", kUserReLnk, o.reconnect, error)) return false;
                break;
            case ':':
                // MinGW's getopt_long (the BSD one) reports a value given to an option that
                // takes none this way too.
                if (TakesNoValue(optopt)) {
                    error = RefusedOption(argv);
                    return false;
                }
                // The option that lacks its value is the last argument consumed.
                error = "option '" + std::string(argv[optind - 1]) + "' needs a value";
                return false;
            // Returned only because the short options string begins with "-". Operands then arrive
            // where they stand rather than being moved to the end.
            case 1:  // an operand: the client takes none
                error = "unknown option '" + std::string(optarg) + "'";
                return false;
            default:
                error = RefusedOption(argv);
                return false;
        }
    }
    // getopt_long stops at "--", so anything left over is an operand.
    if (optind < argc) {  // operands after "--"
        error = "unknown option '" + std::string(argv[optind]) + "'";
        return false;
    }
    // Checked after the loop, so the order of the two options does not matter.
    if (o.passwordFile && o.passwordEnv) {
        error = "give --password-file or --password-env, not both";
        return false;
    }
    return true;
}

// The command line always wins: each setting only fills a field that is still empty.
bool ApplyConfigFile(CliOptions& o, std::string& error) {
    IniFile ini;
    if (!ini.Load(*o.config)) {
        error = "cannot read configuration file '" + *o.config + "'";
        return false;
    }
    auto text = [&](const TextSetting& setting, std::optional<std::string>& field) {
        if (field) return;
        // A stored empty text leaves the field unset, so the caller's "no user name" or "no
        // adapter" usage error still fires.
        if (auto v = setting.ReadStored(ini); v && !v->empty()) field = *v;
    };
    auto index = [&](const IndexSetting& setting, std::optional<int>& field) {
        if (!field) field = setting.ReadStored(ini);
    };
    text(kUserName, o.user);
    text(kUserAdp, o.adapter);
    index(kUserReTry, o.retry);
    index(kUserRetryWait, o.retryWait);
    index(kUserTimeout, o.timeout);
    index(kUserReLnk, o.reconnect);
    // Always taken from the file, since the command line has no option for these command lines.
    o.dhcpCommands = ReadAddressCommandLines(*o.config);
    return true;
}

namespace {

// One line of the option list: the synopsis in a column of its own, then the text.
std::string OptionLine(const std::string& synopsis, const std::string& text) {
    // The synopsis is padded to 23 columns after the 2-space lead, so the text starts at column
    // 25, the same as the indent in CliUsageText. "--user NAME" (11 characters) gets 12 spaces; a
    // synopsis of 23 or more characters gets just one.
    constexpr std::size_t kColumn = 23;
    return "  " + synopsis + std::string(synopsis.size() < kColumn ? kColumn - synopsis.size() : 1, ' ') + text +
           "\n";
}

std::string Default(int value) {
    return " (default " + std::to_string(value) + ")";
}

std::string Range(const IndexSetting& setting) {
    return RangeText(setting.lowest, setting.highest, "-");
}

}  // namespace

std::string CliUsageText() {
    // 25 spaces, lining continuation lines up under the text that OptionLine places.
    const std::string indent(25, ' ');
    // The --timeout range starts at lowest + 1 because its lowest value is listed separately as
    // "unlimited".
    return "Usage: vemba8021x-cli --user NAME --adapter DEV [options]\n"
           "\n"
           "Logs on to an 802.1X-guarded Ethernet port, stays on line and reconnects.\n"
           "The password is read from the first line of standard input unless\n"
           "--password-file or --password-env is given; it is never taken from the\n"
           "command line.\n"
           "\n"
           "Options:\n" +
           OptionLine("--user NAME", "user name (at most " + std::to_string(kCredentialBytes) + " bytes are sent)") +
           OptionLine("--adapter DEV", std::string("capture device or its description, e.g. ") + AdapterNameExample()) +
           OptionLine("--password-file FILE", "read the password from the first line of FILE") +
           OptionLine("--password-env VAR", "read the password from environment variable VAR") +
           OptionLine("--mode " + RangeText(kLowestMode, kHighestMode, "|"),
                      "login mode to begin with" + Default(kFirstLoginMode)) +
           OptionLine("--retry N", "retries of a failed login, " + Range(kUserReTry) + Default(kUserReTry.fallback)) +
           OptionLine("--retry-wait I", "wait between retries: 5*I seconds, I " + Range(kUserRetryWait) +
                                            Default(kUserRetryWait.fallback)) +
           OptionLine("--timeout I", "on-line time-out: I*60+15 seconds, I " +
                                         RangeText(kUserTimeout.lowest + 1, kUserTimeout.highest, "-") + "; " +
                                         std::to_string(kUserTimeout.lowest) + " = unlimited" +
                                         Default(kUserTimeout.fallback)) +
           OptionLine("--reconnect N", "reconnections in a row after a lost line, " + Range(kUserReLnk) +
                                           Default(kUserReLnk.fallback)) +
           OptionLine("--config FILE", std::string("read ") + kUserName.key + ", " + kUserAdp.key + ", " +
                                           kUserReTry.key + ", " + kUserRetryWait.key + ",") +
           indent + kUserTimeout.key + " and " + kUserReLnk.key + " from an ini file first; its\n" +
           indent + kDhcpReleaseCommand.key + " and " + kDhcpRenewCommand.key + " (program and\n" +
           indent + "arguments, {interface} for the adapter) replace the DHCP\n" +
           indent + "tool search when the file is yours and only you may write it\n" +
           "  --mac XX:XX:XX:XX:XX:XX  source MAC address (default: the adapter's own)\n"
           "  --probe-host HOST[:PORT] host probed by the network check (repeatable;\n" +
           indent + "default www.baidu.com, then www.qq.com)\n" +
           OptionLine("--no-dhcp", "do not release or renew the address") +
           OptionLine("--help", "show this text") +
           "\n"
           "Exit status: 0 after a stop (" + StopRequestText() + "), 1 when the run failed, 2 for bad usage.\n";
}

}  // namespace vemba
