// packaging/icon_scale.h: the program icon resampled for the desktop's icon theme.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vemba {

// An RGBA picture, four bytes per pixel, rows top to bottom.
struct RgbaImage {
    std::size_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// Box filter: each target pixel is the average of the source area it covers, each
// source pixel weighted by the part of it inside that area. Colours are weighted by
// their alpha as well, so the colour of a transparent pixel never bleeds into an edge.
// An integer enlargement repeats every pixel; the same size returns the source.
inline RgbaImage ScaleBox(std::span<const std::uint8_t> rgba, std::size_t width, std::size_t height,
                          std::size_t toWidth, std::size_t toHeight) {
    RgbaImage out{toWidth, toHeight, std::vector<std::uint8_t>(toWidth * toHeight * 4, 0)};
    if (width == 0 || height == 0 || rgba.size() < width * height * 4) return out;
    const double sx = static_cast<double>(width) / static_cast<double>(toWidth);
    const double sy = static_cast<double>(height) / static_cast<double>(toHeight);
    for (std::size_t ty = 0; ty < toHeight; ++ty) {
        const double y0 = static_cast<double>(ty) * sy, y1 = y0 + sy;
        for (std::size_t tx = 0; tx < toWidth; ++tx) {
            const double x0 = static_cast<double>(tx) * sx, x1 = x0 + sx;
            double alpha = 0, colour[3] = {0, 0, 0};
            for (auto y = static_cast<std::size_t>(y0); y < height && static_cast<double>(y) < y1; ++y) {
                const double wy = std::min(y1, static_cast<double>(y + 1)) - std::max(y0, static_cast<double>(y));
                for (auto x = static_cast<std::size_t>(x0); x < width && static_cast<double>(x) < x1; ++x) {
                    const double wx = std::min(x1, static_cast<double>(x + 1)) - std::max(x0, static_cast<double>(x));
                    const std::uint8_t* p = &rgba[(y * width + x) * 4];
                    const double a = wx * wy * p[3];
                    alpha += a;
                    for (int c = 0; c < 3; ++c) colour[c] += a * p[c];
                }
            }
            std::uint8_t* q = &out.pixels[(ty * toWidth + tx) * 4];
            if (alpha <= 0) continue;  // fully transparent: stays 0, 0, 0, 0
            for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>(std::lround(colour[c] / alpha));
            q[3] = static_cast<std::uint8_t>(std::lround(alpha / (sx * sy)));
        }
    }
    return out;
}

// A square icon of `size` pixels: the picture scaled by size/48 (at 48 it keeps its own
// pixels, with a margin of 3 and 5) and centred on a transparent square.
inline RgbaImage SquareIcon(std::span<const std::uint8_t> rgba, std::size_t width, std::size_t height,
                            std::size_t size) {
    auto scaled = [size](std::size_t n) {
        return std::clamp<std::size_t>((n * size + 24) / 48, 1, size);  // rounded to the nearest pixel
    };
    const RgbaImage picture = ScaleBox(rgba, width, height, scaled(width), scaled(height));
    RgbaImage out{size, size, std::vector<std::uint8_t>(size * size * 4, 0)};
    const std::size_t left = (size - picture.width) / 2, top = (size - picture.height) / 2;
    for (std::size_t y = 0; y < picture.height; ++y)
        std::copy_n(&picture.pixels[y * picture.width * 4], picture.width * 4, &out.pixels[((top + y) * size + left) * 4]);
    return out;
}

}  // namespace vemba
