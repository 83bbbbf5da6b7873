// The options of vemba8021x-cli: the command line read with getopt_long, the settings file
// that may fill in what it leaves out, and the usage text; ranges and defaults come from the
// settings table.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "auth/mac_address.h"
#include "settings/settings_file.h"
#include "settings/settings_table.h"

namespace vemba {

// The options after parsing; a field is empty when neither the command line nor the
// settings file gave it, and the run then takes the settings table's default.
struct CliOptions {
    std::optional<std::string> user;
    std::optional<std::string> adapter;
    std::optional<std::string> passwordFile;
    std::optional<std::string> passwordEnv;
    std::optional<std::string> config;
    std::optional<MacAddress> mac;
    int mode = kFirstLoginMode;
    std::optional<int> retry, retryWait, timeout, reconnect;
    std::vector<std::string> probeHosts;
    bool dhcp = true;
    AddressCommandLines dhcpCommands;  // from --config: replace the DHCP tool search
    bool help = false;
};

// Reads the command line (argv[0] is the program) into `options`. Long options take their
// value as the next argument or after '='; a unique prefix of an option's name stands for
// it. False with `error` set on bad usage: an unknown or ambiguous option, a missing value,
// a value out of its range, the password on the command line, an operand, or both
// --password-file and --password-env. --help (or -h) ends the reading at once.
bool ParseCliArguments(int argc, char** argv, CliOptions& options, std::string& error);

// Fills from the settings file named by --config the user name, adapter and option indexes
// that the command line did not give (an index outside its range is left to the default),
// and takes its DHCP command lines. False with `error` set when the file cannot be read.
bool ApplyConfigFile(CliOptions& options, std::string& error);

// The text of --help.
std::string CliUsageText();

}  // namespace vemba
