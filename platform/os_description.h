// The operating system in one line, as the update check reports it: the form the
// toolkit's description of the system takes on each platform.
#pragma once

#include <string>
#include <string_view>

namespace vemba {

// Linux: "sysname release machine" from uname ("Linux 6.1.0-18-amd64 x86_64").
// Windows: WindowsDescription of the version the system reports.
std::string OsDescription();

// The toolkit's form for Windows: the system's name and version, then the build in
// parentheses, with ", " and the service-pack text inside them when there is one:
// "Windows XP (build 2600, Service Pack 3)". Versions newer than the names the toolkit
// knows are "Windows NT" and major.minor: "Windows NT 6.1 (build 7601, Service Pack 1)".
// Part of the Windows build.
std::string WindowsDescription(unsigned major, unsigned minor, unsigned build, std::string_view servicePack);

}  // namespace vemba
