// Test helpers: hex text to bytes and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vemba::test {

// "b2 39 63" or "b23963" → bytes; blanks are ignored.
inline std::vector<std::uint8_t> FromHex(std::string_view hex) {
    // Bytes come from pairs of hex digits. Any other character is skipped, even one that falls
    // between the two digits of a pair. A lone digit left at the end is dropped, so "abc" gives
    // the single byte 0xab.
    std::vector<std::uint8_t> out;
    // Holds the first digit of a pair that is still waiting for its second; -1 means no digit is
    // waiting.
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (high < 0) {
            high = v;
        } else {
            // The first digit is the high half, so "b2" gives 11 * 16 + 2 = 178, which is 0xb2.
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

// Gives two lower-case digits per byte, so the output is 2 * len characters long; a len of zero
// gives an empty string.
inline std::string ToHex(const std::uint8_t* data, std::size_t len) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t k = 0; k < len; ++k) {
        out += kDigits[data[k] >> 4];
        out += kDigits[data[k] & 15];
    }
    return out;
}

// Lets the same characters be read as unsigned bytes, without a copy, so the pointer is only good
// while s's storage lives.
inline const std::uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

}  // namespace vemba::test
