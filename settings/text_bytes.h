// 8-bit forms of the user's texts for the login run, and UTF-8 checks for texts read from files.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "auth/run_params.h"
#include "settings/user_settings.h"

namespace vemba {

// Longest user name or password, in characters, that the main window accepts without a notice;
// the byte forms hold at most this many bytes too.
inline constexpr std::size_t kMaxCredentialChars = 63;

// Number of characters (code points) in a UTF-8 text; a byte that starts no valid sequence counts as one.
std::size_t CharacterCount(std::string_view utf8);

// True when the text has more than 63 characters: the main window then gives its
// "用户名过长" or "密码过长" notice.
bool IsLongerThanCredentialLimit(std::string_view utf8);

// Copies `text` (the device name's own bytes, UTF-8 where they are text) into `out` as a
// NUL-terminated string of at most out.size() - 1 bytes, cut before a character that would
// not fit whole. Returns true when the whole text fitted.
bool CopyByteForm(std::string_view text, std::span<char> out);

// Copies a user name or password (UTF-8) into `out` in the system's 8-bit code page
// (platform/system_text.h), NUL-terminated, at most out.size() - 1 bytes, cut before a
// character whose 8-bit form would not fit whole. Returns true when the whole text fitted.
bool CopyCredentialForm(std::string_view utf8, std::span<char> out);

// True when the 8-bit form of a user name or password fits whole into a NUL-terminated
// field of `fieldSize` bytes.
bool FitsCredentialForm(std::string_view utf8, std::size_t fieldSize);

// Fills userNameBytes, userPwBytes and adapterDevice from userName, userPw and userAdp and
// sets loginMode and loginModeCount to kFirstLoginMode and kLoginModeCount (settings_table.h),
// as every save before a login run does.
void CaptureByteForms(UserSettings& settings);

// The parameters of a login run from a captured record: the byte forms up to their
// terminator (at most 63 or 255 bytes even without one), the MAC, the login modes and the
// run's limits.
RunParams RunParamsFor(const UserSettings& settings);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// `bytes` with every byte that starts no well-formed UTF-8 sequence replaced by U+FFFD.
std::string ToValidUtf8(std::string_view bytes);

}  // namespace vemba
