// RC4 stream cipher over caller-owned state; encrypts the key answers' key data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vemba {

struct Rc4State {
    std::uint8_t s[256];   // the permutation
    std::uint8_t i;
    std::uint8_t j;
};

// Runs the key schedule. Keys longer than 256 bytes use their first 256 bytes
// (the rest could not affect the schedule); an empty key is read as one zero byte.
void Rc4Setup(Rc4State& state, const std::uint8_t* key, std::size_t keyLen);
// XORs `len` bytes of `buf` in place with the next bytes of key stream.
void Rc4Crypt(Rc4State& state, std::uint8_t* buf, std::size_t len);

}  // namespace vemba
