// Linux file names are bytes: the file-name converter keeps the ones that are not UTF-8.
#include "platform/path_text.h"

namespace vemba {

wxString PathToWx(const std::string& path) {
    return wxString(path.c_str(), *wxConvFileName);
}

std::string PathFromWx(const wxString& path) {
    return std::string(path.fn_str());
}

}  // namespace vemba
