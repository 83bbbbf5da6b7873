// The remembered password, kept in the desktop's Secret Service (or a private file when none
// is reachable), never in the settings file.
#include "platform/secret_store.h"

#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/file_io.h"
#include "platform/app_folder.h"

namespace vemba {
namespace {

std::atomic<long long> g_timeoutMs{kDefaultSecretServiceTimeout.count()};
// Set once a call has hung: every later call goes straight to the fallback file.
std::atomic<bool> g_serviceHung{false};

const SecretSchema* Schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = kSecretSchemaName;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "application";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "key";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

bool IsValidName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// One Secret Service call, run on a thread of its own so that the caller can stop waiting.
struct ServiceCall {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool ok = false;                   // the service answered without an error
    std::optional<std::string> value;  // a lookup's answer
    GCancellable* cancellable = g_cancellable_new();
    ~ServiceCall() { g_object_unref(cancellable); }
};

// Runs `body` and waits for it at most the configured time. Returns the finished call, or
// nothing when it did not finish in time: the call is then cancelled and left to end by itself.
std::shared_ptr<ServiceCall> RunBounded(std::function<void(ServiceCall&)> body) {
    if (g_serviceHung.load()) return nullptr;
    auto call = std::make_shared<ServiceCall>();
    std::thread([call, body = std::move(body)] {
        body(*call);
        std::lock_guard<std::mutex> guard(call->lock);
        call->done = true;
        call->finished.notify_all();
    }).detach();
    std::unique_lock<std::mutex> guard(call->lock);
    const std::chrono::milliseconds timeout(g_timeoutMs.load());
    if (!call->finished.wait_for(guard, timeout, [&] { return call->done; })) {
        g_cancellable_cancel(call->cancellable);
        g_serviceHung.store(true);
        return nullptr;
    }
    return call;
}

bool ServiceStore(const std::string& name, const std::string& value) {
    const auto call = RunBounded([name, value](ServiceCall& c) {
        GError* error = nullptr;
        const std::string label = std::string("Vemba 802.1x Client ") + name;
        c.ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                          c.cancellable, &error, "application", kSecretApplication, "key",
                                          name.c_str(), nullptr) != FALSE;
        if (error != nullptr) {
            c.ok = false;
            g_error_free(error);
        }
    });
    return call && call->ok;
}

std::optional<std::string> ServiceLookup(const std::string& name) {
    const auto call = RunBounded([name](ServiceCall& c) {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(Schema(), c.cancellable, &error, "application",
                                                    kSecretApplication, "key", name.c_str(), nullptr);
        if (error != nullptr) {
            g_error_free(error);
        } else {
            c.ok = true;
            if (secret != nullptr) c.value = std::string(secret);
        }
        if (secret != nullptr) secret_password_free(secret);  // wipes the copy it made
    });
    if (!call || !call->ok) return std::nullopt;
    return call->value;
}

bool ServiceClear(const std::string& name) {
    const auto call = RunBounded([name](ServiceCall& c) {
        GError* error = nullptr;
        secret_password_clear_sync(Schema(), c.cancellable, &error, "application", kSecretApplication, "key",
                                   name.c_str(), nullptr);
        c.ok = error == nullptr;  // false only means that nothing matched
        if (error != nullptr) g_error_free(error);
    });
    return call && call->ok;
}

std::string FallbackDirectory() {
    return XdgDataHome() + "/" + kAppFolderName;
}

bool PrepareFallbackDirectory() {
    const std::string dir = FallbackDirectory();
    if (!MakeDirectories(dir, 0700)) return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return (st.st_mode & 07777) == 0700 || ::chmod(dir.c_str(), 0700) == 0;
}

bool WriteFallback(const std::string& name, const std::string& value) {
    return PrepareFallbackDirectory() && WriteFileAtomically(FallbackSecretPath(name), value, 0600, true);
}

bool RemoveFallback(const std::string& name) {
    return ::unlink(FallbackSecretPath(name).c_str()) == 0 || errno == ENOENT;
}

std::optional<std::string> ReadFallback(const std::string& name) {
    std::string bytes;
    if (!ReadWholeFile(FallbackSecretPath(name), bytes, 64 * 1024)) return std::nullopt;
    // A file written by hand may end in a line break; a password typed into one line cannot.
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
    return bytes;
}

}  // namespace

void SetSecretServiceTimeout(std::chrono::milliseconds timeout) {
    g_timeoutMs.store(timeout.count());
    g_serviceHung.store(false);
}

std::string FallbackSecretPath(const std::string& name) {
    return FallbackDirectory() + "/" + name;
}

bool WriteRegistryString(const std::string& name, const std::string& value) {
    if (!IsValidName(name)) return false;
    if (value.empty()) {
        ServiceClear(name);
        return RemoveFallback(name);
    }
    if (ServiceStore(name, value)) {
        // The fallback file would be read first: it must not keep an older value.
        if (RemoveFallback(name)) return true;
        return WriteFallback(name, value);
    }
    return WriteFallback(name, value);
}

std::string ReadRegistryString(const std::string& name) {
    if (!IsValidName(name)) return {};
    if (auto local = ReadFallback(name)) return *local;
    return ServiceLookup(name).value_or(std::string());
}

}  // namespace vemba
