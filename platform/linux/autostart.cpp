// Start at logon: the XDG autostart entry that starts the program when the user logs in.
#include "platform/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/file_io.h"
#include "platform/app_folder.h"

namespace vemba {
namespace {

// Characters that make an Exec argument need double quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// The escapes of a desktop-entry value of type string, applied after the quoting.
std::string EscapeStringValue(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string AutostartDirectory() {
    return XdgConfigHome() + "/autostart";
}

std::string AutostartEntryPath() {
    return AutostartDirectory() + "/" + kAutostartFileName;
}

std::string DesktopExecValue(const std::string& programPath) {
    const bool quote = programPath.find_first_of(kReserved) != std::string::npos;
    std::string arg;
    if (quote) arg += '"';
    for (const char c : programPath) {
        if (c == '%') {
            arg += "%%";  // a lone '%' would start a field code
            continue;
        }
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) arg += '\\';
        arg += c;
    }
    if (quote) arg += '"';
    return EscapeStringValue(arg);
}

bool SetAutoRun(bool on, const std::string& programPath) {
    const std::string entry = AutostartEntryPath();
    if (!on) return ::unlink(entry.c_str()) == 0 || errno == ENOENT;

    if (programPath.empty() || programPath[0] != '/') return false;
    if (!MakeDirectories(AutostartDirectory(), 0700)) return false;
    const std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Vemba 802.1x Client\n"
        "Exec=" + DesktopExecValue(programPath) + "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    return WriteFileAtomically(entry, text, 0644);
}

}  // namespace vemba
