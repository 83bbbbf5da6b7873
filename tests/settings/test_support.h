// Temporary folders, environment overrides and file helpers shared by the settings and run-log
// tests, on Linux and on Windows (paths are UTF-8 std::string on both).
#pragma once

#include <sys/stat.h>

#if defined(_WIN32)
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/secret_store.h"

namespace vemba::test {

namespace fs = std::filesystem;

// The separator the platform's own paths use.
#if defined(_WIN32)
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// A UTF-8 path for std::filesystem, and back (on Linux the bytes as they are).
inline fs::path FsPath(const std::string& utf8) {
#if defined(_WIN32)
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
#else
    return fs::path(utf8);
#endif
}
inline std::string Utf8Path(const fs::path& path) {
#if defined(_WIN32)
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

// Makes `dir` a folder in which no new file can be made and no file replaced, or undoes that.
// Linux: the permission bits (0555 or 0755). Windows ignores the read-only mark on folders:
// an access entry denies the user adding and deleting files, and undoing puts back the access
// list the folder had. False when the folder still takes new files (Wine run by root keeps
// no access entry that Unix mode bits cannot express, and root passes those bits).
inline bool SetFolderWritable(const std::string& dir, bool writable) {
#if defined(_WIN32)
    static std::map<std::string, std::wstring> saved;  // the folder's access list before the entry
    const std::wstring wide = FsPath(dir).wstring();
    if (writable) {
        const auto it = saved.find(dir);
        if (it == saved.end()) return true;
        PSECURITY_DESCRIPTOR sd = nullptr;
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        bool ok = ConvertStringSecurityDescriptorToSecurityDescriptorW(it->second.c_str(), SDDL_REVISION_1, &sd,
                                                                       nullptr) &&
                  GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) &&
                  SetNamedSecurityInfoW(const_cast<wchar_t*>(wide.c_str()), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, dacl, nullptr) == ERROR_SUCCESS;
        LocalFree(sd);
        saved.erase(it);
        return ok;
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd) != ERROR_SUCCESS)
        return false;
    wchar_t* text = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                             nullptr)) {
        saved.emplace(dir, text);
        LocalFree(text);
    }
    EXPLICIT_ACCESS_W deny{};
    deny.grfAccessPermissions = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD;
    deny.grfAccessMode = DENY_ACCESS;
    deny.grfInheritance = NO_INHERITANCE;
    deny.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    deny.Trustee.ptstrName = const_cast<wchar_t*>(L"CURRENT_USER");
    PACL denying = nullptr;
    const bool set = SetEntriesInAclW(1, &deny, dacl, &denying) == ERROR_SUCCESS &&
                     SetNamedSecurityInfoW(const_cast<wchar_t*>(wide.c_str()), SE_FILE_OBJECT,
                                           DACL_SECURITY_INFORMATION, nullptr, nullptr, denying,
                                           nullptr) == ERROR_SUCCESS;
    LocalFree(denying);
    LocalFree(sd);
    if (!set) return false;
    const std::wstring probe = wide + L"\\.vemba-test-probe";
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    CloseHandle(file);
    return false;
#else
    return ::chmod(dir.c_str(), writable ? 0755 : 0555) == 0;
#endif
}

// A fresh folder under the system's temporary folder, removed with everything in it (also
// read-only parts) at the end.
class TempDir {
public:
    TempDir() {
#if defined(_WIN32)
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const fs::path dir = fs::temp_directory_path() /
                                 ("vemba-settings-" + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(random()));
            std::error_code ec;
            if (fs::create_directory(dir, ec)) m_path = Utf8Path(dir);
        }
#else
        std::string tmpl = (fs::temp_directory_path() / "vemba-settings-XXXXXX").string();
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) != nullptr) m_path = name.data();
#endif
    }
    ~TempDir() {
        if (m_path.empty()) return;
        std::error_code ec;
        const fs::path root = FsPath(m_path);
#if defined(_WIN32)
        SetFolderWritable(m_path, true);
        for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_directory(ec)) SetFolderWritable(Utf8Path(it->path()), true);
            SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
#else
        for (auto it = fs::recursive_directory_iterator(m_path, ec); it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0700);
        ::chmod(m_path.c_str(), 0700);
#endif
        fs::remove_all(root, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + kSeparator + name; }

private:
    std::string m_path;
};

// Sets or unsets environment variables for the life of the object.
class EnvOverride {
public:
    ~EnvOverride() {
        for (const auto& [name, old] : m_saved) {
            if (old)
                Put(name, old->c_str());
            else
                Put(name, nullptr);
        }
    }
    void Set(const std::string& name, const std::string& value) {
        Save(name);
        Put(name, value.c_str());
    }
    void Unset(const std::string& name) {
        Save(name);
        Put(name, nullptr);
    }

private:
    // Sets (or with null removes) a variable of the C library's environment, which on Windows
    // also passes it on to the system's (GetEnvironmentVariable).
    static void Put(const std::string& name, const char* value) {
#if defined(_WIN32)
        ::_putenv_s(name.c_str(), value != nullptr ? value : "");
#else
        if (value != nullptr)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
#endif
    }
    void Save(const std::string& name) {
        if (m_saved.count(name)) return;
        const char* old = std::getenv(name.c_str());
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> m_saved;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(FsPath(path), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

#if !defined(_WIN32)
inline mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
#endif

// Every regular file under `root` whose bytes contain `needle`.
inline std::vector<std::string> FilesContaining(const std::string& root, const std::string& needle) {
    std::vector<std::string> hits;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(FsPath(root), ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec) && ReadFile(Utf8Path(it->path())).find(needle) != std::string::npos)
            hits.push_back(Utf8Path(it->path()));
    }
    return hits;
}

// What the store gives for `name`, as one text to compare: the value when found, else
// "<none>" or "<unavailable>".
inline std::string Stored(const std::string& name) {
    const SecretRead read = ReadRegistryString(name);
    switch (read.state) {
        case SecretReadState::Found:
            return read.text;
        case SecretReadState::NoneStored:
            return "<none>";
        case SecretReadState::Unavailable:
            break;
    }
    return "<unavailable>";
}

// A private home for one test. Linux: HOME and the XDG folders point into a temporary folder,
// and no session bus is reachable (no address, no display to start one, an empty runtime
// folder), so the password store uses its fallback file. Windows: the program's key of the
// user's registry, where the password is stored, is removed before and after the test.
class IsolatedHome : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_root.path().empty());
        for (const char* dir : {"home", "config", "data", "runtime", "program"})
            fs::create_directories(FsPath(m_root / dir));
#if defined(_WIN32)
        ClearProgramKey();
#else
        ::chmod((m_root / "runtime").c_str(), 0700);
        m_env.Set("HOME", m_root / "home");
        m_env.Set("XDG_CONFIG_HOME", m_root / "config");
        m_env.Set("XDG_DATA_HOME", m_root / "data");
        if (!KeepSessionBus()) {
            m_env.Set("XDG_RUNTIME_DIR", m_root / "runtime");
            m_env.Unset("DBUS_SESSION_BUS_ADDRESS");
            m_env.Unset("DISPLAY");
            m_env.Unset("WAYLAND_DISPLAY");
        }
        SetSecretServiceTimeout(kDefaultSecretServiceTimeout);
#endif
    }
    void TearDown() override {
#if defined(_WIN32)
        ClearProgramKey();
#else
        SetSecretServiceTimeout(kDefaultSecretServiceTimeout);
#endif
    }

#if defined(_WIN32)
    static void ClearProgramKey() {
        const std::string key = kSecretRegistryKey;
        RegDeleteTreeW(HKEY_CURRENT_USER, std::wstring(key.begin(), key.end()).c_str());
    }
#endif

    virtual bool KeepSessionBus() const { return false; }

    std::string Root() const { return m_root.path(); }
    // `relative` with '/' between its parts.
    std::string Path(std::string relative) const {
        for (char& c : relative)
            if (c == '/') c = kSeparator;
        return m_root / relative;
    }
    std::string IniPath() const { return Path("program/VembaClientConfig.ini"); }

    TempDir m_root;
    EnvOverride m_env;
};

}  // namespace vemba::test
