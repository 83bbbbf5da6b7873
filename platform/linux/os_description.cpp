// The system description from uname.
#include "platform/os_description.h"

#include <sys/utsname.h>

namespace vemba {

std::string OsDescription() {
    utsname u{};
    if (::uname(&u) != 0) return "Linux";
    return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

}  // namespace vemba
