#!/usr/bin/env python3
# Draws the program icon "aaaa" (41x37 RGBA: a blue shield holding a network jack) and
# writes it as a C++ byte array (aaaa_icon_data.cpp) plus a PNG preview (aaaa_icon.png).
# Run it again after changing the drawing; the generated files are kept in the tree.
import os
import struct
import zlib

W, H = 41, 37
SS = 4  # supersampling per axis, for smooth edges

HERE = os.path.dirname(os.path.abspath(__file__))


def inside_shield(x, y):
    # Flat top with rounded corners, straight sides, then a curve into a point at the bottom.
    left, right, top, bottom = 5.5, 35.5, 2.0, 35.0
    cx = (left + right) / 2
    if y < top or y > bottom:
        return False
    r = 4.0
    if y < top + r:
        if x < left + r:
            return (x - (left + r)) ** 2 + (y - (top + r)) ** 2 <= r * r
        if x > right - r:
            return (x - (right - r)) ** 2 + (y - (top + r)) ** 2 <= r * r
        return left <= x <= right
    waist = 18.0
    if y <= waist:
        return left <= x <= right
    t = (y - waist) / (bottom - waist)  # 0 at the waist, 1 at the point
    half = (right - left) / 2 * (1 - t ** 1.6)
    return abs(x - cx) <= half


def shield_border(x, y):
    return inside_shield(x, y) and not inside_shield_inset(x, y)


def inside_shield_inset(x, y):
    # The shield shrunk by about two pixels, found by testing a ring of neighbours.
    d = 2.0
    for dx, dy in ((d, 0), (-d, 0), (0, d), (0, -d), (1.4, 1.4), (-1.4, 1.4), (1.4, -1.4), (-1.4, -1.4)):
        if not inside_shield(x + dx, y + dy):
            return False
    return True


def in_rect(x, y, x0, y0, x1, y1):
    return x0 <= x < x1 and y0 <= y < y1


def jack(x, y):
    # An RJ45 socket seen from the front: white body, dark opening with a latch notch,
    # eight gold contacts along the top of the opening.
    body = in_rect(x, y, 11.0, 9.0, 30.0, 26.0)
    opening = in_rect(x, y, 13.5, 11.5, 27.5, 21.5) or in_rect(x, y, 17.0, 21.5, 24.0, 24.0)
    if not body:
        return None
    if opening:
        for i in range(8):
            cx0 = 14.6 + i * 1.6
            if in_rect(x, y, cx0, 11.5, cx0 + 0.8, 15.5):
                return (242, 184, 40)
        return (28, 36, 52)
    return (250, 250, 252)


def colour_at(x, y):
    if not inside_shield(x, y):
        return None
    c = jack(x, y)
    if c is not None:
        return c
    if shield_border(x, y):
        return (16, 52, 112)
    # Body: vertical gradient from a light to a deeper blue.
    t = y / H
    return (int(52 + (24 - 52) * t), int(128 + (86 - 128) * t), int(214 + (176 - 214) * t))


def render():
    pixels = []
    for py in range(H):
        for px in range(W):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    c = colour_at(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    if c is not None:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            n = acc[3]
            if n == 0:
                pixels.append((0, 0, 0, 0))
            else:
                pixels.append((acc[0] // n, acc[1] // n, acc[2] // n, n * 255 // (SS * SS)))
    return pixels


def write_png(path, pixels):
    raw = b"".join(b"\x00" + bytes(v for p in pixels[y * W:(y + 1) * W] for v in p) for y in range(H))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def write_cpp(path, pixels):
    flat = [v for p in pixels for v in p]
    lines = []
    for i in range(0, len(flat), 16):
        lines.append("    " + ", ".join("0x%02X" % v for v in flat[i:i + 16]) + ",")
    with open(path, "w") as f:
        f.write("// The pixels of the program icon \"aaaa\", written by make_aaaa_icon.py: do not edit by hand.\n")
        f.write('#include "resources/aaaa_icon_data.h"\n\n')
        f.write("namespace vemba {\n\n")
        f.write("const std::array<std::uint8_t, kAaaaIconWidth * kAaaaIconHeight * 4> kAaaaIconRgba = {\n")
        f.write("\n".join(lines) + "\n};\n\n")
        f.write("}  // namespace vemba\n")


if __name__ == "__main__":
    px = render()
    write_png(os.path.join(HERE, "aaaa_icon.png"), px)
    write_cpp(os.path.join(HERE, "aaaa_icon_data.cpp"), px)
