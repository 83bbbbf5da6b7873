// HMAC-MD5 (RFC 2104) on top of MD5, block size 64.
#include "crypto/hmac_md5.h"

#include <cstring>

#include "crypto/md5.h"

namespace vemba {

// Computes MD5((K xor 0x36 pad) || data), then MD5((K xor 0x5C pad) || inner digest), reusing one
// context that is re-initialised before each hash.
void HmacMd5(const std::uint8_t* data, std::size_t len, const std::uint8_t* key, std::size_t keyLen,
             std::uint8_t out[16]) {
    constexpr std::size_t kBlock = 64;
    std::uint8_t block[kBlock] = {};   // the key, zero-extended to one block
    Md5Context ctx;
    // A key over 64 bytes becomes its 16-byte digest with the rest of the block left zero; a
    // zero-length key leaves the block all zero, so `key` is never read.
    if (keyLen > kBlock) {
        Md5Init(ctx);
        Md5Update(ctx, key, keyLen);
        Md5Final(ctx, block);
    } else if (keyLen != 0) {
        std::memcpy(block, key, keyLen);
    }

    std::uint8_t pad[kBlock];
    for (std::size_t k = 0; k < kBlock; ++k) pad[k] = static_cast<std::uint8_t>(block[k] ^ 0x36);
    std::uint8_t inner[16];
    Md5Init(ctx);
    Md5Update(ctx, pad, kBlock);
    Md5Update(ctx, data, len);
    Md5Final(ctx, inner);

    // The outer pad is rebuilt from the same key block, overwriting the inner pad, which is no
    // longer needed.
    for (std::size_t k = 0; k < kBlock; ++k) pad[k] = static_cast<std::uint8_t>(block[k] ^ 0x5C);
    Md5Init(ctx);
    Md5Update(ctx, pad, kBlock);
    Md5Update(ctx, inner, sizeof inner);
    Md5Final(ctx, out);
}

}  // namespace vemba
