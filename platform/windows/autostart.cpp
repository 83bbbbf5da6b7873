// Start at logon on Windows: the value "Vemba8021xClient" in the user's Run key.
#include "platform/autostart.h"

#include <windows.h>

#include <cctype>

#include "platform/windows/wide_text.h"

namespace vemba {
namespace {

// A drive path ("C:\...") or a share ("\\server\share\...").
bool IsAbsoluteWindowsPath(const std::string& path) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && separator(path[2]))
        return true;
    return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

}  // namespace

bool SetAutoRun(bool on, const std::string& programPath) {
    const std::wstring keyPath = Utf8ToWide(kAutostartRunKey);
    const std::wstring valueName = Utf8ToWide(kAutostartValueName);
    if (!on) {
        HKEY key = nullptr;
        const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_SET_VALUE, &key);
        if (opened == ERROR_FILE_NOT_FOUND) return true;
        if (opened != ERROR_SUCCESS) return false;
        const LSTATUS deleted = RegDeleteValueW(key, valueName.c_str());
        RegCloseKey(key);
        return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
    }

    if (!IsAbsoluteWindowsPath(programPath)) return false;
    // The path as it is; but one with a blank is quoted, or Windows would first try to start
    // "C:\Program.exe" for "C:\Program Files\...".
    std::wstring data = Utf8ToWide(programPath);
    if (data.find_first_of(L" \t") != std::wstring::npos) data = L"\"" + data + L"\"";
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    const LSTATUS set =
        RegSetValueExW(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

}  // namespace vemba
