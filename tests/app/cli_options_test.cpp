// vemba8021x-cli's options: argument vectors to options or to the usage message, the ranges
// of the settings table, the settings file filling in what the command line left out, and
// the numbers of the usage text.
#include "app/cli_options.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vemba {
namespace {

struct Parsed {
    bool ok = false;
    CliOptions options;
    std::string error;
};

// Builds a real argv for ParseCliArguments. The program name goes first because the parser counts
// it in argc, so Parse({"--retry", "1"}) passes argc 3. The array also ends in nullptr as C
// requires. The pointers point into args' own buffers, which stay alive until the call returns.
Parsed Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "vemba8021x-cli");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Parsed p;
    p.ok = ParseCliArguments(static_cast<int>(args.size()), argv.data(), p.options, p.error);
    return p;
}

// Brackets each argument so that empty arguments and ones with spaces stay visible in failure
// output; {"--user", "u"} prints "[--user][u]".
std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args) text += "[" + a + "]";
    return text;
}

// Every case must fail with exactly its message. A stray positional argument is reported as an
// unknown option, even after "--". "--retr" is a prefix of both --retry and --retry-wait, so it is
// ambiguous.
TEST(CliArguments, BadUsageIsRefusedWithItsMessage) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--user", "u", "eth0"}, "unknown option 'eth0'"},
        {{"--user", "u", "--", "eth0"}, "unknown option 'eth0'"},
        {{"--retr", "1"}, "ambiguous option '--retr'"},
        {{"--user"}, "option '--user' needs a value"},
        {{"--user", "u", "--adapter"}, "option '--adapter' needs a value"},
        {{"--no-dhcp=1"}, "option '--no-dhcp' takes no value"},
        {{"--help=1"}, "option '--help' takes no value"},
        {{"--password", "x"},
         "the password is not taken from the command line; use standard input, --password-file or --password-env"},
        {{"--password=x"},
         "the password is not taken from the command line; use standard input, --password-file or --password-env"},
        {{"--password-file", "f", "--password-env", "E"}, "give --password-file or --password-env, not both"},
        {{"--mode", "2"}, "--mode must be 0 or 1"},
        {{"--mode", "-1"}, "--mode must be 0 or 1"},
        {{"--mac", "00:1A:2B:3C:4D"}, "--mac wants six hexadecimal bytes, e.g. 00:1A:2B:3C:4D:5E"},
        {{"--mac", "00:1A:2B:3C:4D:5G"}, "--mac wants six hexadecimal bytes, e.g. 00:1A:2B:3C:4D:5E"},
        {{"--probe-host", ""}, "--probe-host needs a host name"},
        // Options are read in order: a bad one before --help is refused.
        {{"--retry", "99", "--help"}, "--retry must be 0 to 10"},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.args);
        EXPECT_FALSE(p.ok) << Joined(c.args);
        EXPECT_EQ(p.error, c.message) << Joined(c.args);
    }
}

// One row per index option: its name, its setting in the settings table, and the CliOptions field
// it fills, given as a pointer to member so one loop checks all four.
TEST(CliArguments, IndexOptionsTakeExactlyTheSettingsTableRange) {
    const struct {
        const char* name;
        IndexSetting setting;
        std::optional<int> CliOptions::*field;
    } options[] = {
        {"--retry", kUserReTry, &CliOptions::retry},
        {"--retry-wait", kUserRetryWait, &CliOptions::retryWait},
        {"--timeout", kUserTimeout, &CliOptions::timeout},
        {"--reconnect", kUserReLnk, &CliOptions::reconnect},
    };
    for (const auto& o : options) {
        // Both ends of the table's range must be accepted and stored unchanged.
        for (const int value : {o.setting.lowest, o.setting.highest}) {
            const Parsed p = Parse({o.name, std::to_string(value)});
            ASSERT_TRUE(p.ok) << o.name << " " << value << ": " << p.error;
            EXPECT_EQ(p.options.*o.field, value) << o.name;
        }
        // The message is built from the table, so a changed range needs no edit here; lowest 0 and
        // highest 10 give "--retry must be 0 to 10", as in the first test.
        const std::string message = std::string(o.name) + " must be " + std::to_string(o.setting.lowest) + " to " +
                                    std::to_string(o.setting.highest);
        // One below the range, one above it, an empty value, trailing letters and a zero-padded
        // number must all fail with the same range message.
        for (const std::string& value : {std::to_string(o.setting.lowest - 1), std::to_string(o.setting.highest + 1),
                                        std::string(""), std::string("1x"), std::string("0003")}) {
            const Parsed p = Parse({o.name, value});
            EXPECT_FALSE(p.ok) << o.name << " '" << value << "'";
            EXPECT_EQ(p.error, message) << o.name << " '" << value << "'";
        }
        // The field stays empty when the option is absent, which lets the settings file fill it in
        // later.
        EXPECT_FALSE(Parse({}).options.*o.field) << o.name << " is empty unless given";
    }
}

// Besides values given as the next argument or after '=', this checks shortening: "--password-f",
// "--conf" and "--reco" are accepted as unique prefixes. Hexadecimal in --mac may be upper or
// lower case.
TEST(CliArguments, ValuesComeAsNextArgumentOrAfterEqualsAndNamesMayBeShortened) {
    const Parsed p = Parse({"--user", "--odd name", "--adapter=eth0", "--mode=0", "--mac", "02:1a:2B:3c:4D:5e",
                            "--probe-host", "a.example", "--probe-host=b.example:8080", "--no-dhcp",
                            "--password-f", "/tmp/pw", "--conf", "/tmp/c.ini", "--reco", "7"});
    ASSERT_TRUE(p.ok) << p.error;
    const CliOptions& o = p.options;
    EXPECT_EQ(o.user, "--odd name");  // a value is taken as it stands, dashes and all
    EXPECT_EQ(o.adapter, "eth0");
    EXPECT_EQ(o.mode, 0);
    EXPECT_EQ(o.mac, (MacAddress{0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    // Each --probe-host is appended in order, and a ":port" stays part of the text.
    EXPECT_EQ(o.probeHosts, (std::vector<std::string>{"a.example", "b.example:8080"}));
    EXPECT_FALSE(o.dhcp);
    EXPECT_EQ(o.passwordFile, "/tmp/pw");
    EXPECT_FALSE(o.passwordEnv);
    EXPECT_EQ(o.config, "/tmp/c.ini");
    EXPECT_EQ(o.reconnect, 7);
    EXPECT_FALSE(o.help);

    // With no arguments, mode starts at kFirstLoginMode, DHCP is on until --no-dhcp, and the user
    // and MAC stay empty.
    const Parsed defaults = Parse({});
    ASSERT_TRUE(defaults.ok);
    EXPECT_EQ(defaults.options.mode, kFirstLoginMode);
    EXPECT_TRUE(defaults.options.dhcp);
    EXPECT_FALSE(defaults.options.user);
    EXPECT_FALSE(defaults.options.mac);
}

// Nothing after --help is checked: "--retry 99" would otherwise be refused, as in the first test.
// The short "-h" and the prefix "--he" count too.
TEST(CliArguments, HelpEndsTheReading) {
    for (const auto& args : {std::vector<std::string>{"--help", "--retry", "99"}, std::vector<std::string>{"-h", "x"},
                             std::vector<std::string>{"--user", "u", "--he"}}) {
        const Parsed p = Parse(args);
        EXPECT_TRUE(p.ok) << Joined(args) << ": " << p.error;
        EXPECT_TRUE(p.options.help) << Joined(args);
    }
}

// A file name made unique by the steady clock keeps concurrent runs apart. The command line's
// --user and --retry must win over the file; the adapter and timeout come from the file.
TEST(CliConfigFile, FillsOnlyWhatTheCommandLineLeftOutAndKeepsIndexesInRange) {
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("vemba-cli-config-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
            .string();
    // The wait index is written one above its highest value so that it falls just outside the
    // range; userReLnk gets a value that is not a number.
    std::ofstream(path, std::ios::binary) << "userName=file-user\r\nuserAdp=eth9\r\nuserReTry=7\r\nuserRetryWait="
                        << kUserRetryWait.highest + 1 << "\r\nuserTimeout=2\r\nuserReLnk=x\r\n";

    Parsed p = Parse({"--user", "cli-user", "--retry", "1", "--config", path});
    ASSERT_TRUE(p.ok) << p.error;
    std::string error;
    ASSERT_TRUE(ApplyConfigFile(p.options, error)) << error;
    const CliOptions& o = p.options;
    EXPECT_EQ(o.user, "cli-user");
    EXPECT_EQ(o.adapter, "eth9");
    EXPECT_EQ(o.retry, 1);
    EXPECT_FALSE(o.retryWait) << "an index outside its range leaves the default";
    EXPECT_EQ(o.timeout, 2);
    EXPECT_FALSE(o.reconnect) << "a value that is not a number leaves the default";
    std::remove(path.c_str());

    // The file has been removed, but p.options still names it, so reading it again fails with a
    // message naming the path.
    EXPECT_FALSE(ApplyConfigFile(p.options, error));
    EXPECT_EQ(error, "cannot read configuration file '" + path + "'");
}

// The usage text must follow the table, so changing a range or fallback there cannot leave stale
// numbers in the help.
TEST(CliUsage, NamesEachIndexOptionsHighestValueAndDefaultFromTheTable) {
    const std::pair<const char*, IndexSetting> options[] = {
        {"  --retry N ", kUserReTry},
        {"  --retry-wait I ", kUserRetryWait},
        {"  --timeout I ", kUserTimeout},
        {"  --reconnect N ", kUserReLnk},
    };
    const std::string usage = CliUsageText();
    for (const auto& [start, setting] : options) {
        std::istringstream lines(usage);
        std::string line;
        // The empty body only advances; if no line starts with the prefix, the assertion below
        // fails.
        while (std::getline(lines, line) && !line.starts_with(start)) {
        }
        ASSERT_TRUE(line.starts_with(start)) << start;
        // Appended rather than "-" + text, on which GCC 12 warns falsely (-Wrestrict).
        EXPECT_NE(line.find(std::string("-").append(std::to_string(setting.highest))), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with("(default " + std::to_string(setting.fallback) + ")")) << line;
    }
    // The mode line shows its two choices as "0|1".
    EXPECT_NE(usage.find("--mode 0|1 "), std::string::npos);
}

}  // namespace
}  // namespace vemba
