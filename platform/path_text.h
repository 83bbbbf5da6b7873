// File paths between the platform's file calls (std::string) and the toolkit's text: on
// Linux the bytes of the file-name encoding, which may hold bytes that are not UTF-8; on
// Windows UTF-8, which the platform files turn into the system's wide names.
#pragma once

#include <string>

#include <wx/string.h>

namespace vemba {

wxString PathToWx(const std::string& path);
std::string PathFromWx(const wxString& path);

}  // namespace vemba
