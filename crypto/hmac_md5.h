// HMAC-MD5 (RFC 2104): keyed digest used to sign the key answers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vemba {

// HMAC-MD5 of `data` under `key`. Keys longer than 64 bytes are hashed first;
// either length may be 0 (the pointer may then be null).
void HmacMd5(const std::uint8_t* data, std::size_t len, const std::uint8_t* key, std::size_t keyLen,
             std::uint8_t out[16]);

}  // namespace vemba
