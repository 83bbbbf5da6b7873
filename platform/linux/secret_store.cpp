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

// How a Secret Service call ended.
enum class Reply {
    Done,       // the service did what was asked
    NoService,  // no session bus, or nothing on it owns or can start the service
    Failed,     // the service is there but refused, holds the item locked, or never answered
};

// One Secret Service call, run on a thread of its own so that the caller can stop waiting.
struct ServiceCall {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    Reply reply = Reply::Failed;
    std::optional<std::string> value;  // a lookup's answer
    GCancellable* cancellable = g_cancellable_new();
    ~ServiceCall() { g_object_unref(cancellable); }
};

// Runs `body` and waits for it at most the configured time. A call that does not finish in
// time is cancelled, left to end by itself and counts as Failed; the next call tries again.
std::shared_ptr<ServiceCall> RunBounded(std::function<void(ServiceCall&)> body) {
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
        return nullptr;
    }
    return call;
}

Reply ReplyOf(const std::shared_ptr<ServiceCall>& call) {
    return call ? call->reply : Reply::Failed;
}

// The Secret Service of the session, or null with `c.reply` saying why there is none.
SecretService* ConnectService(ServiceCall& c) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, c.cancellable, &error);
    if (bus == nullptr) {
        // Without a session bus no desktop service can hold anything of ours.
        c.reply = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ? Reply::Failed : Reply::NoService;
        g_clear_error(&error);
        return nullptr;
    }
    g_object_unref(bus);
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, c.cancellable, &error);
    if (service == nullptr) {
        const bool unknown = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
        c.reply = unknown ? Reply::NoService : Reply::Failed;
        g_clear_error(&error);
    }
    return service;
}

// Our items under `name`, locked ones included: searching never asks the user to unlock
// (a prompt nobody answers would only hold the call until its time-out). False on an error.
bool FindItems(ServiceCall& c, SecretService* service, const std::string& name, SecretSearchFlags flags,
               GList*& items) {
    GHashTable* attributes =
        secret_attributes_build(Schema(), "application", kSecretApplication, "key", name.c_str(), nullptr);
    GError* error = nullptr;
    items = secret_service_search_sync(service, Schema(), attributes,
                                       static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL), c.cancellable,
                                       &error);
    g_hash_table_unref(attributes);
    if (error == nullptr) return true;
    g_error_free(error);
    items = nullptr;
    return false;
}

bool ServiceStore(const std::string& name, const std::string& value) {
    const auto call = RunBounded([name, value](ServiceCall& c) {
        GError* error = nullptr;
        const std::string label = std::string("Vemba 802.1x Client ") + name;
        const bool stored = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       value.c_str(), c.cancellable, &error, "application",
                                                       kSecretApplication, "key", name.c_str(), nullptr) != FALSE;
        c.reply = stored && error == nullptr ? Reply::Done : Reply::Failed;
        g_clear_error(&error);
    });
    return ReplyOf(call) == Reply::Done;
}

SecretRead ServiceLookup(const std::string& name) {
    const auto call = RunBounded([name](ServiceCall& c) {
        SecretService* service = ConnectService(c);
        if (service == nullptr) return;
        GList* items = nullptr;
        if (FindItems(c, service, name, SECRET_SEARCH_LOAD_SECRETS, items)) {
            for (GList* at = items; at != nullptr && !c.value; at = at->next) {
                auto* item = static_cast<SecretItem*>(at->data);
                if (secret_item_get_locked(item)) continue;
                SecretValue* secret = secret_item_get_secret(item);
                if (secret == nullptr) continue;
                if (const gchar* text = secret_value_get_text(secret)) c.value = std::string(text);
                secret_value_unref(secret);  // wipes the copy it holds
            }
            // An item that is there but gave no text (locked, or not loaded) may hold the
            // password: that is not "none".
            c.reply = c.value || items == nullptr ? Reply::Done : Reply::Failed;
            g_list_free_full(items, g_object_unref);
        }
        g_object_unref(service);
    });
    switch (ReplyOf(call)) {
        case Reply::Done:
            if (call->value) return {SecretReadState::Found, std::move(*call->value)};
            return {};
        case Reply::NoService:
            return {};
        case Reply::Failed:
            break;
    }
    return {SecretReadState::Unavailable, {}};
}

// True when the service holds no item of ours any more (or there is no service at all).
bool ServiceClear(const std::string& name) {
    const auto call = RunBounded([name](ServiceCall& c) {
        SecretService* service = ConnectService(c);
        if (service == nullptr) return;
        GList* items = nullptr;
        if (FindItems(c, service, name, SECRET_SEARCH_NONE, items)) {
            bool allGone = true;
            for (GList* at = items; at != nullptr; at = at->next) {
                auto* item = static_cast<SecretItem*>(at->data);
                // A locked item cannot be deleted; it is reported, not waited for with a prompt.
                GError* error = nullptr;
                if (secret_item_get_locked(item) || !secret_item_delete_sync(item, c.cancellable, &error))
                    allGone = false;
                g_clear_error(&error);
            }
            c.reply = allGone ? Reply::Done : Reply::Failed;
            g_list_free_full(items, g_object_unref);
        }
        g_object_unref(service);
    });
    return ReplyOf(call) != Reply::Failed;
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
}

std::string FallbackSecretPath(const std::string& name) {
    return FallbackDirectory() + "/" + name;
}

bool WriteRegistryString(const std::string& name, const std::string& value) {
    if (!IsValidName(name)) return false;
    if (value.empty()) {
        const bool serviceCleared = ServiceClear(name);
        return RemoveFallback(name) && serviceCleared;
    }
    if (ServiceStore(name, value)) {
        // The fallback file would be read first: it must not keep an older value.
        if (RemoveFallback(name)) return true;
        return WriteFallback(name, value);
    }
    return WriteFallback(name, value);
}

SecretRead ReadRegistryString(const std::string& name) {
    if (!IsValidName(name)) return {};
    if (auto local = ReadFallback(name)) return {SecretReadState::Found, std::move(*local)};
    return ServiceLookup(name);
}

}  // namespace vemba
