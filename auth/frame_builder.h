// Builders of the six EAPOL frames the engine sends; each returns the whole Ethernet frame.
#pragma once

#include <cstdint>
#include <span>

#include "auth/frame_link.h"
#include "auth/mac_address.h"

namespace vemba {

// `request` is the received frame being answered, as the link delivered it;
// bytes past its end read as 0. User names longer than kMaxUserNameLen are cut
// to that length. Every byte no field names is 0.

// EAPOL-Start to the PAE group address, 18 bytes.
Bytes BuildStartFrame(const MacAddress& source);
// EAPOL-Logoff to the PAE group address, 18 bytes.
Bytes BuildLogoffFrame(const MacAddress& source);
// EAP-Response/Identity to `request`, 23 + name bytes.
Bytes BuildIdentityFrame(const MacAddress& source, std::span<const std::uint8_t> request,
                         std::span<const std::uint8_t> userName);
// EAP-Response/MD5-Challenge to `request`, 40 + name bytes. Mode 1 hashes the
// make's suffix between password and challenge; any other mode is plain EAP-MD5.
Bytes BuildMd5AnswerFrame(const MacAddress& source, std::span<const std::uint8_t> request,
                          std::span<const std::uint8_t> userName, std::span<const std::uint8_t> password,
                          int mode);
// EAPOL-Key answers to a keep-alive `request`: A carries 16 bytes of key data
// (78-byte frame), B 4 bytes (66-byte frame).
Bytes BuildKeyAnswerA(const MacAddress& source, std::span<const std::uint8_t> request);
Bytes BuildKeyAnswerB(const MacAddress& source, std::span<const std::uint8_t> request);

}  // namespace vemba
