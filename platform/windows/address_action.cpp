// DHCP release/renew on Windows: ipconfig.exe of the system folder (or the settings' own
// command), started hidden with CreateProcessW and not waited for.
#include "platform/address_action.h"

#include <windows.h>

#include <cctype>
#include <cstdlib>

#include "platform/windows/wide_text.h"

namespace vemba {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAbsolute(const std::string& path) {
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
        IsSeparator(path[2]))
        return true;
    return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2]);
}

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string SystemFolder() {
    wchar_t dir[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    return n == 0 || n >= MAX_PATH ? std::string() : WideToUtf8(std::wstring(dir, n));
}

// Capture device names ("\Device\NPF_{...}") and adapter names: no control characters, and
// nothing a tool could take for an option.
bool PlainInterfaceName(const std::string& name) {
    if (name.empty() || name.size() > 256 || name[0] == '-' || name[0] == '/') return false;
    for (unsigned char c : name)
        if (c < ' ' || c == 0x7F) return false;
    return true;
}

// `path`, or `path`.exe when the name has no extension of its own.
std::string ExistingProgram(const std::string& path) {
    if (IsFile(path)) return path;
    const auto slash = path.find_last_of("\\/");
    const auto dot = path.rfind('.');
    if ((dot == std::string::npos || (slash != std::string::npos && dot < slash)) && IsFile(path + ".exe"))
        return path + ".exe";
    return {};
}

std::string FindProgram(const std::string& program, const std::string& searchPath) {
    if (program.empty()) return {};
    if (program.find_first_of("\\/:") != std::string::npos)
        return IsAbsolute(program) ? ExistingProgram(program) : std::string();
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(';', start);
        if (end == std::string::npos) end = searchPath.size();
        std::string dir = searchPath.substr(start, end - start);
        // Quoted entries are allowed in PATH; relative ones (the working folder) are skipped.
        if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
        if (IsAbsolute(dir)) {
            if (!IsSeparator(dir.back())) dir += '\\';
            if (std::string found = ExistingProgram(dir + program); !found.empty()) return found;
        }
        start = end + 1;
    }
    return {};
}

std::string DefaultSearchPath() {
    const wchar_t* path = _wgetenv(L"PATH");
    std::string result = path != nullptr ? WideToUtf8(path) : std::string();
    if (!result.empty()) result += ';';
    return result + SystemFolder();
}

// One argument as CommandLineToArgvW reads it back: quoted when it holds a blank or a quote
// (or is empty); inside quotes, backslashes are doubled where a quote follows them.
std::string QuoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');  // the closing quote must not be escaped
    out += '"';
    return out;
}

bool Spawn(const std::vector<std::string>& command) {
    const std::wstring program = Utf8ToWide(command[0]);
    std::wstring line = Utf8ToWide(WindowsCommandLine(command));
    const std::wstring folder = Utf8ToWide(SystemFolder());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    // The program is given by its full path, so nothing on the command line can change what
    // runs; no handles are inherited and no console window shows.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace

std::string WindowsCommandLine(const std::vector<std::string>& command) {
    std::string line;
    for (std::size_t i = 0; i < command.size(); ++i) {
        if (i > 0) line += ' ';
        // The program name is read up to the next quote, without escapes; a path holds no quote.
        line += i == 0 ? "\"" + command[0] + "\"" : QuoteArgument(command[i]);
    }
    return line;
}

std::vector<std::string> ResolveAddressAction(AddressAction action, const std::string& interfaceName,
                                              const std::vector<std::string>& overrideCommand,
                                              const std::string& searchPath) {
    if (!PlainInterfaceName(interfaceName)) return {};
    if (!overrideCommand.empty()) {
        std::vector<std::string> command = overrideCommand;
        command[0] = FindProgram(command[0], searchPath);
        if (command[0].empty() || command[0].find('"') != std::string::npos) return {};
        for (std::size_t i = 1; i < command.size(); ++i)
            if (command[i] == kInterfacePlaceholder) command[i] = interfaceName;
        return command;
    }
    // Only the system's own ipconfig: never one found first on PATH or in the working folder.
    const std::string folder = SystemFolder();
    if (folder.empty()) return {};
    const std::string ipconfig = folder + "\\ipconfig.exe";
    if (!IsFile(ipconfig)) return {};
    return {ipconfig, action == AddressAction::kRelease ? "/release" : "/renew"};
}

bool StartAddressAction(AddressAction action, const std::string& interfaceName,
                        const std::vector<std::string>& overrideCommand) {
    const auto command = ResolveAddressAction(action, interfaceName, overrideCommand, DefaultSearchPath());
    return !command.empty() && Spawn(command);
}

}  // namespace vemba
