// 8-bit forms of the user's texts for the login run, and UTF-8 checks for texts read from files.
#include "settings/text_bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/system_text.h"
#include "settings/settings_table.h"

namespace vemba {
namespace {

// Length of the well-formed UTF-8 sequence starting at `pos`, or 0 when none starts there.
std::size_t SequenceLength(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t b0 = byte(pos);
    if (b0 < 0x80) return 1;
    std::size_t len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;        // overlong
        if (b0 == 0xED) hi = 0x9F;        // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;        // overlong
        if (b0 == 0xF4) hi = 0x8F;        // above U+10FFFF
    } else {
        return 0;
    }
    if (pos + len > s.size()) return 0;
    if (byte(pos + 1) < lo || byte(pos + 1) > hi) return 0;
    for (std::size_t i = 2; i < len; ++i)
        if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    return len;
}

}  // namespace

std::size_t CharacterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < utf8.size(); ++count)
        pos += std::max<std::size_t>(1, SequenceLength(utf8, pos));
    return count;
}

bool IsLongerThanCredentialLimit(std::string_view utf8) {
    return CharacterCount(utf8) > kMaxCredentialChars;
}

bool CopyByteForm(std::string_view text, std::span<char> out) {
    if (out.empty()) return text.empty();
    const std::size_t room = out.size() - 1;
    std::size_t used = 0;
    while (used < text.size()) {
        const std::size_t len = std::max<std::size_t>(1, SequenceLength(text, used));
        if (used + len > room) break;
        used += len;
    }
    std::fill(out.begin(), out.end(), '\0');
    std::copy_n(text.begin(), used, out.begin());
    return used == text.size();
}

bool CopyCredentialForm(std::string_view utf8, std::span<char> out) {
    std::fill(out.begin(), out.end(), '\0');
    if (out.empty()) return utf8.empty();
    const std::size_t room = out.size() - 1;
    // One character at a time, so that a cut never splits the 8-bit form of a character
    // (two bytes for a Chinese character in GBK, three in UTF-8).
    std::string form;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t len = std::max<std::size_t>(1, SequenceLength(utf8, pos));
        const std::string piece = ToSystemCodePage(utf8.substr(pos, len));
        if (form.size() + piece.size() > room) break;
        form += piece;
        pos += len;
    }
    std::copy(form.begin(), form.end(), out.begin());
    // The form may be a password: no copy is left behind in freed memory.
    std::fill(form.begin(), form.end(), '\0');
    return pos >= utf8.size();
}

bool FitsCredentialForm(std::string_view utf8, std::size_t fieldSize) {
    std::string form = ToSystemCodePage(utf8);
    const bool fits = fieldSize > 0 && form.size() <= fieldSize - 1;
    std::fill(form.begin(), form.end(), '\0');
    return fits;
}

void CaptureByteForms(UserSettings& settings) {
    CopyCredentialForm(settings.userName, settings.userNameBytes);
    CopyCredentialForm(settings.userPw, settings.userPwBytes);
    CopyByteForm(settings.userAdp, settings.adapterDevice);
    settings.loginMode = kFirstLoginMode;
    settings.loginModeCount = kLoginModeCount;
}

namespace {

// The bytes of a NUL-terminated 8-bit field, at most N - 1.
template <std::size_t N>
std::vector<std::uint8_t> FieldBytes(const std::array<char, N>& field) {
    const std::size_t len = strnlen(field.data(), N - 1);
    return std::vector<std::uint8_t>(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(len));
}

}  // namespace

RunParams RunParamsFor(const UserSettings& settings) {
    RunParams params;
    params.userName = FieldBytes(settings.userNameBytes);
    params.password = FieldBytes(settings.userPwBytes);
    const std::vector<std::uint8_t> device = FieldBytes(settings.adapterDevice);
    params.device.assign(device.begin(), device.end());
    params.mac = settings.adapterMac;
    params.loginMode = settings.loginMode;
    params.loginModeCount = settings.loginModeCount;
    params.retries = settings.userReTry;
    params.reconnections = settings.userReLnk;
    params.retryWait = settings.userRetryWait;
    params.timeout = settings.userTimeout;
    return params;
}

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t len = SequenceLength(bytes, pos);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

std::string ToValidUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t len = SequenceLength(bytes, pos);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++pos;
        } else {
            out.append(bytes.substr(pos, len));
            pos += len;
        }
    }
    return out;
}

}  // namespace vemba
