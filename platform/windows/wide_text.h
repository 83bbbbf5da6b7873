// UTF-8 (the program's text and path form) to and from UTF-16 (the Windows API's form).
#pragma once

#include <string>
#include <string_view>

namespace vemba {

// Invalid UTF-8 or UTF-16 comes out with U+FFFD in place of the bad units.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
// UTF-8 text in the given Windows code page (CP_ACP: the system's ANSI code page); a
// character the code page lacks becomes its default character, '?'.
std::string Utf8ToCodePage(std::string_view text, unsigned codePage);
// Text in the system's ANSI code page (what older Windows APIs and libraries give) as UTF-8.
std::string AnsiToUtf8(std::string_view text);
// The system's text for a Windows error code, as UTF-8, without the trailing line break.
std::string SystemErrorText(unsigned long code);

}  // namespace vemba
