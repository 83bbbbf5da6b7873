// MD5 against the RFC 1321 suite, fed whole, byte by byte and in two pieces.
#include "crypto/md5.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/crypto/hex.h"

namespace vemba {
namespace {

using test::Bytes;
using test::ToHex;

struct DigestCase {
    std::string input;
    const char* digest;
};

// The message, one 0x80 byte and the 8-byte length must fit in 64 bytes. So 55 is the longest
// input done in one final block (55 + 1 + 8 = 64), and 56 needs two; 119 and 120 mark the same
// edge at 128 bytes.
const DigestCase kCases[] = {
    // RFC 1321, appendix A.5.
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    // Lengths around the padding boundary (one or two final blocks).
    {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
    {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    {std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613"},
    {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
};

// Feeds the whole input in one update, which is the reference the split tests are checked against.
std::string DigestWhole(const std::string& s) {
    Md5Context ctx;
    Md5Init(ctx);
    Md5Update(ctx, Bytes(s), s.size());
    std::uint8_t out[16];
    Md5Final(ctx, out);
    return ToHex(out, 16);
}

TEST(Md5, PublishedDigests) {
    for (const auto& c : kCases) EXPECT_EQ(DigestWhole(c.input), c.digest) << "length " << c.input.size();
}

TEST(Md5, ByteByByteGivesTheSameDigest) {
    for (const auto& c : kCases) {
        Md5Context ctx;
        Md5Init(ctx);
        // One byte per call makes the context carry a partial block across every call and fill
        // each block byte by byte.
        for (std::size_t k = 0; k < c.input.size(); ++k) Md5Update(ctx, Bytes(c.input) + k, 1);
        Md5Update(ctx, nullptr, 0);   // an empty update changes nothing
        std::uint8_t out[16];
        Md5Final(ctx, out);
        EXPECT_EQ(ToHex(out, 16), c.digest) << "length " << c.input.size();
    }
}

TEST(Md5, TwoPiecesSplitAtBlockEdgesGiveTheSameDigest) {
    for (const auto& c : kCases) {
        // The split points land on and next to the padding and block edges, so the first piece
        // ends just before, at and just after a full block.
        for (std::size_t split : {0, 1, 55, 56, 63, 64, 65}) {
            // Skips a split past the end of the input, which also keeps the size minus split below
            // from wrapping around.
            if (split > c.input.size()) continue;
            Md5Context ctx;
            Md5Init(ctx);
            Md5Update(ctx, Bytes(c.input), split);
            Md5Update(ctx, Bytes(c.input) + split, c.input.size() - split);
            std::uint8_t out[16];
            Md5Final(ctx, out);
            EXPECT_EQ(ToHex(out, 16), c.digest) << "length " << c.input.size() << " split at " << split;
        }
    }
}

TEST(Md5, FinalLeavesTheContextAllZeros) {
    Md5Context ctx;
    Md5Init(ctx);
    const std::string secret = "password and challenge";
    Md5Update(ctx, Bytes(secret), secret.size());
    std::uint8_t out[16];
    Md5Final(ctx, out);
    // Reads the context as raw bytes. ASSERT stops at the first byte that is not zero and reports
    // its offset.
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&ctx);
    for (std::size_t k = 0; k < sizeof ctx; ++k) ASSERT_EQ(raw[k], 0) << "byte " << k;

    // A wiped context is usable again after Md5Init.
    Md5Init(ctx);
    // Calling final with no update must give the digest of the empty string, the same value as the
    // first entry in kCases.
    Md5Final(ctx, out);
    EXPECT_EQ(ToHex(out, 16), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace vemba
