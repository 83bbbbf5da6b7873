// The remembered password, never in the settings file: on Linux in the desktop's Secret
// Service (or a private file when none is reachable), on Windows protected with DPAPI in the
// user's registry.
#pragma once

#include <chrono>
#include <string>

namespace vemba {

// Name of the remembered password value.
inline constexpr const char* kPasswordValueName = "userPw";
#if defined(_WIN32)
// The program's key under HKEY_CURRENT_USER. An older copy kept the value under the same key
// of HKEY_LOCAL_MACHINE, which a normal user cannot write; it is read while the user's key
// has nothing, until the first write here.
inline constexpr const char* kSecretRegistryKey = "Software\\Vemba8021xClient";
#else
// Secret Service schema and the application attribute that mark our items.
inline constexpr const char* kSecretSchemaName = "org.vemba8021x.Client";
inline constexpr const char* kSecretApplication = "Vemba8021xClient";

// How long one call to the Secret Service may take before it is given up (a D-Bus that does
// not answer must not freeze the window that asked). Every call asks the service anew: one
// that timed out says nothing about the next.
inline constexpr std::chrono::milliseconds kDefaultSecretServiceTimeout{5000};
void SetSecretServiceTimeout(std::chrono::milliseconds timeout);

#endif

// Stores `value` under `name` (letters, digits, '_', '-' and '.'; not starting with '.').
// Windows: a non-empty value is encrypted with DPAPI for the current user and stored as a
// REG_BINARY value of the program's key in HKEY_CURRENT_USER; an empty value deletes it.
// From then on a value left under HKEY_LOCAL_MACHINE is no longer read (a plain-text one is
// deleted where we may). False when the value could not be stored or deleted.
// Linux: a non-empty value goes to the Secret Service item with the attributes
// application=Vemba8021xClient and key=<name>; when the service cannot be reached or refuses,
// it goes to the fallback file (mode 0600 in a folder of mode 0700). Whichever place is written,
// the other one no longer holds a copy that could be read instead. False when the value could
// be stored nowhere.
// An empty value deletes the value from both places. False when a copy may still be there:
// the Secret Service holds the item locked, does not answer in time or refuses. (A desktop
// without any Secret Service holds nothing of ours there.)
bool WriteRegistryString(const std::string& name, const std::string& value);

// What a read of a stored value came to. "Unavailable" is not "none": a locked or silent
// Secret Service may well hold the value, and whoever reads must not take it for empty.
enum class SecretReadState {
    Found,        // `text` holds the value
    NoneStored,   // nothing is stored under the name (or no Secret Service runs at all)
    Unavailable,  // the Secret Service holds the item locked, does not answer in time or refuses;
                  // on Windows: the value is there but cannot be read or decrypted
};
struct SecretRead {
    SecretReadState state = SecretReadState::NoneStored;
    std::string text;  // empty unless Found
};

// Windows: reads the value from the user's key, decrypting a DPAPI blob (a value that cannot
// be decrypted is Unavailable, not empty) or taking a text value as it is (the older plain
// form, replaced by the protected one at the next write). While the user's key has nothing
// and nothing was written yet, the value an older copy left under HKEY_LOCAL_MACHINE is read.
// Linux: reads the value stored under `name`: the fallback file when it exists (it exists only when
// the last write could not reach the Secret Service), else the Secret Service item. The
// service is only asked, never made to prompt the user to unlock it.
SecretRead ReadRegistryString(const std::string& name);

#if !defined(_WIN32)
// The fallback file for `name`: $XDG_DATA_HOME/Vemba8021xClient/<name> (default
// ~/.local/share/Vemba8021xClient/<name>). It holds the text as it is, readable only by the user.
std::string FallbackSecretPath(const std::string& name);
#endif

}  // namespace vemba
