// packaging/make_desktop_icon.cpp: writes the program icon "aaaa" as a square PNG for the desktop's icon theme.
// The 41x37 image is scaled by SIZE/48 with a box filter (at 48, the default, it keeps its
// own pixels) and centred on a transparent square, so the launcher and the software
// centre show the same picture as the windows and the tray at every theme size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include "packaging/icon_scale.h"
#include "resources/aaaa_icon_data.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutBigEndian32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// One PNG chunk: length, type, data, CRC over type and data.
void PutChunk(Bytes& out, const char (&type)[5], const Bytes& data) {
    PutBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBigEndian32(out, static_cast<std::uint32_t>(crc32(0L, typed.data(), static_cast<uInt>(typed.size()))));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [SIZE]\n", argv[0]);
        return 2;
    }
    using vemba::kAaaaIconHeight;
    using vemba::kAaaaIconWidth;
    constexpr std::size_t kMinSize = 16, kMaxSize = 1024;
    const std::size_t size = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 48;
    if (size < kMinSize || size > kMaxSize) {
        std::fprintf(stderr, "size must be between %zu and %zu\n", kMinSize, kMaxSize);
        return 2;
    }
    const vemba::RgbaImage icon = vemba::SquareIcon(vemba::kAaaaIconRgba, kAaaaIconWidth, kAaaaIconHeight, size);

    // Raw scan lines: filter byte 0, then the RGBA pixels of the row.
    Bytes raw;
    raw.reserve(size * (1 + size * 4));
    for (std::size_t y = 0; y < size; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), icon.pixels.begin() + static_cast<std::ptrdiff_t>(y * size * 4),
                   icon.pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * size * 4));
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
        std::fprintf(stderr, "compression failed\n");
        return 1;
    }
    packed.resize(packedSize);

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBigEndian32(header, static_cast<std::uint32_t>(size));
    PutBigEndian32(header, static_cast<std::uint32_t>(size));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits per channel, RGBA, deflate, no filter set, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});

    const std::string path = argv[1];
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        return 1;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
