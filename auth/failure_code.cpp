// Failure-code table of the authenticator and the message of each code.
#include "auth/failure_code.h"

#include <cstdio>

#include "auth/eapol_wire.h"

namespace vemba {
namespace {

struct KnownCode {
    std::string_view code;
    std::string_view message;
};

// FailureMessage checks these entries in order, and the first entry whose code matches wins, so a
// repeated code would never reach its later message.
constexpr KnownCode kKnownCodes[] = {
    {"302", "认证失败, 错误原因: 用户名错误(不存在)"},
    {"303", "认证失败, 错误原因: 密码错误"},
    {"305", "认证失败, 错误原因: 用户在线数限制"},
    {"328", "认证失败, 错误原因: 连续两次认证间隔时间太短"},
    {"333", "认证失败, 错误原因: 用户处于暂停期间，当前不能登陆"},
    {"127", "认证失败, 错误原因: 通用帐号余额不足支付所有的月租之和"},
};

constexpr std::string_view kUnknownPrefix = "认证失败, 未知原因, 错误代码: ";

}  // namespace

bool HasFailureCode(std::span<const std::uint8_t> frame, std::string_view code) {
    // A code whose length differs from kFailureCodeLen never matches, not even as a prefix of the
    // frame's code.
    if (code.size() != kFailureCodeLen) return false;
    // ByteAt reads past the frame's end as 0, so a short frame can match no table code, since none
    // contains a zero byte.
    for (std::size_t k = 0; k < kFailureCodeLen; ++k)
        if (ByteAt(frame, kOffFailureCode + k) != static_cast<std::uint8_t>(code[k])) return false;
    return true;
}

std::string FailureMessage(std::span<const std::uint8_t> frame) {
    for (const auto& known : kKnownCodes)
        if (HasFailureCode(frame, known.code)) return std::string(known.message);

    std::string message(kUnknownPrefix);
    for (std::size_t k = 0; k < kFailureCodeLen; ++k) {
        const std::uint8_t byte = ByteAt(frame, kOffFailureCode + k);
        // Only 0x20..0x7E are copied as they are. Every other byte, including each byte of a
        // multi-byte UTF-8 sequence, is escaped, which keeps the message valid UTF-8.
        if (byte >= 0x20 && byte < 0x7F) {
            message += static_cast<char>(byte);
        } else {
            // Not printable ASCII (an authenticator without codes leaves zeros here).
            char escaped[5];
            // Five bytes hold the four characters of \xNN plus the NUL, so nothing is cut off. For
            // example, byte 0 becomes \x00 and 0xE8 becomes \xe8.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            message += escaped;
        }
    }
    return message;
}

}  // namespace vemba
