// Starts the host's DHCP release or renewal for one interface, in the background.
#pragma once

#include <string>
#include <vector>

namespace vemba {

enum class AddressAction { kRelease, kRenew };

// An argument of an override command that equals this text is replaced by the
// interface name (as one whole argument); no other expansion takes place.
inline constexpr const char* kInterfacePlaceholder = "{interface}";

// Starts the first DHCP client tool found for `action` on `interfaceName`, without a
// shell and without waiting: output goes to /dev/null and the child is reaped by a
// detached thread. Release tries `dhcpcd -k IF`, then `dhclient -r IF`; renew tries
// `dhcpcd -n IF`, `dhclient IF`, `networkctl renew IF`, `nmcli device connect IF`
// (NetworkManager activates the device again, which asks for a new lease).
// Windows: `ipconfig /release` or `ipconfig /renew` (ipconfig.exe of the system folder,
// all adapters, as the program always did), started hidden with CreateProcessW
// (CREATE_NO_WINDOW), never through cmd.exe; `interfaceName` is the capture device name.
// A non-empty `overrideCommand` (program and arguments) is used instead.
// Returns true when a child was started; a missing tool is not an error to report.
// An interface name that a tool could read as an option (leading '-'; on Windows also
// '/') or that is not a plain interface name is refused.
bool StartAddressAction(AddressAction action, const std::string& interfaceName,
                        const std::vector<std::string>& overrideCommand = {});

// The command StartAddressAction would run, with the program as a full path found
// in the ':'-separated (Windows: ';'-separated) `searchPath`; empty when no candidate is
// found or the interface name is refused. On Windows the default ipconfig is looked for in
// the system folder only, and an override program named without an extension may be a .exe.
std::vector<std::string> ResolveAddressAction(AddressAction action, const std::string& interfaceName,
                                              const std::vector<std::string>& overrideCommand,
                                              const std::string& searchPath);

// Splits a command line from the settings file into arguments: blanks separate,
// double quotes group (a quote inside is written \"); no other expansion.
std::vector<std::string> SplitCommandLine(const std::string& line);

#if defined(_WIN32)
// The command line CreateProcessW gets for `command` (program first): each argument quoted
// so that CommandLineToArgvW (and the C runtime) give back exactly `command`.
std::string WindowsCommandLine(const std::vector<std::string>& command);
#endif

}  // namespace vemba
