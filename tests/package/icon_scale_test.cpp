// The desktop icon's resampling: exact at 48 and at whole multiples, alpha-weighted
// averages in between, the picture centred at every theme size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "packaging/icon_scale.h"
#include "resources/aaaa_icon_data.h"

namespace vemba {
namespace {

using Pixels = std::vector<std::uint8_t>;
constexpr std::size_t kW = kAaaaIconWidth, kH = kAaaaIconHeight;

const std::uint8_t* At(const RgbaImage& image, std::size_t x, std::size_t y) {
    return &image.pixels[(y * image.width + x) * 4];
}

struct BoxCase {
    const char* what;
    Pixels source;
    std::size_t width, height, toWidth, toHeight;
    Pixels expected;
};
const BoxCase kBoxCases[] = {
    {"two opaque pixels average", {255, 0, 0, 255, 0, 0, 255, 255}, 2, 1, 1, 1, {128, 0, 128, 255}},
    {"a transparent pixel's colour does not bleed", {255, 0, 0, 255, 0, 255, 0, 0}, 2, 1, 1, 1, {255, 0, 0, 128}},
    {"colours weighted by alpha", {200, 0, 0, 64, 0, 0, 200, 192}, 2, 1, 1, 1, {50, 0, 150, 128}},
    {"all transparent stays zero", {9, 9, 9, 0, 7, 7, 7, 0}, 2, 1, 1, 1, {0, 0, 0, 0}},
    {"a target pixel covers one and a half source pixels",
     {0, 0, 0, 255, 255, 255, 255, 255, 90, 90, 90, 255}, 3, 1, 2, 1, {85, 85, 85, 255, 145, 145, 145, 255}},
    {"doubling repeats each pixel", {10, 20, 30, 40}, 1, 1, 2, 2, {10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40}},
};

TEST(IconScale, BoxFilterAveragesCoveredArea) {
    for (const auto& c : kBoxCases) {
        const RgbaImage out = ScaleBox(c.source, c.width, c.height, c.toWidth, c.toHeight);
        EXPECT_EQ(out.pixels, c.expected) << c.what;
    }
}

// At 48 (the size the launcher used so far) and at 96 every pixel of the program icon
// is kept as it is: placed with margins 3 and 5, or repeated 2x2 with margins 7 and 11.
TEST(IconScale, WholeScalesKeepTheIconsPixels) {
    struct { std::size_t size, factor, left, top; } cases[] = {{48, 1, 3, 5}, {96, 2, 7, 11}};
    for (const auto& c : cases) {
        const RgbaImage icon = SquareIcon(kAaaaIconRgba, kW, kH, c.size);
        ASSERT_EQ(icon.pixels.size(), c.size * c.size * 4);
        for (std::size_t y = 0; y < c.size; ++y) {
            for (std::size_t x = 0; x < c.size; ++x) {
                const bool inside = x >= c.left && x < c.left + kW * c.factor && y >= c.top && y < c.top + kH * c.factor;
                std::uint8_t want[4] = {0, 0, 0, 0};
                if (inside)
                    std::copy_n(&kAaaaIconRgba[(((y - c.top) / c.factor) * kW + (x - c.left) / c.factor) * 4], 4, want);
                ASSERT_TRUE(std::equal(want, want + 4, At(icon, x, y))) << c.size << " at " << x << "," << y;
            }
        }
    }
}

// At each hicolor size the visible part (alpha > 0) is where the icon's own visible part
// (columns 5-35, rows 2-34 of 41x37) lands when scaled by size/48 and centred.
TEST(IconScale, ThemeSizesPlaceTheScaledPicture) {
    for (std::size_t size : {16, 24, 32, 48, 64, 128, 256}) {
        const RgbaImage icon = SquareIcon(kAaaaIconRgba, kW, kH, size);
        ASSERT_EQ(icon.width, size);
        ASSERT_EQ(icon.pixels.size(), size * size * 4);
        std::size_t minX = size, maxX = 0, minY = size, maxY = 0;
        for (std::size_t y = 0; y < size; ++y)
            for (std::size_t x = 0; x < size; ++x)
                if (At(icon, x, y)[3] != 0) {
                    minX = std::min(minX, x), maxX = std::max(maxX, x);
                    minY = std::min(minY, y), maxY = std::max(maxY, y);
                }
        const double k = static_cast<double>(size) / 48.0;
        const double left = (static_cast<double>(size) - std::round(static_cast<double>(kW) * k)) / 2;
        const double top = (static_cast<double>(size) - std::round(static_cast<double>(kH) * k)) / 2;
        EXPECT_NEAR(static_cast<double>(minX), left + 5 * k, 1.5) << size;
        EXPECT_NEAR(static_cast<double>(maxX + 1), left + 36 * k, 1.5) << size;
        EXPECT_NEAR(static_cast<double>(minY), top + 2 * k, 1.5) << size;
        EXPECT_NEAR(static_cast<double>(maxY + 1), top + 35 * k, 1.5) << size;
        EXPECT_EQ(At(icon, size / 2, size / 2)[3], 255) << size << ": the middle of the shield is opaque";
    }
}

}  // namespace
}  // namespace vemba
