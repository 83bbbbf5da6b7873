// Opens an address in the user's default browser or mail program.
#pragma once

#include <string>

namespace vemba {

// Hands `address` (UTF-8) to the desktop's default handler without waiting for it; a
// failed launch is silent. The caller has checked that the address is one it may open.
bool OpenInBrowser(const std::string& address);

}  // namespace vemba
