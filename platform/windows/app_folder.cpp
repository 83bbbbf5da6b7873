// Where the settings file and the run log live on Windows: beside the .exe when it may write
// there (a portable copy), else %APPDATA%\Vemba8021xClient\.
#include "platform/app_folder.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

#include "platform/file_io.h"
#include "platform/windows/wide_text.h"

namespace vemba {
namespace {

// Gives the folder's path in UTF-8, or an empty string when the shell cannot name it; the shell's
// buffer is freed either way.
std::string KnownFolder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    std::string result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr)
        result = WideToUtf8(path);
    CoTaskMemFree(path);
    return result;
}

// An empty string stays empty, so a missing folder never becomes a bare "\" root.
std::string WithSeparator(std::string dir) {
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir;
}

// True when `dir` lies in one of the Program Files folders, where an installed copy lives.
bool IsInstalledLocation(const std::string& dir) {
    // Slashes become backslashes so both spellings match. Each root ends in a separator, so
    // "C:\Program Files\Vemba\" matches "C:\Program Files\" but "C:\Program FilesX\" does not. The
    // comparison ignores case over the root's length only.
    std::wstring wanted = Utf8ToWide(WithSeparator(dir));
    for (wchar_t& c : wanted)
        if (c == L'/') c = L'\\';
    for (REFKNOWNFOLDERID id : {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86}) {
        const std::wstring root = Utf8ToWide(WithSeparator(KnownFolder(id)));
        // A root of size 0 or 1 means the known folder was not found, and it must not match every
        // path.
        if (root.size() > 1 && wanted.size() >= root.size() &&
            CompareStringOrdinal(wanted.c_str(), static_cast<int>(root.size()), root.c_str(),
                                 static_cast<int>(root.size()), TRUE) == CSTR_EQUAL)
            return true;
    }
    return false;
}

}  // namespace

std::string ProgramPath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // A return equal to the buffer size means the path was cut short. The buffer then grows
        // 260, 520, and so on up to 33280 characters, after which an empty string is returned.
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return WideToUtf8(buffer);
        }
        if (buffer.size() >= 32768) return {};  // longer than any Windows path
        buffer.resize(buffer.size() * 2);
    }
}

std::string ProgramDirectory() {
    const std::string path = ProgramPath();
    return path.empty() ? std::string() : DirectoryOf(path);
}

// Tried in order: the program's own folder when it is outside Program Files and writable, then
// roaming AppData, then %APPDATA%. If neither exists, it falls back to the program folder or "."
// without checking that it is writable.
std::string ChooseSettingsDirectory(const std::string& programDir) {
    if (!programDir.empty() && !IsInstalledLocation(programDir) && IsWritableDirectory(programDir))
        return WithSeparator(programDir);
    std::string base = KnownFolder(FOLDERID_RoamingAppData);
    if (base.empty())
        if (const wchar_t* env = _wgetenv(L"APPDATA"); env != nullptr) base = WideToUtf8(env);
    if (base.empty()) return WithSeparator(programDir.empty() ? std::string(".") : programDir);
    const std::string dir = WithSeparator(base) + kAppFolderName;
    // The Windows MakeDirectories ignores the mode argument.
    MakeDirectories(dir, 0700);
    return dir + "\\";
}

std::string SettingsDirectory() {
    return ChooseSettingsDirectory(ProgramDirectory());
}

std::string SettingsFilePath() {
    return SettingsDirectory() + kSettingsFileName;
}

}  // namespace vemba
