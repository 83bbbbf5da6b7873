// libFuzzer target: every reader of a received frame, on frames of any length and content.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "auth/eapol_wire.h"
#include "auth/failure_code.h"
#include "auth/frame_builder.h"

namespace {

void Require(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vemba;
    const std::span<const std::uint8_t> frame(data, size);
    constexpr MacAddress kMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    // The input also serves as name and password, so over-long names are exercised.
    const auto name = frame.first(std::min<std::size_t>(size, 100));
    const std::size_t n = std::min(name.size(), kMaxUserNameLen);

    Require(BuildIdentityFrame(kMac, frame, name).size() == 23 + n);
    for (int mode : {0, 1}) Require(BuildMd5AnswerFrame(kMac, frame, name, frame, mode).size() == 40 + n);

    const Bytes a = BuildKeyAnswerA(kMac, frame);
    const Bytes b = BuildKeyAnswerB(kMac, frame);
    Require(a.size() == 78 && b.size() == 66);
    for (std::size_t k = kOffKeyCopy; k < kOffKeyCopy + kKeyCopyLen; ++k)
        Require(a[k] == ByteAt(frame, k) && b[k] == ByteAt(frame, k));

    const std::string message = FailureMessage(frame);
    Require(message.find('\0') == std::string::npos);
    Require(message.rfind("认证失败, ", 0) == 0);

    const std::string_view head(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 4));
    (void)HasFailureCode(frame, head);
    (void)HasFailureCode(frame, "303");
    // The kind reader trusts no length the frame does not cover: a short frame is read
    // unpadded here, so the sanitizers see every byte it looks at.
    (void)ReadEapKind(std::span<const std::uint8_t>(data, size));
    (void)ReadEapKind(frame);
    return 0;
}
