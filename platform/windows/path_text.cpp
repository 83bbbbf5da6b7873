// The Windows platform files take UTF-8 paths (and convert them to wide names themselves).
#include "platform/path_text.h"

namespace vemba {

wxString PathToWx(const std::string& path) {
    return wxString::FromUTF8(path);
}

std::string PathFromWx(const wxString& path) {
    return path.utf8_string();
}

}  // namespace vemba
