// The six outgoing EAPOL frames, byte for byte, against fixtures of received frames.
#include "auth/frame_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "auth/eapol_wire.h"
#include "auth/vendor_constants.h"
#include "crypto/hmac_md5.h"
#include "crypto/md5.h"
#include "crypto/rc4.h"
#include "tests/crypto/hex.h"

namespace vemba {
namespace {

using test::FromHex;

// Source address of every frame built here; ExpectHeader finds it at bytes 6 to 11.
const MacAddress kMac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// Grows a short frame with zero bytes to kMinReceivedFrame, as the link delivers it; a longer
// frame is returned unchanged.
Bytes PaddedTo64(Bytes frame) {
    if (frame.size() < kMinReceivedFrame) frame.resize(kMinReceivedFrame, 0);
    return frame;
}

Bytes Text(std::string_view s) { return {s.begin(), s.end()}; }

// EAP-Request/MD5-Challenge, identifier 0x5A, as the link delivers it (padded to 64).
const Bytes kChallengeRequest = PaddedTo64(FromHex(
    "001a2b3c4d5e 000fe2112233 888e 01 00 0016"
    "01 5a 0016 04 10 8f21c4076ed359a01b72e63d94c805bf"));
// The same 16 challenge bytes that end kChallengeRequest's EAP body.
const Bytes kChallenge = FromHex("8f21c4076ed359a01b72e63d94c805bf");

// EAPOL-Key keep-alive: replay counter 0x12c, IV 3ea1..60f3, key index 0x41.
const Bytes kKeepAlive = PaddedTo64(FromHex(
    "001a2b3c4d5e 000fe2112233 888e 01 03 003c"
    "01 0010 000000000000012c 3ea15590c70b42d8e6197f842abd60f3 41"));

// Big-endian: the bytes 0x00 0x0B give 11.
std::size_t U16At(const Bytes& f, std::size_t offset) { return std::size_t{f[offset]} << 8 | f[offset + 1]; }

// Checks the group destination, the source kMac, ethertype 0x888E, version 1, the type and the
// body length, and that the frame carries no padding after the body. The ASSERT keeps the reads
// below inside the frame.
void ExpectHeader(const Bytes& f, std::uint8_t eapolType, std::size_t bodyLen) {
    ASSERT_GE(f.size(), kEapolHeaderLen);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), Bytes(kPaeGroupAddress.begin(), kPaeGroupAddress.end()));
    EXPECT_EQ(Bytes(f.begin() + 6, f.begin() + 12), Bytes(kMac.begin(), kMac.end()));
    EXPECT_EQ(U16At(f, 12), 0x888Eu);
    EXPECT_EQ(f[14], 1);
    EXPECT_EQ(f[15], eapolType);
    EXPECT_EQ(U16At(f, 16), bodyLen);
    EXPECT_EQ(f.size(), kEapolHeaderLen + bodyLen);
}

TEST(FrameBuilder, StartAndLogoffAreBareHeadersToTheGroupAddress) {
    EXPECT_EQ(BuildStartFrame(kMac), FromHex("0180c2000003 001a2b3c4d5e 888e 01 01 0000"));
    EXPECT_EQ(BuildLogoffFrame(kMac), FromHex("0180c2000003 001a2b3c4d5e 888e 01 02 0000"));
}

// Code 2 answers the request; the identifier 0x5A is copied from it; the length 0x000B is 5 header
// and type bytes plus six name bytes; type 1 is followed by the name.
TEST(FrameBuilder, IdentityAnswerByteForByte) {
    EXPECT_EQ(BuildIdentityFrame(kMac, kChallengeRequest, Text("user01")),
              FromHex("0180c2000003 001a2b3c4d5e 888e 01 00 000b 02 5a 000b 01 757365723031"));
}

// For n name bytes, the identity body is 5 + n, and 23 + n in total after the 18-byte header. The
// MD5 answer has type 4 and a value size of 16, then a 16-byte value at 24..39 and the name from
// 40, so its body is 22 + n.
TEST(FrameBuilder, IdentityAndMd5AnswersCarryTheNameAndItsLengths) {
    const std::string longest(63, 'n');
    for (const std::string& name : {std::string(), std::string("alice"), longest}) {
        const Bytes nameBytes = Text(name);
        const std::size_t n = name.size();

        const Bytes id = BuildIdentityFrame(kMac, kChallengeRequest, nameBytes);
        ExpectHeader(id, kEapolTypeEap, 5 + n);
        EXPECT_EQ(id.size(), 23 + n);
        EXPECT_EQ(id[18], 2);
        EXPECT_EQ(id[19], 0x5A);
        EXPECT_EQ(U16At(id, 20), 5 + n);
        EXPECT_EQ(id[22], 1);
        EXPECT_EQ(Bytes(id.begin() + 23, id.end()), nameBytes);

        for (int mode : {0, 1}) {
            const Bytes md5 = BuildMd5AnswerFrame(kMac, kChallengeRequest, nameBytes, Text("pw"), mode);
            ExpectHeader(md5, kEapolTypeEap, 22 + n);
            EXPECT_EQ(md5.size(), 40 + n);
            EXPECT_EQ(md5[18], 2);
            EXPECT_EQ(md5[19], 0x5A);
            EXPECT_EQ(U16At(md5, 20), 22 + n);
            EXPECT_EQ(md5[22], 4);
            EXPECT_EQ(md5[23], 16);
            EXPECT_EQ(Bytes(md5.begin() + 40, md5.end()), nameBytes) << "mode " << mode;
        }
    }
}

// A 200-byte name is cut to 63 bytes, the most the 64-byte record field holds before its NUL.
TEST(FrameBuilder, NameLongerThanTheRecordHoldsIsCut) {
    const Bytes name(200, 'x');
    const Bytes id = BuildIdentityFrame(kMac, kChallengeRequest, name);
    ExpectHeader(id, kEapolTypeEap, 5 + 63);
    EXPECT_EQ(U16At(id, 20), 5u + 63);
    const Bytes md5 = BuildMd5AnswerFrame(kMac, kChallengeRequest, name, Text("pw"), 0);
    ExpectHeader(md5, kEapolTypeEap, 22 + 63);
}

// Returns the digest as a 16-byte string so it can be compared with ValueOf.
std::string Md5Of(const Bytes& input) {
    Md5Context ctx;
    Md5Init(ctx);
    Md5Update(ctx, input.data(), input.size());
    std::uint8_t out[16];
    Md5Final(ctx, out);
    return std::string(out, out + 16);
}

Bytes Joined(std::initializer_list<std::span<const std::uint8_t>> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The 16-byte MD5 value at offsets 24 to 39 of an MD5 answer.
std::string ValueOf(const Bytes& md5Answer) { return std::string(md5Answer.begin() + 24, md5Answer.begin() + 40); }

TEST(FrameBuilder, Md5AnswerValueInBothModes) {
    struct Case {
        const char* password;
        int mode;
        const char* value;   // from an independent implementation (Python hashlib)
    };
    const Case cases[] = {
        {"secret", 0, "d980b333d91ddd58cd8a3268bd3fe4fa"},
        {"secret", 1, "67e14d4e26ea363a179a1c70386e9cad"},
        {"", 0, "7fd7b43590e309b765874cd017d64a01"},
    };
    for (const auto& c : cases) {
        const Bytes frame = BuildMd5AnswerFrame(kMac, kChallengeRequest, Text("u"), Text(c.password), c.mode);
        const Bytes expected = FromHex(c.value);
        EXPECT_EQ(ValueOf(frame), std::string(expected.begin(), expected.end()))
            << "password '" << c.password << "' mode " << c.mode;
    }
}

// Mode 0 hashes the identifier, the password and the challenge. Mode 1 puts kMode1Suffix between
// the password and the challenge. Empty and 63-byte passwords bound the range, and the two modes
// must never agree.
TEST(FrameBuilder, Md5AnswerHashesIdPasswordSuffixAndChallenge) {
    for (const std::string& password : {std::string(), std::string("p"), std::string(63, 'q')}) {
        const Bytes id = {0x5A};
        const Bytes pw = Text(password);
        const Bytes suffix = Text(kMode1Suffix);
        const Bytes plain = Joined({id, pw, kChallenge});
        const Bytes withSuffix = Joined({id, pw, suffix, kChallenge});

        const auto mode0 = BuildMd5AnswerFrame(kMac, kChallengeRequest, Text("u"), Text(password), 0);
        const auto mode1 = BuildMd5AnswerFrame(kMac, kChallengeRequest, Text("u"), Text(password), 1);
        EXPECT_EQ(ValueOf(mode0), Md5Of(plain)) << "password length " << password.size();
        EXPECT_EQ(ValueOf(mode1), Md5Of(withSuffix)) << "password length " << password.size();
        EXPECT_NE(ValueOf(mode0), ValueOf(mode1));
    }
}

// Whole key answers to kKeepAlive, computed independently (Python: RC4 and hmac)
// from the key data in auth/vendor_constants.h.
TEST(FrameBuilder, KeyAnswersByteForByte) {
    // Whole-frame fixtures catch any change in layout, key data or signature; the next test shows
    // which part an answer is made of.
    EXPECT_EQ(BuildKeyAnswerA(kMac, kKeepAlive),
              FromHex("0180c2000003001a2b3c4d5e888e0103003c010010000000000000012c3ea15590c70b42d8e6197f842abd60"
                      "f341e4154c93b66ceb401bece87ced05a28df732b12895ef14eedf1b68fdf47e3a96"));
    EXPECT_EQ(BuildKeyAnswerB(kMac, kKeepAlive),
              FromHex("0180c2000003001a2b3c4d5e888e01030030010004000000000000012c3ea15590c70b42d8e6197f842abd60"
                      "f341a1948390d9aeaa6d46eef0a0390f818eea3aaa2b"));
}

// One key answer: its builder, its full frame length, and the plain key data it must carry
// encrypted.
struct KeyAnswerCase {
    const char* name;
    Bytes (*build)(const MacAddress&, std::span<const std::uint8_t>);
    std::size_t frameLen;
    Bytes keyData;
};

const KeyAnswerCase kKeyAnswers[] = {
    {"A", BuildKeyAnswerA, 78, Bytes(kKeyDataA.begin(), kKeyDataA.end())},
    {"B", BuildKeyAnswerB, 66, Bytes(kKeyDataB.begin(), kKeyDataB.end())},
};

// Each answer is of type key, with a body of its frame length minus 18 and descriptor byte 1 at
// 18. Its bytes 19 to 20 give the key data length, and it copies bytes 21 to 45 from the request.
TEST(FrameBuilder, KeyAnswersAreSignedAndDecryptToTheKeyData) {
    // A keep-alive and an EAP Request: the answer copies 21..45 from either.
    for (const Bytes& request : {kKeepAlive, kChallengeRequest}) {
        for (const auto& c : kKeyAnswers) {
            SCOPED_TRACE(std::string("key answer ") + c.name);
            const Bytes f = c.build(kMac, request);
            ExpectHeader(f, kEapolTypeKey, c.frameLen - 18);
            EXPECT_EQ(f[18], 1);
            EXPECT_EQ(U16At(f, 19), c.keyData.size());
            EXPECT_TRUE(std::equal(f.begin() + 21, f.begin() + 46, request.begin() + 21));

            // The signature is HMAC-MD5 over the frame from byte 14, with its own 16 bytes at
            // 46..61 zeroed, keyed with the request's byte 45.
            Bytes zeroedSignature = f;
            std::fill(zeroedSignature.begin() + 46, zeroedSignature.begin() + 62, 0);
            const std::uint8_t keyIndex = request[45];
            std::uint8_t mac[16];
            HmacMd5(zeroedSignature.data() + 14, zeroedSignature.size() - 14, &keyIndex, 1, mac);
            EXPECT_TRUE(std::equal(mac, mac + 16, f.begin() + 46)) << "signature";

            // The RC4 key is the request's bytes 29 to 44 followed by 41 to 44 again, 20 bytes in
            // all. Decrypting from byte 62 to the end must give the plain key data.
            Bytes rc4Key(request.begin() + 29, request.begin() + 45);
            rc4Key.insert(rc4Key.end(), request.begin() + 41, request.begin() + 45);
            Rc4State rc4;
            Rc4Setup(rc4, rc4Key.data(), rc4Key.size());
            Bytes key(f.begin() + 62, f.end());
            Rc4Crypt(rc4, key.data(), key.size());
            EXPECT_EQ(key, c.keyData) << "decrypted key data";
        }
    }
}

TEST(FrameBuilder, ShortRequestReadsAsZeros) {
    // Whatever a request lacks reads as 0: a truncated frame answers like a
    // zero-padded one, and nothing is read outside it.
    const Bytes zeros(kMinReceivedFrame, 0);
    // The lengths run from empty through partial headers to just short of byte 46, the end of the
    // range the key answers copy, so every read past the end is exercised.
    for (std::size_t len : {0, 1, 19, 20, 30, 45, 46}) {
        const Bytes full = PaddedTo64(Bytes(kKeepAlive.begin(), kKeepAlive.begin() + len));
        const std::span<const std::uint8_t> shortRequest(kKeepAlive.data(), len);
        SCOPED_TRACE("request length " + std::to_string(len));
        EXPECT_EQ(BuildIdentityFrame(kMac, shortRequest, Text("u")), BuildIdentityFrame(kMac, full, Text("u")));
        EXPECT_EQ(BuildMd5AnswerFrame(kMac, shortRequest, Text("u"), Text("pw"), 1),
                  BuildMd5AnswerFrame(kMac, full, Text("u"), Text("pw"), 1));
        EXPECT_EQ(BuildKeyAnswerA(kMac, shortRequest), BuildKeyAnswerA(kMac, full));
        EXPECT_EQ(BuildKeyAnswerB(kMac, shortRequest), BuildKeyAnswerB(kMac, full));
    }
    // With an empty request, the identifier is read as 0.
    EXPECT_EQ(BuildIdentityFrame(kMac, {}, Text("u"))[19], 0);
}

}  // namespace
}  // namespace vemba
