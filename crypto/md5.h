// MD5 message digest (RFC 1321) over caller-owned state; no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vemba {

struct Md5Context {
    std::uint32_t state[4];     // chaining words A, B, C, D
    std::uint32_t count[2];     // message length in bits, low word first
    std::uint8_t buffer[64];    // bytes of the block not yet compressed
};

// Resets the context to the RFC 1321 initial values with a zero length.
void Md5Init(Md5Context& ctx);
// Adds `len` bytes (0 is fine; `data` may then be null). Input may be split anywhere.
void Md5Update(Md5Context& ctx, const std::uint8_t* data, std::size_t len);
// Writes the digest and zeroes the whole context; call Md5Init before reuse.
void Md5Final(Md5Context& ctx, std::uint8_t out[16]);

}  // namespace vemba
