// The program icon "aaaa" as raw pixels: 41 by 37, four bytes per pixel (R, G, B, A), rows top to bottom.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vemba {

inline constexpr std::size_t kAaaaIconWidth = 41;
inline constexpr std::size_t kAaaaIconHeight = 37;

extern const std::array<std::uint8_t, kAaaaIconWidth * kAaaaIconHeight * 4> kAaaaIconRgba;

}  // namespace vemba
