// What one login run is given: the user's credentials in their 8-bit forms, the adapter
// and the run's limits. The main window and the command-line client fill it in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "auth/mac_address.h"

namespace vemba {

struct RunParams {
    std::vector<std::uint8_t> userName;  // identity bytes sent on the wire, no terminator
    std::vector<std::uint8_t> password;  // bytes hashed in the MD5 answer, no terminator
    std::string device;                  // capture device name, as bytes the capture library takes
    MacAddress mac{};                    // the adapter's current address
    int loginMode = 1;                   // login mode the run begins with
    int loginModeCount = 2;              // number of login modes ("303" switches between them)
    int retries = 0;                     // retries of a failed login (a connection makes R + 1 attempts)
    int reconnections = 0;               // reconnections allowed in a row after a loss
    int retryWait = 0;                   // index i of the retry wait: 5 * i seconds
    int timeout = 0;                     // on-line time-out index: 0 no limit, else i * 60 + 15 s
};

}  // namespace vemba
