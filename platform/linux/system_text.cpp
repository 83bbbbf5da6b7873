// The Linux desktop's locales are UTF-8: the 8-bit form is the text itself.
#include "platform/system_text.h"

namespace vemba {

std::string ToSystemCodePage(std::string_view utf8) { return std::string(utf8); }

}  // namespace vemba
