// The system's 8-bit text form: the bytes in which the user name and the password go
// into a login (the identity, the MD5 answer).
#pragma once

#include <string>
#include <string_view>

namespace vemba {

// `utf8` in the system's 8-bit code page. On Linux that is the text as it stands: the
// desktop's locales are UTF-8. On Windows it is the ANSI code page (GBK on a Chinese
// system), as the authenticators of a Windows campus expect; a character the code page
// cannot hold comes out as the code page's default character ('?').
std::string ToSystemCodePage(std::string_view utf8);

}  // namespace vemba
