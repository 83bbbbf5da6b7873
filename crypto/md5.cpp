// MD5 message digest (RFC 1321).
#include "crypto/md5.h"

#include <cstring>

namespace vemba {
namespace {

// The 64 per-step additive constants of RFC 1321, indexed by step number in Compress.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
constexpr unsigned kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// `n` always comes from kShift (4 to 23), so neither shift reaches 32, where shifting a 32-bit
// value would be undefined.
constexpr std::uint32_t RotateLeft(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// Reads little-endian whatever the host byte order: bytes 01 02 03 04 give 0x04030201.
std::uint32_t LoadLe32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

void StoreLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Folds one 64-byte block into the chaining words; the round (step / 16) picks both the boolean
// function and the order in which message words are taken.
void Compress(std::uint32_t state[4], const std::uint8_t block[64]) {
    std::uint32_t x[16];
    for (int k = 0; k < 16; ++k) x[k] = LoadLe32(block + 4 * k);

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (unsigned step = 0; step < 64; ++step) {
        const unsigned round = step / 16;
        std::uint32_t f;
        unsigned word;
        switch (round) {
            case 0: f = (b & c) | (~b & d); word = step; break;
            // Message word order for round 1: for example, step 17 takes word (85 + 1) % 16 = 6.
            case 1: f = (d & b) | (~d & c); word = (5 * step + 1) % 16; break;
            case 2: f = b ^ c ^ d; word = (3 * step + 5) % 16; break;
            default: f = c ^ (b | ~d); word = (7 * step) % 16; break;
        }
        const std::uint32_t rotated = RotateLeft(a + f + kSine[step] + x[word], kShift[round][step % 4]);
        // The four registers shift one place each step, and only `b` takes the new value, so every
        // register is updated once per four steps.
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    // The block's result is added to the incoming state rather than replacing it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void Md5Init(Md5Context& ctx) {
    ctx.state[0] = 0x67452301;
    ctx.state[1] = 0xefcdab89;
    ctx.state[2] = 0x98badcfe;
    ctx.state[3] = 0x10325476;
    ctx.count[0] = ctx.count[1] = 0;
    std::memset(ctx.buffer, 0, sizeof ctx.buffer);
}

void Md5Update(Md5Context& ctx, const std::uint8_t* data, std::size_t len) {
    if (len == 0) return;
    // Bytes already waiting in the buffer, taken from the bit count before this call advances it.
    std::size_t used = (ctx.count[0] >> 3) & 63;

    // 64-bit bit count kept as two words; the add carries into the high word.
    const std::uint64_t bits = (std::uint64_t{ctx.count[1]} << 32 | ctx.count[0]) + (std::uint64_t{len} << 3);
    ctx.count[0] = static_cast<std::uint32_t>(bits);
    ctx.count[1] = static_cast<std::uint32_t>(bits >> 32);

    // Tops up a partly filled buffer first: with 60 bytes buffered and 10 given, 4 complete the
    // block, it is compressed, and 6 go on.
    if (used != 0) {
        const std::size_t take = len < 64 - used ? len : 64 - used;
        std::memcpy(ctx.buffer + used, data, take);
        used += take;
        data += take;
        len -= take;
        if (used < 64) return;
        Compress(ctx.state, ctx.buffer);
    }
    // Whole blocks are compressed straight from the caller's data without copying.
    for (; len >= 64; data += 64, len -= 64) Compress(ctx.state, data);
    if (len != 0) std::memcpy(ctx.buffer, data, len);
}

void Md5Final(Md5Context& ctx, std::uint8_t out[16]) {
    // Padding: 0x80, zeros up to 56 mod 64, then the bit count little-endian.
    std::uint8_t length[8];
    // The length is captured before padding, because the padding's own Update calls advance the
    // count.
    StoreLe32(length, ctx.count[0]);
    StoreLe32(length + 4, ctx.count[1]);
    const std::size_t used = (ctx.count[0] >> 3) & 63;
    // Pads to 56 mod 64 so the 8 length bytes end a block. With 60 bytes used, 120 - 60 = 60
    // padding bytes give 128 bytes, which is two blocks; with 0 used, the padding is 56 bytes.
    const std::size_t padLen = used < 56 ? 56 - used : 120 - used;
    static constexpr std::uint8_t kPadding[64] = {0x80};
    Md5Update(ctx, kPadding, padLen);
    Md5Update(ctx, length, sizeof length);

    // The digest is the four chaining words, each stored little-endian.
    for (int k = 0; k < 4; ++k) StoreLe32(out + 4 * k, ctx.state[k]);
    // volatile writes so the wipe is not dropped as a dead store.
    volatile std::uint8_t* wipe = reinterpret_cast<volatile std::uint8_t*>(&ctx);
    for (std::size_t k = 0; k < sizeof ctx; ++k) wipe[k] = 0;
}

}  // namespace vemba
