// Control over the private GNOME Keyring that with_keyring.sh starts, for tests that need it
// locked or silent: lock and unlock its default collection, stop and resume the daemon, and
// look at our item without going through the code under test.
#pragma once

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/secret_store.h"

namespace vemba::test {

// One D-Bus call on the session bus, its reply or null (the error is reported as a failure).
inline GVariant* SessionCall(const char* dest, const char* path, const char* iface, const char* method,
                             GVariant* args, const char* replyType) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        ADD_FAILURE() << "no session bus: " << error->message;
        g_error_free(error);
        return nullptr;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, dest, path, iface, method, args,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 10000,
                                                  nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        ADD_FAILURE() << method << " failed: " << error->message;
        g_error_free(error);
    }
    return reply;
}

inline GVariant* SecretsCall(const char* path, const char* iface, const char* method, GVariant* args,
                             const char* replyType) {
    return SessionCall("org.freedesktop.secrets", path, iface, method, args, replyType);
}

inline GVariant* OurAttributes() {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&b, "{ss}", "application", kSecretApplication);
    g_variant_builder_add(&b, "{ss}", "key", kPasswordValueName);
    return g_variant_builder_end(&b);
}

// How many items of ours the keyring holds, locked or not (it must be running).
inline int KeyringItemCount() {
    GVariant* reply = SecretsCall("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SearchItems",
                                  g_variant_new("(@a{ss})", OurAttributes()), "(aoao)");
    if (reply == nullptr) return -1;
    GVariant* unlocked = g_variant_get_child_value(reply, 0);
    GVariant* locked = g_variant_get_child_value(reply, 1);
    const int count = static_cast<int>(g_variant_n_children(unlocked) + g_variant_n_children(locked));
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    g_variant_unref(reply);
    return count;
}

// Our password as the unlocked keyring holds it; nothing when it holds none.
inline std::optional<std::string> InKeyring() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = kSecretSchemaName;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(&schema, nullptr, &error, "application", kSecretApplication, "key",
                                               kPasswordValueName, nullptr);
    if (error != nullptr) {
        ADD_FAILURE() << "keyring lookup failed: " << error->message;
        g_error_free(error);
        return std::nullopt;
    }
    if (value == nullptr) return std::nullopt;
    std::string copy(value);
    secret_password_free(value);
    return copy;
}

// Locks the default collection, as a desktop does on a timer or when the screen locks.
inline bool LockKeyring() {
    GVariantBuilder paths;
    g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
    g_variant_builder_add(&paths, "o", "/org/freedesktop/secrets/aliases/default");
    GVariant* reply = SecretsCall("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
                                  g_variant_new("(ao)", &paths), "(aoo)");
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

// Unlocks it again with the password with_keyring.sh gave the daemon, without a prompt.
inline bool UnlockKeyring() {
    const char* password = std::getenv("VEMBA_KEYRING_PASSWORD");
    if (password == nullptr) {
        ADD_FAILURE() << "VEMBA_KEYRING_PASSWORD is not set (with_keyring.sh sets it)";
        return false;
    }
    GVariant* alias = SecretsCall("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                                  g_variant_new("(s)", "default"), "(o)");
    if (alias == nullptr) return false;
    const gchar* aliasPath = nullptr;
    g_variant_get(alias, "(&o)", &aliasPath);
    const std::string collection = aliasPath;
    g_variant_unref(alias);
    // A plain session on this connection carries the password to the daemon.
    GVariant* opened = SecretsCall("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                                   g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    if (opened == nullptr) return false;
    GVariant* output = nullptr;
    const gchar* sessionPath = nullptr;
    g_variant_get(opened, "(v&o)", &output, &sessionPath);
    const std::string session = sessionPath;
    g_variant_unref(output);
    g_variant_unref(opened);
    GVariant* secret = g_variant_new("(o@ay@ays)", session.c_str(),
                                     g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                                     g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password,
                                                               std::char_traits<char>::length(password), 1),
                                     "text/plain");
    GVariant* reply = SecretsCall("/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                  "UnlockWithMasterPassword",
                                  g_variant_new("(o@(oayays))", collection.c_str(), secret), "()");
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

// The process that owns the Secret Service name on the bus.
inline pid_t KeyringDaemonPid() {
    GVariant* reply = SessionCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"),
                                  "(u)");
    if (reply == nullptr) return 0;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<pid_t>(pid);
}

// Keeps the keyring daemon stopped (SIGSTOP) for its lifetime: its name stays owned on the
// bus, and every call to it waits for an answer that never comes.
class StoppedKeyring {
public:
    StoppedKeyring() : m_pid(KeyringDaemonPid()) {
        if (m_pid > 0 && ::kill(m_pid, SIGSTOP) != 0) m_pid = 0;
    }
    ~StoppedKeyring() { Resume(); }
    StoppedKeyring(const StoppedKeyring&) = delete;
    StoppedKeyring& operator=(const StoppedKeyring&) = delete;

    bool Stopped() const { return m_pid > 0; }
    void Resume() {
        if (m_pid > 0) ::kill(m_pid, SIGCONT);
        m_pid = 0;
    }

private:
    pid_t m_pid;
};

// Keeps the default collection locked for its lifetime.
class LockedKeyring {
public:
    LockedKeyring() : m_locked(LockKeyring()) {}
    ~LockedKeyring() { Unlock(); }
    LockedKeyring(const LockedKeyring&) = delete;
    LockedKeyring& operator=(const LockedKeyring&) = delete;

    bool Locked() const { return m_locked; }
    void Unlock() {
        if (m_locked) UnlockKeyring();
        m_locked = false;
    }

private:
    bool m_locked;
};

}  // namespace vemba::test
