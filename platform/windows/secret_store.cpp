// The remembered password on Windows: DPAPI-protected (current user) as a REG_BINARY value of
// HKEY_CURRENT_USER\Software\Vemba8021xClient; a value an older copy left under
// HKEY_LOCAL_MACHINE is read until the first write.
#include "platform/secret_store.h"

#include <windows.h>
#include <dpapi.h>

#include <vector>

#include "platform/windows/wide_text.h"

namespace vemba {
namespace {

// Marks, under the user's key, that values of older copies are not to be read any more.
constexpr const wchar_t* kOlderCopyDoneSuffix = L".olderCopyDone";

bool IsValidName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// Where older copies may have left the value, in the order an older 32-bit copy would have
// found it: the per-user copy Windows made when such a copy wrote the machine's key without
// the right to, then the machine's key as 32-bit and as 64-bit programs see it.
struct OlderPlace {
    HKEY root;
    const wchar_t* key;
    REGSAM view;
};
const OlderPlace kOlderPlaces[] = {
    {HKEY_CURRENT_USER, L"Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\WOW6432Node\\Vemba8021xClient", 0},
    {HKEY_CURRENT_USER, L"Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Vemba8021xClient", 0},
    {HKEY_LOCAL_MACHINE, L"Software\\Vemba8021xClient", KEY_WOW64_32KEY},
    {HKEY_LOCAL_MACHINE, L"Software\\Vemba8021xClient", KEY_WOW64_64KEY},
};

void Wipe(void* data, std::size_t size) {
    if (data != nullptr && size > 0) SecureZeroMemory(data, size);
}

// The decrypted bytes as text: UTF-16 as this program writes it; an odd length can only be
// text in the ANSI code page.
std::string PlainToUtf8(const BYTE* data, DWORD size) {
    if (size % 2 == 0) {
        std::wstring text(reinterpret_cast<const wchar_t*>(data), size / 2);
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        std::string out = WideToUtf8(text);
        Wipe(text.data(), text.size() * sizeof(wchar_t));
        return out;
    }
    std::string bytes(reinterpret_cast<const char*>(data), size);
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    std::string out = AnsiToUtf8(bytes);
    Wipe(bytes.data(), bytes.size());
    return out;
}

SecretRead Decrypt(std::vector<BYTE>& blob) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return {SecretReadState::Unavailable, {}};  // another user's, another machine's, or damaged
    std::string text = PlainToUtf8(out.pbData, out.cbData);
    Wipe(out.pbData, out.cbData);
    LocalFree(out.pbData);
    if (text.empty()) return {};
    return {SecretReadState::Found, std::move(text)};
}

// Reads `name` under one key. `present` tells whether there is a value at all.
SecretRead ReadValue(HKEY root, const wchar_t* keyPath, REGSAM view, const std::wstring& name, bool& present) {
    present = false;
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExW(root, keyPath, 0, KEY_QUERY_VALUE | view, &key);
    if (rc == ERROR_FILE_NOT_FOUND) return {};
    present = true;
    if (rc != ERROR_SUCCESS) return {SecretReadState::Unavailable, {}};
    DWORD type = 0;
    DWORD size = 0;
    rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    if (rc == ERROR_SUCCESS && size > 0) rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
    RegCloseKey(key);
    if (rc == ERROR_FILE_NOT_FOUND) {
        present = false;
        return {};
    }
    if (rc != ERROR_SUCCESS) return {SecretReadState::Unavailable, {}};
    data.resize(size);

    SecretRead result;
    if (type == REG_BINARY) {
        result = data.empty() ? SecretRead{} : Decrypt(data);
    } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // The older plain form: taken as it is, to be protected at the next write.
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        if (type == REG_EXPAND_SZ && !text.empty()) {
            std::wstring expanded(32768, L'\0');
            const DWORD n = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), 32768);
            if (n > 0 && n <= 32768) text.assign(expanded.c_str());
            Wipe(expanded.data(), expanded.size() * sizeof(wchar_t));
        }
        if (!text.empty()) result = {SecretReadState::Found, WideToUtf8(text)};
        Wipe(text.data(), text.size() * sizeof(wchar_t));
    } else {
        result = {SecretReadState::Unavailable, {}};  // not a form this program ever wrote
    }
    Wipe(data.data(), data.size());
    return result;
}

HKEY CreateUserKey() {
    const std::wstring keyPath = Utf8ToWide(kSecretRegistryKey);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

bool OlderCopiesDone(const std::wstring& name) {
    DWORD done = 0;
    DWORD size = sizeof(done);
    const std::wstring marker = name + kOlderCopyDoneSuffix;
    return RegGetValueW(HKEY_CURRENT_USER, Utf8ToWide(kSecretRegistryKey).c_str(), marker.c_str(), RRF_RT_REG_DWORD,
                        nullptr, &done, &size) == ERROR_SUCCESS &&
           done != 0;
}

// After a write the value of an older copy is no longer read. A plain-text copy left there
// is deleted where the user may (the machine's key usually needs an administrator); a
// protected one is left alone: it may be another user's of the same machine.
void RetireOlderCopies(HKEY userKey, const std::wstring& name) {
    const DWORD done = 1;
    const std::wstring marker = name + kOlderCopyDoneSuffix;
    RegSetValueExW(userKey, marker.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&done), sizeof(done));
    for (const OlderPlace& place : kOlderPlaces) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(place.root, place.key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | place.view, &key) !=
            ERROR_SUCCESS)
            continue;
        DWORD type = 0;
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ))
            RegDeleteValueW(key, name.c_str());
        RegCloseKey(key);
    }
}

}  // namespace

bool WriteRegistryString(const std::string& name, const std::string& value) {
    if (!IsValidName(name)) return false;
    const std::wstring valueName = Utf8ToWide(name);
    HKEY key = CreateUserKey();
    if (key == nullptr) return false;

    bool ok = false;
    if (value.empty()) {
        const LSTATUS rc = RegDeleteValueW(key, valueName.c_str());
        ok = rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    } else {
        std::wstring text = Utf8ToWide(value);
        DATA_BLOB in{static_cast<DWORD>(text.size() * sizeof(wchar_t)), reinterpret_cast<BYTE*>(text.data())};
        DATA_BLOB out{};
        const bool sealed = CryptProtectData(&in, L"Vemba8021xClient", nullptr, nullptr, nullptr,
                                             CRYPTPROTECT_UI_FORBIDDEN, &out) != FALSE;
        Wipe(text.data(), text.size() * sizeof(wchar_t));
        if (sealed) {
            ok = RegSetValueExW(key, valueName.c_str(), 0, REG_BINARY, out.pbData, out.cbData) == ERROR_SUCCESS;
            LocalFree(out.pbData);
        }
    }
    if (ok) RetireOlderCopies(key, valueName);
    RegCloseKey(key);
    return ok;
}

SecretRead ReadRegistryString(const std::string& name) {
    if (!IsValidName(name)) return {};
    const std::wstring valueName = Utf8ToWide(name);
    const std::wstring userKey = Utf8ToWide(kSecretRegistryKey);
    bool present = false;
    SecretRead own = ReadValue(HKEY_CURRENT_USER, userKey.c_str(), 0, valueName, present);
    if (present || OlderCopiesDone(valueName)) return own;
    for (const OlderPlace& place : kOlderPlaces) {
        // The first place with a value decides; a blob there that this user cannot decrypt is
        // Unavailable, not "none".
        SecretRead older = ReadValue(place.root, place.key, place.view, valueName, present);
        if (present) return older;
    }
    return {};
}

}  // namespace vemba
