// The 8-bit form of the user's texts on Windows: the system's ANSI code page.
#include "platform/system_text.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace vemba {

std::string ToSystemCodePage(std::string_view utf8) { return Utf8ToCodePage(utf8, CP_ACP); }

}  // namespace vemba
