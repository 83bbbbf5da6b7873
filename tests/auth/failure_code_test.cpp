// The failure-code table and how unknown or missing codes are shown.
#include "auth/failure_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vemba {
namespace {

// A zero-filled frame of len bytes with the code written from offset 30. Code bytes that fall past
// len are dropped, so with len 32 only "30" of "302" is written.
std::vector<std::uint8_t> FrameWithCode(std::string_view code, std::size_t len = 64) {
    std::vector<std::uint8_t> frame(len, 0);
    for (std::size_t k = 0; k < code.size() && 30 + k < len; ++k) frame[30 + k] = static_cast<std::uint8_t>(code[k]);
    return frame;
}

struct CodeCase {
    std::string code;
    const char* message;
};

// Known codes map to their reasons. Any other three bytes, including a trailing space or no code
// at all, give the unknown-reason text, with unprintable bytes written as lowercase \xNN.
const CodeCase kCodes[] = {
    {"302", "认证失败, 错误原因: 用户名错误(不存在)"},
    {"303", "认证失败, 错误原因: 密码错误"},
    {"305", "认证失败, 错误原因: 用户在线数限制"},
    {"328", "认证失败, 错误原因: 连续两次认证间隔时间太短"},
    {"333", "认证失败, 错误原因: 用户处于暂停期间，当前不能登陆"},
    {"127", "认证失败, 错误原因: 通用帐号余额不足支付所有的月租之和"},
    {"304", "认证失败, 未知原因, 错误代码: 304"},
    {"XYZ", "认证失败, 未知原因, 错误代码: XYZ"},
    {"32 ", "认证失败, 未知原因, 错误代码: 32 "},
    // No code at all (an authenticator that sends a plain EAP Failure).
    {std::string(3, '\0'), "认证失败, 未知原因, 错误代码: \\x00\\x00\\x00"},
    {"3\x01\xff", "认证失败, 未知原因, 错误代码: 3\\x01\\xff"},
    {"\x7f\xe8\xae", "认证失败, 未知原因, 错误代码: \\x7f\\xe8\\xae"},
};

TEST(FailureCode, MapsEachCodeToItsMessage) {
    for (const auto& c : kCodes) EXPECT_EQ(FailureMessage(FrameWithCode(c.code)), c.message) << c.code;
}

// A 32-byte frame holds two of the three code bytes, and the third reads as zero; at 33 bytes the
// whole code fits and is recognized.
TEST(FailureCode, FrameShorterThanTheCodeReadsMissingBytesAsZero) {
    EXPECT_EQ(FailureMessage(FrameWithCode("302", 32)), "认证失败, 未知原因, 错误代码: 30\\x00");
    EXPECT_EQ(FailureMessage(FrameWithCode("302", 33)), "认证失败, 错误原因: 用户名错误(不存在)");
    EXPECT_EQ(FailureMessage({}), "认证失败, 未知原因, 错误代码: \\x00\\x00\\x00");
}

// Every byte value in the middle position must leave the text after the prefix as printable ASCII.
TEST(FailureCode, UnknownCodeTextIsPrintableWhateverTheBytes) {
    const std::string prefix = "认证失败, 未知原因, 错误代码: ";
    for (int value = 0; value < 256; ++value) {
        const char b = static_cast<char>(value);
        const std::string message = FailureMessage(FrameWithCode(std::string{'9', b, '9'}));
        ASSERT_EQ(message.compare(0, prefix.size(), prefix), 0) << value;
        for (char c : message.substr(prefix.size()))
            ASSERT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << value << " gives " << message;
    }
}

// A 32-byte frame lacks the third code byte. FailureMessage reads that byte as zero, but
// HasFailureCode finds no match.
TEST(FailureCode, HasFailureCodeComparesExactlyThreeCharacters) {
    const auto frame = FrameWithCode("303");
    EXPECT_TRUE(HasFailureCode(frame, "303"));
    EXPECT_FALSE(HasFailureCode(frame, "302"));
    EXPECT_FALSE(HasFailureCode(frame, "30"));
    EXPECT_FALSE(HasFailureCode(frame, "3030"));
    EXPECT_FALSE(HasFailureCode(FrameWithCode("303", 32), "303"));
    EXPECT_FALSE(HasFailureCode({}, "303"));
}

}  // namespace
}  // namespace vemba
