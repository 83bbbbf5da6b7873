// Builds the EAPOL frames byte by byte with explicit big-endian stores.
#include "auth/frame_builder.h"

#include <algorithm>
#include <array>

#include "auth/eapol_wire.h"
#include "auth/vendor_constants.h"
#include "crypto/hmac_md5.h"
#include "crypto/md5.h"
#include "crypto/rc4.h"

namespace vemba {
namespace {

// Stores the low 16 bits big-endian. For example, 0x1234 becomes 12 34, and 0x10005 keeps only 00
// 05.
void PutU16(Bytes& frame, std::size_t offset, std::size_t value) {
    frame[offset] = static_cast<std::uint8_t>(value >> 8);
    frame[offset + 1] = static_cast<std::uint8_t>(value);
}

// A zero-filled frame with the Ethernet and EAPOL headers in place:
//
//   0            6            12     14  15    16       18
//   | 01:80:C2:00:00:03 | source | 88 8E | 01 | type | bodyLen | body...
Bytes NewFrame(const MacAddress& source, std::uint8_t eapolType, std::size_t bodyLen) {
    // The buffer starts zero-filled, so every byte a builder does not set goes out as 0. With
    // bodyLen 0 (Start, Logoff) the frame is just the 18-byte header.
    Bytes frame(kEapolHeaderLen + bodyLen, 0);
    std::copy(kPaeGroupAddress.begin(), kPaeGroupAddress.end(), frame.begin() + kOffDestination);
    std::copy(source.begin(), source.end(), frame.begin() + kOffSource);
    PutU16(frame, kOffEtherType, kEtherTypeEapol);
    frame[kOffEapolVersion] = kEapolVersion;
    frame[kOffEapolType] = eapolType;
    // The EAPOL length counts only the body after the 18-byte header.
    PutU16(frame, kOffEapolLen, bodyLen);
    return frame;
}

std::span<const std::uint8_t> CappedName(std::span<const std::uint8_t> userName) {
    // The name is cut here, before the length fields are computed, so the lengths and the copied
    // bytes always agree. A name five bytes over the limit loses its last five.
    return userName.first(std::min(userName.size(), kMaxUserNameLen));
}

// EAPOL-Key answer:
//
//   18  19        21               29          45     46            62
//   | 1 | keyLen | replay counter | key IV     | index | signature  | RC4(key data)
//   |   |        | <---- copied from the request ----> | HMAC-MD5   |
//
// RC4 key: the request's 16-byte IV followed by its last 4 bytes (offsets 41..44).
// Signature: HMAC-MD5 over offsets 14..end with the signature field still zero,
// keyed by the single key-index byte.
Bytes BuildKeyAnswer(const MacAddress& source, std::span<const std::uint8_t> request,
                     std::span<const std::uint8_t> keyData) {
    // The body runs from offset 18 to the end of the key data. With 16 data bytes the frame is 62
    // + 16 = 78 bytes; with 4 it is 66.
    Bytes frame = NewFrame(source, kEapolTypeKey, kOffKeyData - kEapolHeaderLen + keyData.size());
    frame[kOffKeyDescriptor] = kKeyDescriptorRc4;
    PutU16(frame, kOffKeyLength, keyData.size());
    // The replay counter, IV and index go through ByteAt, so a short request yields zeros in these
    // fields rather than a read past its end.
    for (std::size_t k = 0; k < kKeyCopyLen; ++k) frame[kOffKeyCopy + k] = ByteAt(request, kOffKeyCopy + k);

    std::array<std::uint8_t, kKeyIvLen + 4> rc4Key;
    std::copy_n(frame.begin() + kOffKeyIv, kKeyIvLen, rc4Key.begin());
    // The last four IV bytes (offsets 41..44) follow the 16 IV bytes, making a 20-byte RC4 key.
    std::copy_n(frame.begin() + kOffKeyIv + kKeyIvLen - 4, 4, rc4Key.begin() + kKeyIvLen);
    Rc4State rc4;
    Rc4Setup(rc4, rc4Key.data(), rc4Key.size());
    // The key data is copied in plain and then encrypted in place.
    std::copy(keyData.begin(), keyData.end(), frame.begin() + kOffKeyData);
    Rc4Crypt(rc4, frame.data() + kOffKeyData, keyData.size());

    const std::uint8_t keyIndex = frame[kOffKeyIndex];
    std::uint8_t signature[kKeySignatureLen];
    // Signing must come after the encryption and before the signature is written. The field is
    // still zero here, and changing the order would sign different bytes.
    HmacMd5(frame.data() + kOffEapolVersion, frame.size() - kOffEapolVersion, &keyIndex, 1, signature);
    std::copy_n(signature, kKeySignatureLen, frame.begin() + kOffKeySignature);
    return frame;
}

}  // namespace

Bytes BuildStartFrame(const MacAddress& source) { return NewFrame(source, kEapolTypeStart, 0); }

Bytes BuildLogoffFrame(const MacAddress& source) { return NewFrame(source, kEapolTypeLogoff, 0); }

// EAP-Response/Identity:
//
//   18  19   20       22  23
//   | 2 | id | 5 + n  | 1 | user name (n bytes)
Bytes BuildIdentityFrame(const MacAddress& source, std::span<const std::uint8_t> request,
                         std::span<const std::uint8_t> userName) {
    const auto name = CappedName(userName);
    // The EAP length counts from the EAP code at offset 18: 5 header bytes plus the name. A
    // 10-byte name gives 15, and the same value fills both length fields.
    const std::size_t eapLen = kOffIdentity - kEapolHeaderLen + name.size();
    Bytes frame = NewFrame(source, kEapolTypeEap, eapLen);
    frame[kOffEapCode] = kEapCodeResponse;
    // The request's id is echoed back so the answer pairs with its request.
    frame[kOffEapId] = ByteAt(request, kOffEapId);
    PutU16(frame, kOffEapLen, eapLen);
    frame[kOffEapType] = kEapTypeIdentity;
    std::copy(name.begin(), name.end(), frame.begin() + kOffIdentity);
    return frame;
}

// EAP-Response/MD5-Challenge:
//
//   18  19   20       22  23   24                  40
//   | 2 | id | 22 + n | 4 | 16 | MD5 value (16)    | user name (n bytes)
//
// Value: MD5(id, password, [mode-1 suffix], the request's 16 challenge bytes).
Bytes BuildMd5AnswerFrame(const MacAddress& source, std::span<const std::uint8_t> request,
                          std::span<const std::uint8_t> userName, std::span<const std::uint8_t> password,
                          int mode) {
    const auto name = CappedName(userName);
    // 22 covers code, id, length, type, value size and the 16-byte value. A 10-byte name gives 32
    // and a 50-byte frame.
    const std::size_t eapLen = kOffMd5Name - kEapolHeaderLen + name.size();
    Bytes frame = NewFrame(source, kEapolTypeEap, eapLen);
    // The id is read once, used in the header and hashed as the first byte of the MD5 input.
    const std::uint8_t id = ByteAt(request, kOffEapId);
    frame[kOffEapCode] = kEapCodeResponse;
    frame[kOffEapId] = id;
    PutU16(frame, kOffEapLen, eapLen);
    frame[kOffEapType] = kEapTypeMd5Challenge;
    frame[kOffMd5ValueSize] = static_cast<std::uint8_t>(kMd5ValueLen);

    std::uint8_t challenge[kChallengeLen];
    // A short request contributes zero challenge bytes to the hash.
    for (std::size_t k = 0; k < kChallengeLen; ++k) challenge[k] = ByteAt(request, kOffChallenge + k);
    Md5Context md5;
    Md5Init(md5);
    Md5Update(md5, &id, 1);
    // Unlike the name, the password is hashed in full with no length cap.
    Md5Update(md5, password.data(), password.size());
    // Only mode exactly 1 adds the suffix; 0, 2 or negative modes hash plain EAP-MD5.
    if (mode == 1)
        Md5Update(md5, reinterpret_cast<const std::uint8_t*>(kMode1Suffix.data()), kMode1Suffix.size());
    Md5Update(md5, challenge, kChallengeLen);
    // The digest is written straight into the value field, and the name follows it at offset 40.
    Md5Final(md5, frame.data() + kOffMd5Value);

    std::copy(name.begin(), name.end(), frame.begin() + kOffMd5Name);
    return frame;
}

Bytes BuildKeyAnswerA(const MacAddress& source, std::span<const std::uint8_t> request) {
    return BuildKeyAnswer(source, request, kKeyDataA);
}

Bytes BuildKeyAnswerB(const MacAddress& source, std::span<const std::uint8_t> request) {
    return BuildKeyAnswer(source, request, kKeyDataB);
}

}  // namespace vemba
