// RC4: key schedule and key-stream XOR.
#include "crypto/rc4.h"

#include <utility>

namespace vemba {

void Rc4Setup(Rc4State& state, const std::uint8_t* key, std::size_t keyLen) {
    static constexpr std::uint8_t kZeroKey[1] = {0};
    // An empty key is read as one zero byte, so `n % keyLen` never divides by zero.
    if (keyLen == 0) {
        key = kZeroKey;
        keyLen = 1;
    }
    for (unsigned n = 0; n < 256; ++n) state.s[n] = static_cast<std::uint8_t>(n);
    std::uint8_t j = 0;
    // `j` wraps mod 256 through the uint8_t cast, and since `n` stops at 255, key bytes past the
    // first 256 are never read.
    for (std::size_t n = 0; n < 256; ++n) {
        j = static_cast<std::uint8_t>(j + state.s[n] + key[n % keyLen]);
        std::swap(state.s[n], state.s[j]);
    }
    state.i = 0;
    state.j = 0;
}

void Rc4Crypt(Rc4State& state, std::uint8_t* buf, std::size_t len) {
    // `i` and `j` are stored back after the loop, so successive calls continue one key stream;
    // encrypting and decrypting are the same operation.
    std::uint8_t i = state.i, j = state.j;
    for (std::size_t n = 0; n < len; ++n) {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + state.s[i]);
        std::swap(state.s[i], state.s[j]);
        buf[n] ^= state.s[static_cast<std::uint8_t>(state.s[i] + state.s[j])];
    }
    state.i = i;
    state.j = j;
}

}  // namespace vemba
