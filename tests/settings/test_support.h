// Temporary folders, environment overrides and file helpers shared by the settings tests.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/secret_store.h"

namespace vemba::test {

namespace fs = std::filesystem;

// A fresh folder under /tmp, removed with everything in it (also read-only parts) at the end.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "vemba-settings-XXXXXX").string();
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) != nullptr) m_path = name.data();
    }
    ~TempDir() {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(m_path, ec); it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0700);
        ::chmod(m_path.c_str(), 0700);
        fs::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Sets or unsets environment variables for the life of the object.
class EnvOverride {
public:
    ~EnvOverride() {
        for (const auto& [name, old] : m_saved) {
            if (old)
                ::setenv(name.c_str(), old->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    void Set(const std::string& name, const std::string& value) {
        Save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name) {
        Save(name);
        ::unsetenv(name.c_str());
    }

private:
    void Save(const std::string& name) {
        if (m_saved.count(name)) return;
        const char* old = std::getenv(name.c_str());
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> m_saved;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Every regular file under `root` whose bytes contain `needle`.
inline std::vector<std::string> FilesContaining(const std::string& root, const std::string& needle) {
    std::vector<std::string> hits;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec) && ReadFile(it->path().string()).find(needle) != std::string::npos)
            hits.push_back(it->path().string());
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

// A private home for one test: HOME and the XDG folders point into a temporary folder, and no
// session bus is reachable (no address, no display to start one, an empty runtime folder), so
// the password store uses its fallback file.
class IsolatedHome : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_root.path().empty());
        for (const char* dir : {"home", "config", "data", "runtime", "program"})
            fs::create_directories(m_root / dir);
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
    }
    void TearDown() override { SetSecretServiceTimeout(kDefaultSecretServiceTimeout); }

    virtual bool KeepSessionBus() const { return false; }

    std::string Root() const { return m_root.path(); }
    std::string Path(const std::string& relative) const { return m_root / relative; }
    std::string IniPath() const { return m_root / "program/VembaClientConfig.ini"; }

    TempDir m_root;
    EnvOverride m_env;
};

}  // namespace vemba::test
