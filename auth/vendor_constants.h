// Fixed values of the authenticator's make that the login and key answers carry.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vemba {

// Hashed between the password and the challenge by the MD5 answer of login mode 1.
inline constexpr std::string_view kMode1Suffix = "vembasu39";
static_assert(kMode1Suffix.size() == 9);

// Plain key data of key answer A (16 bytes) and key answer B (4 bytes), sent
// RC4-encrypted under the IV of the keep-alive being answered.
inline constexpr std::array<std::uint8_t, 16> kKeyDataA = {
    0x56, 0x6d, 0x62, 0x41, 0x2e, 0x93, 0x1c, 0xd4, 0x07, 0xb8, 0x6a, 0xf1, 0x35, 0xc0, 0x9e, 0x42,
};
inline constexpr std::array<std::uint8_t, 4> kKeyDataB = {0x4b, 0x65, 0x79, 0x42};

}  // namespace vemba
