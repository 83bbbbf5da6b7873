// HMAC-MD5 against RFC 2202, and the key-length rules the key answers rely on.
#include "crypto/hmac_md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/md5.h"
#include "tests/crypto/hex.h"

namespace vemba {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

// Takes data first and key second, the reverse of the Case field order, which is why the loop
// passes data before key.
std::string Hmac(const std::vector<std::uint8_t>& data, const std::vector<std::uint8_t>& key) {
    std::uint8_t out[16];
    HmacMd5(data.data(), data.size(), key.data(), key.size(), out);
    return ToHex(out, 16);
}

// Copies the characters only, with no terminating zero, so "Jefe" is a 4-byte key.
std::vector<std::uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

TEST(HmacMd5, Rfc2202Cases) {
    struct Case {
        std::vector<std::uint8_t> key;
        std::vector<std::uint8_t> data;
        const char* mac;
    };
    const Case cases[] = {
        {std::vector<std::uint8_t>(16, 0x0b), Text("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
        {Text("Jefe"), Text("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738"},
        {std::vector<std::uint8_t>(16, 0xaa), std::vector<std::uint8_t>(50, 0xdd), "56be34521d144c88dbb8c733f0e8b3f6"},
        {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::vector<std::uint8_t>(50, 0xcd),
         "697eaf0aca3a3aea3a75164746ffaa79"},
        {std::vector<std::uint8_t>(16, 0x0c), Text("Test With Truncation"), "56461ef2342edc00f9bab995690efd4c"},
        // 80-byte keys: hashed to 16 bytes first.
        {std::vector<std::uint8_t>(80, 0xaa), Text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {std::vector<std::uint8_t>(80, 0xaa),
         Text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "6f630fad67cda0ee1fb1f562db3aa53e"},
    };
    // Adds one to the index so the failure message shows the case number counted from 1.
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(Hmac(cases[k].data, cases[k].key), cases[k].mac) << "RFC 2202 case " << k + 1;
}

// A 64-byte key fills exactly one MD5 block. The expected result differs from the result with the
// key's digest used as the key, which shows that only keys longer than the block are hashed.
TEST(HmacMd5, KeyOfExactlyOneBlockIsUsedAsItComes) {
    const std::vector<std::uint8_t> key(64, 0xaa);
    const auto data = Text("Test Using a Key of Exactly One Block");
    // Value from an independent implementation (Python hmac).
    EXPECT_EQ(Hmac(data, key), "2c651e95c6b5c4de3afb7acdf0ea4b8e");

    // Hashing it would give a different result.
    std::uint8_t hashed[16];
    // Computes the key's digest with the streaming calls, apart from HMAC, so the comparison does
    // not go through HmacMd5's own key handling.
    Md5Context ctx;
    Md5Init(ctx);
    Md5Update(ctx, key.data(), key.size());
    Md5Final(ctx, hashed);
    EXPECT_NE(Hmac(data, key), Hmac(data, {hashed, hashed + 16}));
}

// At 65 bytes the key is one past the block, so HMAC must replace it with its 16-byte digest. The
// bytes are k * 7 cut to 8 bits; for k = 40 that is 280 - 256 = 24.
TEST(HmacMd5, KeyLongerThanOneBlockEqualsItsDigestAsKey) {
    std::vector<std::uint8_t> key(65);
    for (std::size_t k = 0; k < key.size(); ++k) key[k] = static_cast<std::uint8_t>(k * 7);
    std::uint8_t hashed[16];
    Md5Context ctx;
    Md5Init(ctx);
    Md5Update(ctx, key.data(), key.size());
    Md5Final(ctx, hashed);
    const auto data = Text("key answer body");
    EXPECT_EQ(Hmac(data, key), Hmac(data, {hashed, hashed + 16}));
}

// HMAC pads a short key with zero bytes up to the block. So one key byte and the same byte
// followed by zeros give the same MAC, for every length up to 64.
TEST(HmacMd5, OneByteKeyEqualsThatByteZeroExtended) {
    const auto data = FromHex("0103003c01001000000000000000012233445566778899aabbccddeeff0011223344");
    for (int keyValue : {0x00, 0x01, 0x7f, 0xff}) {
        const auto keyByte = static_cast<std::uint8_t>(keyValue);
        const std::string one = Hmac(data, {keyByte});
        // Stops at 64, because a longer key would be hashed first and would no longer match the
        // one-byte key.
        for (std::size_t len : {2, 16, 63, 64}) {
            std::vector<std::uint8_t> extended(len, 0);
            extended[0] = keyByte;
            EXPECT_EQ(one, Hmac(data, extended)) << "key byte " << int{keyByte} << " extended to " << len;
        }
    }
}

TEST(HmacMd5, EmptyDataAndEmptyKeyAreSafe) {
    std::uint8_t out[16];
    // With both lengths zero, the null pointers must never be read.
    HmacMd5(nullptr, 0, nullptr, 0, out);
    // HMAC-MD5("", "") from an independent implementation.
    EXPECT_EQ(ToHex(out, 16), "74e6f7298a9c2d168935f58c001bad88");
}

}  // namespace
}  // namespace vemba
