// Where the settings file and the run log live: beside the program when it may write there,
// else in the user's configuration directory.
#include "platform/app_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/file_io.h"

namespace vemba {
namespace {

std::string AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};  // relative XDG paths are to be ignored
    std::string dir(value);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

}  // namespace

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return "/";
}

std::string XdgConfigHome() {
    std::string dir = AbsoluteEnv("XDG_CONFIG_HOME");
    return dir.empty() ? HomeDirectory() + "/.config" : dir;
}

std::string XdgDataHome() {
    std::string dir = AbsoluteEnv("XDG_DATA_HOME");
    return dir.empty() ? HomeDirectory() + "/.local/share" : dir;
}

std::string ProgramPath() {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    std::string path(buffer.data(), static_cast<std::size_t>(n));
    // A program file replaced while running still reports its old path with this mark.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

std::string ProgramDirectory() {
    const std::string path = ProgramPath();
    return path.empty() ? std::string() : DirectoryOf(path);
}

std::string ChooseSettingsDirectory(const std::string& programDir) {
    if (!programDir.empty() && !programDir.starts_with("/usr/") && IsWritableDirectory(programDir))
        return programDir.ends_with('/') ? programDir : programDir + "/";
    const std::string dir = XdgConfigHome() + "/" + kAppFolderName;
    MakeDirectories(dir, 0700);
    return dir + "/";
}

std::string SettingsDirectory() {
    return ChooseSettingsDirectory(ProgramDirectory());
}

std::string SettingsFilePath() {
    return SettingsDirectory() + kSettingsFileName;
}

}  // namespace vemba
