// Offsets and values of the EAPOL frames sent and read, and a bounds-safe byte reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "auth/mac_address.h"

namespace vemba {

// Every offset counts from the first byte of the Ethernet frame; multi-byte
// numbers are big-endian.
//
//   0      6      12     14  15   16       18
//   +------+------+------+---+----+--------+---------------------------
//   | dst  | src  | 888E | 1 |type| bodyLen| body (EAP packet or key)
//   +------+------+------+---+----+--------+---------------------------
inline constexpr MacAddress kPaeGroupAddress = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x03};
inline constexpr std::uint16_t kEtherTypeEapol = 0x888E;
inline constexpr std::uint8_t kEapolVersion = 1;

inline constexpr std::size_t kOffDestination = 0;
inline constexpr std::size_t kOffSource = 6;
inline constexpr std::size_t kOffEtherType = 12;
inline constexpr std::size_t kOffEapolVersion = 14;
inline constexpr std::size_t kOffEapolType = 15;
inline constexpr std::size_t kOffEapolLen = 16;
inline constexpr std::size_t kEapolHeaderLen = 18;   // also the offset of the body

// EAPOL packet types (offset 15).
inline constexpr std::uint8_t kEapolTypeEap = 0;
inline constexpr std::uint8_t kEapolTypeStart = 1;
inline constexpr std::uint8_t kEapolTypeLogoff = 2;
inline constexpr std::uint8_t kEapolTypeKey = 3;

// EAP packet (RFC 3748) inside an EAPOL body:
//
//   18    19    20       22    23
//   +-----+-----+--------+-----+----------------------------
//   |code | id  | length | type| type data
//   +-----+-----+--------+-----+----------------------------
inline constexpr std::size_t kOffEapCode = 18;
inline constexpr std::size_t kOffEapId = 19;
inline constexpr std::size_t kOffEapLen = 20;
inline constexpr std::size_t kOffEapType = 22;
inline constexpr std::size_t kOffIdentity = 23;      // Identity: the name, no terminator
inline constexpr std::size_t kOffMd5ValueSize = 23;  // MD5-Challenge: value size, value, name
inline constexpr std::size_t kOffMd5Value = 24;
inline constexpr std::size_t kOffMd5Name = 40;
inline constexpr std::size_t kMd5ValueLen = 16;
inline constexpr std::size_t kOffChallenge = 24;     // read from a request; its size byte is not trusted
inline constexpr std::size_t kChallengeLen = 16;

// EAP codes (offset 18).
inline constexpr std::uint8_t kEapCodeRequest = 1;
inline constexpr std::uint8_t kEapCodeResponse = 2;
inline constexpr std::uint8_t kEapCodeSuccess = 3;
inline constexpr std::uint8_t kEapCodeFailure = 4;

// EAP types (offset 22).
inline constexpr std::uint8_t kEapTypeIdentity = 1;
inline constexpr std::uint8_t kEapTypeMd5Challenge = 4;

// EAPOL-Key body, RC4 descriptor:
//
//   18    19      21        29         45     46          62
//   +-----+-------+---------+----------+------+-----------+---------
//   |desc | keyLen| replay  | key IV   | index| signature | key data
//   |  1  |       | counter | 16 bytes |      | HMAC-MD5  | RC4
//   +-----+-------+---------+----------+------+-----------+---------
inline constexpr std::size_t kOffKeyDescriptor = 18;
inline constexpr std::size_t kOffKeyLength = 19;
inline constexpr std::size_t kOffReplayCounter = 21;
inline constexpr std::size_t kOffKeyIv = 29;
inline constexpr std::size_t kKeyIvLen = 16;
inline constexpr std::size_t kOffKeyIndex = 45;
inline constexpr std::size_t kOffKeySignature = 46;
inline constexpr std::size_t kKeySignatureLen = 16;
inline constexpr std::size_t kOffKeyData = 62;
inline constexpr std::uint8_t kKeyDescriptorRc4 = 1;
// Replay counter, key IV and key index are copied from the frame being answered.
inline constexpr std::size_t kOffKeyCopy = kOffReplayCounter;
inline constexpr std::size_t kKeyCopyLen = kOffKeySignature - kOffReplayCounter;   // 25: offsets 21..45

// Login failure reason: three ASCII characters inside the frame that ends a login.
inline constexpr std::size_t kOffFailureCode = 30;
inline constexpr std::size_t kFailureCodeLen = 3;

// Longest user name the frames carry (the settings record holds no more).
inline constexpr std::size_t kMaxUserNameLen = 63;

// Byte `offset` of a received frame, or 0 past its end: frames from some links
// arrive shorter than Ethernet's minimum, and no read may leave the buffer.
inline std::uint8_t ByteAt(std::span<const std::uint8_t> frame, std::size_t offset) {
    return offset < frame.size() ? frame[offset] : std::uint8_t{0};
}

inline std::size_t U16At(std::span<const std::uint8_t> frame, std::size_t offset) {
    return static_cast<std::size_t>(ByteAt(frame, offset) << 8 | ByteAt(frame, offset + 1));
}

// What a received frame is to the EAP exchange. Only the packets the engine can
// take part in are named; everything else (EAPOL-Key and other non-EAP frames,
// Responses, requests of other methods, malformed packets) is kOther.
enum class EapKind { kOther, kIdentityRequest, kMd5Challenge, kSuccess, kFailure };

// Reads a frame as an EAP packet, trusting no length the frame does not cover: the
// EAPOL body must lie within the frame and the EAP packet within the body. A link
// may hand over short frames zero-padded, so for them the length fields are what
// tells a packet cut short from its padding. An MD5-Challenge counts only with a
// value-size byte of 16 and all 16 bytes inside the packet.
inline EapKind ReadEapKind(std::span<const std::uint8_t> frame) {
    constexpr std::size_t kEapHeaderLen = kOffEapType - kOffEapCode;                      // 4
    constexpr std::size_t kEapMd5Len = kOffChallenge + kChallengeLen - kOffEapCode;      // 22
    if (frame.size() < kEapolHeaderLen || frame[kOffEapolType] != kEapolTypeEap) return EapKind::kOther;
    const std::size_t bodyLen = U16At(frame, kOffEapolLen);
    const std::size_t eapLen = U16At(frame, kOffEapLen);
    if (bodyLen > frame.size() - kEapolHeaderLen || eapLen > bodyLen || eapLen < kEapHeaderLen)
        return EapKind::kOther;
    switch (frame[kOffEapCode]) {
        case kEapCodeSuccess: return EapKind::kSuccess;
        case kEapCodeFailure: return EapKind::kFailure;
        case kEapCodeRequest: break;
        default: return EapKind::kOther;
    }
    if (eapLen <= kEapHeaderLen) return EapKind::kOther;  // a request names its type
    if (frame[kOffEapType] == kEapTypeIdentity) return EapKind::kIdentityRequest;
    if (frame[kOffEapType] == kEapTypeMd5Challenge && eapLen >= kEapMd5Len && frame[kOffMd5ValueSize] == kChallengeLen)
        return EapKind::kMd5Challenge;
    return EapKind::kOther;
}

}  // namespace vemba
