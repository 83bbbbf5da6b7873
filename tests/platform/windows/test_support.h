// Helpers of the Windows platform tests: a folder of the test's own, registry reads and
// clean-up, and UTF-8 paths for std::filesystem.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"

namespace vemba::test {

// Builds the path from wide text, so on Windows std::filesystem does not read the UTF-8 bytes in
// the ANSI code page.
inline std::filesystem::path FsPath(const std::string& utf8) { return std::filesystem::path(Utf8ToWide(utf8)); }

// A new empty folder under %TEMP% (its UTF-8 path ends with '\'), removed with all it holds.
class TempFolder {
public:
    // The process id plus a counter shared by all instances keeps folder names distinct across
    // parallel test processes and within one; the loop tries the next number until
    // CreateDirectoryW creates a folder that did not exist.
    explicit TempFolder(const std::string& nameHint = "vemba") {
        wchar_t base[MAX_PATH] = {};
        // GetTempPathW returns a path ending in a backslash, so the name is appended directly.
        GetTempPathW(MAX_PATH, base);
        static unsigned counter = 0;
        for (;;) {
            const std::wstring dir = std::wstring(base) + Utf8ToWide(nameHint) + L"-" +
                                     std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
            if (CreateDirectoryW(dir.c_str(), nullptr)) {
                // The trailing backslash lets operator/ and callers join names by plain
                // concatenation.
                m_path = WideToUtf8(dir) + "\\";
                break;
            }
        }
    }
    // Read-only marks are cleared first so remove_all can delete such files too; errors are
    // ignored so the destructor never throws.
    ~TempFolder() {
        std::error_code ignored;
        ClearReadOnly();
        std::filesystem::remove_all(FsPath(m_path), ignored);
    }
    // Copying is removed, since two copies would remove the same folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + name; }
    // Only direct entries, in the order the directory lists them, not sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(FsPath(m_path)))
            names.push_back(WideToUtf8(entry.path().filename().wstring()));
        return names;
    }

private:
    void ClearReadOnly() const {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(FsPath(m_path), ignored))
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::string m_path;
};

// Raw type and bytes of one registry value, as RegQueryValueExW returns them.
struct RegValue {
    DWORD type = 0;
    std::vector<BYTE> data;
    // Reads the bytes as UTF-16 and drops trailing nulls, so a REG_SZ with its terminator compares
    // equal to a plain wide string; an odd last byte is ignored.
    std::wstring Text() const {
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        return text;
    }
};

// view adds KEY_WOW64_64KEY or KEY_WOW64_32KEY to pick a registry view; a missing key or value
// gives nullopt.
inline std::optional<RegValue> ReadRegValue(HKEY root, const std::wstring& key, const std::wstring& name,
                                            REGSAM view = 0) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &k) != ERROR_SUCCESS) return std::nullopt;
    RegValue value;
    DWORD size = 0;
    // The first query passes no buffer and only learns the type and size.
    LSTATUS rc = RegQueryValueExW(k, name.c_str(), nullptr, &value.type, nullptr, &size);
    value.data.resize(size);
    // A zero-length value skips the second query and comes back with empty data.
    if (rc == ERROR_SUCCESS && size > 0)
        rc = RegQueryValueExW(k, name.c_str(), nullptr, &value.type, value.data.data(), &size);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    // Trimmed to the size the second query reported, which can be smaller than the first.
    value.data.resize(size);
    return value;
}

inline bool WriteRegValue(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type,
                          const void* data, DWORD size, REGSAM view = 0) {
    HKEY k = nullptr;
    // Creates the key when it is missing, so tests can plant values in places the program never
    // created.
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok = RegSetValueExW(k, name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    RegCloseKey(k);
    return ok;
}

inline bool WriteRegText(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text,
                         REGSAM view = 0, DWORD type = REG_SZ) {
    // The size includes the terminating null, as a REG_SZ value is normally stored.
    return WriteRegValue(root, key, name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)),
                         view);
}

// A missing key returns quietly. RegDeleteTreeW with no subkey empties the opened key, and
// RegDeleteKeyExW then removes the empty key in the same view.
inline void DeleteRegTree(HKEY root, const std::wstring& key, REGSAM view = 0) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_ALL_ACCESS | view, &k) != ERROR_SUCCESS) return;
    RegDeleteTreeW(k, nullptr);
    RegCloseKey(k);
    RegDeleteKeyExW(root, key.c_str(), view, 0);
}

}  // namespace vemba::test
