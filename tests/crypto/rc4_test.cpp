// RC4 against the RFC 6229 key streams, and an encrypt-decrypt round trip.
#include "crypto/rc4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/crypto/hex.h"

namespace vemba {
namespace {

using test::FromHex;
using test::ToHex;

struct StreamPoint {
    std::size_t offset;
    const char* bytes;   // 16 bytes of key stream at that offset
};

struct StreamCase {
    const char* key;
    std::vector<StreamPoint> points;
};

// RFC 6229, section 2: key streams for three of its keys.
const StreamCase kStreams[] = {
    {"0102030405",
     {{0x0000, "b2396305f03dc027ccc3524a0a1118a8"},
      {0x0010, "6982944f18fc82d589c403a47a0d0919"},
      {0x00f0, "28cb1132c96ce286421dcaadb8b69eae"},
      {0x05f0, "3294f744d8f9790507e70f62e5bbceea"},
      {0x0c00, "ec0e11c479dc329dc8da7968fe965681"},
      {0x0ff0, "068326a2118416d21f9d04b2cd1ca050"},
      {0x1000, "ff25b58995996707e51fbdf08b34d875"}}},
    {"0102030405060708090a0b0c0d0e0f10",
     {{0x0000, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {0x0010, "5248c4959014126a6e8a84f11d1a9e1c"},
      {0x00f0, "065902e4b620f6cc36c8589f66432f2b"},
      {0x05f0, "b40110c4190b5622a96116b0017ed297"},
      {0x0c00, "c05d88abd50357f935a63c59ee537623"},
      {0x0ff0, "ff38265c1642c1abe8d3c2fe5e572bf8"},
      {0x1000, "a36a4c301ae8ac13610ccbc12256cacc"}}},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20",
     {{0x0000, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
      {0x0010, "cfa45c9f7e714b54bdfa80027cb14380"},
      {0x00f0, "114ae344ded71b35f2e60febad727fd8"},
      {0x05f0, "40f250b26d1f096a4afd4c340a588815"},
      {0x0c00, "625a1ab00ee39a5327346bddb01a9c18"},
      {0x0ff0, "a13a7c79c7e119b5ab0296ab28c300b9"},
      {0x1000, "f3e4c0a2e02d1d01f7f0a74618af2b48"}}},
};

constexpr std::size_t kStreamLen = 0x1010;

// Key stream of `key`, produced by encrypting zeros in pieces of `piece` bytes.
std::vector<std::uint8_t> KeyStream(const std::vector<std::uint8_t>& key, std::size_t piece) {
    Rc4State state;
    Rc4Setup(state, key.data(), key.size());
    std::vector<std::uint8_t> stream(kStreamLen, 0);
    for (std::size_t at = 0; at < stream.size(); at += piece)
        Rc4Crypt(state, stream.data() + at, std::min(piece, stream.size() - at));
    return stream;
}

TEST(Rc4, PublishedKeyStreams) {
    for (const auto& c : kStreams) {
        // One call, and many short calls that must carry i and j across.
        for (std::size_t piece : {kStreamLen, std::size_t{7}, std::size_t{1}}) {
            const auto stream = KeyStream(FromHex(c.key), piece);
            for (const auto& p : c.points)
                EXPECT_EQ(ToHex(stream.data() + p.offset, 16), p.bytes)
                    << "key " << c.key << " offset " << p.offset << " piece " << piece;
        }
    }
}

TEST(Rc4, FreshStateWithTheSameKeyRestoresThePlainBytes) {
    // The key answers' 20-byte key: a 16-byte IV followed by its last 4 bytes.
    const auto key = FromHex("00112233445566778899aabbccddeeff ccddeeff");
    const auto plain = FromHex("5a0f3c9e11d27b4486e1c0ff33a17d25");
    auto buf = plain;

    Rc4State state;
    Rc4Setup(state, key.data(), key.size());
    Rc4Crypt(state, buf.data(), buf.size());
    EXPECT_NE(buf, plain);

    Rc4Setup(state, key.data(), key.size());
    Rc4Crypt(state, buf.data(), buf.size());
    EXPECT_EQ(buf, plain);
}

TEST(Rc4, ZeroLengthCryptLeavesTheStreamWhereItWas) {
    const auto key = FromHex("0102030405");
    Rc4State state;
    Rc4Setup(state, key.data(), key.size());
    Rc4Crypt(state, nullptr, 0);
    std::uint8_t buf[16] = {};
    Rc4Crypt(state, buf, sizeof buf);
    EXPECT_EQ(ToHex(buf, 16), "b2396305f03dc027ccc3524a0a1118a8");
}

}  // namespace
}  // namespace vemba
