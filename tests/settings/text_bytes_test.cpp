// The 8-bit forms of user name, password and device name, and the 63-character notice limit.
#include "settings/text_bytes.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include <gtest/gtest.h>

namespace vemba {
namespace {

std::string Repeat(const std::string& piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

const std::string kHan = "\xE5\xBC\xA0";          // 张: 3 bytes
const std::string kEmoji = "\xF0\x9F\x98\x80";    // 4 bytes

struct FormCase {
    std::string text;
    std::string stored;  // what the 64-byte field holds before its NUL
};

TEST(ByteForm, KeepsAtMost63BytesAndNeverHalfACharacter) {
    const FormCase cases[] = {
        {Repeat("a", 63), Repeat("a", 63)},
        {Repeat("a", 64), Repeat("a", 63)},
        {Repeat(kHan, 21), Repeat(kHan, 21)},              // 63 bytes exactly
        {Repeat(kHan, 22), Repeat(kHan, 21)},
        // 64 bytes: the last 张 would be cut. (std::string on the left: GCC 12 at -O3 warns
        // falsely, -Wrestrict, on a literal + string.)
        {std::string("a") + Repeat(kHan, 21), std::string("a") + Repeat(kHan, 20)},
        {std::string("ab") + Repeat(kHan, 21), std::string("ab") + Repeat(kHan, 20)},
        {Repeat(kEmoji, 16), Repeat(kEmoji, 15)},          // 64 bytes
        {"", ""},
    };
    for (const auto& c : cases) {
        std::array<char, 64> field;
        field.fill('x');
        const bool whole = CopyByteForm(c.text, field);
        EXPECT_EQ(std::string(field.data()), c.stored) << c.text;
        EXPECT_EQ(whole, c.stored == c.text) << c.text;
        EXPECT_EQ(field[63], '\0');
    }
}

#if defined(_WIN32)
// The Windows test run has a Chinese system code page (GBK), as the campus's desktops do.
const std::string kHanForm = "\xD5\xC5";   // 张 in GBK: 2 bytes
const std::string kHangulForm = "?";       // 한 is not in GBK
#else
const std::string kHanForm = kHan;
const std::string kHangulForm = "\xED\x95\x9C";
#endif

struct CredentialCase {
    std::string text;
    std::string stored;
    bool whole;
};

// User name and password go into the login in the system's 8-bit code page: 63 bytes at
// most, cut before a character whose form would not fit whole.
TEST(CredentialForm, SystemCodePageAtMost63BytesNeverHalfACharacter) {
    const std::size_t fit = 63 / kHanForm.size();  // whole 张 in 63 bytes: 21 in UTF-8, 31 in GBK
    const CredentialCase cases[] = {
        {Repeat("a", 63), Repeat("a", 63), true},
        {Repeat("a", 64), Repeat("a", 63), false},
        {Repeat(kHan, fit), Repeat(kHanForm, fit), true},
        {Repeat(kHan, fit + 1), Repeat(kHanForm, fit), false},
        // One byte left after the last whole character: it stays empty.
        {std::string("ab") + Repeat(kHan, 31), std::string("ab") + Repeat(kHanForm, 61 / kHanForm.size()), false},
        {"\xED\x95\x9C" "x", kHangulForm + "x", true},
        {"", "", true},
    };
    for (const auto& c : cases) {
        std::array<char, 64> field;
        field.fill('x');
        EXPECT_EQ(CopyCredentialForm(c.text, field), c.whole) << c.text;
        EXPECT_EQ(std::string(field.data()), c.stored) << c.text;
        EXPECT_EQ(field[63], '\0');
        EXPECT_EQ(FitsCredentialForm(c.text, 64), c.whole) << c.text;
    }
}

TEST(ByteForm, NoticeLimitCountsCharactersNotBytes) {
    EXPECT_FALSE(IsLongerThanCredentialLimit(Repeat("a", 63)));
    EXPECT_TRUE(IsLongerThanCredentialLimit(Repeat("a", 64)));
    EXPECT_FALSE(IsLongerThanCredentialLimit(Repeat(kHan, 63)));  // 189 bytes, 63 characters
    EXPECT_TRUE(IsLongerThanCredentialLimit(Repeat(kHan, 64)));
    EXPECT_EQ(CharacterCount("a" + kHan + kEmoji + "\xFF"), 4u);
}

TEST(ByteForm, CaptureFillsTheRunFieldsFromTheTexts) {
    UserSettings s;
    s.userName = Repeat(kHan, 30);
    s.userPw = "pass word";
    s.userAdp = Repeat("d", 300);
    s.userNameBytes.fill('x');
    CaptureByteForms(s);
    EXPECT_EQ(std::string(s.userNameBytes.data()), Repeat(kHanForm, std::min<std::size_t>(30, 63 / kHanForm.size())));
    EXPECT_STREQ(s.userPwBytes.data(), "pass word");
    EXPECT_EQ(std::strlen(s.adapterDevice.data()), 255u);
    EXPECT_EQ(s.loginMode, 1);
    EXPECT_EQ(s.loginModeCount, 2);
}

TEST(ByteForm, RunParametersTakeTheFieldsUpToTheirTerminatorOrLimit) {
    UserSettings s;
    s.userNameBytes.fill('u');  // no terminator: the run still takes at most 63 bytes
    std::strcpy(s.userPwBytes.data(), "secret");
    std::strcpy(s.adapterDevice.data(), "eth1");
    s.adapterMac = {2, 0, 0, 0, 0, 1};
    s.userReTry = 4;
    s.userReLnk = 5;
    s.userRetryWait = 6;
    s.userTimeout = 7;
    s.loginMode = 1;
    s.loginModeCount = 2;
    const RunParams p = RunParamsFor(s);
    EXPECT_EQ(p.userName, std::vector<std::uint8_t>(63, 'u'));
    EXPECT_EQ(std::string(p.password.begin(), p.password.end()), "secret");
    EXPECT_EQ(p.device, "eth1");
    EXPECT_EQ(p.mac, s.adapterMac);
    EXPECT_EQ(std::tie(p.retries, p.reconnections, p.retryWait, p.timeout, p.loginMode, p.loginModeCount),
              std::make_tuple(4, 5, 6, 7, 1, 2));
}

TEST(Utf8Check, ReplacesEveryByteThatStartsNoValidSequence) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {kHan + kEmoji, kHan + kEmoji},
        {"caf\xE9", "caf\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},           // overlong '/'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xE5\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD"},           // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToValidUtf8(c.in), c.out) << c.in;
        EXPECT_EQ(IsValidUtf8(c.in), c.in == c.out) << c.in;
    }
}

}  // namespace
}  // namespace vemba
