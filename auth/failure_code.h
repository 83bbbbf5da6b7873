// Turns the three-character reason code of a failed login into its message.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vemba {

// The UTF-8 message for the code at offsets 30..32 of `frame` (bytes past its
// end read as 0). "303" gives the wrong-password message. An unknown code is
// shown with its bytes: printable ASCII as it is, any other byte as \xNN, so
// the text is always valid UTF-8 and holds no NUL.
std::string FailureMessage(std::span<const std::uint8_t> frame);

// True when offsets 30..32 of `frame` hold exactly the three characters `code`.
bool HasFailureCode(std::span<const std::uint8_t> frame, std::string_view code);

}  // namespace vemba
