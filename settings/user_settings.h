// The record that carries the user's settings from the main window to a login run.
#pragma once

#include <array>
#include <string>

#include "auth/mac_address.h"

namespace vemba {

// The persisted fields carry the names of their ini keys; their defaults and ranges are in
// the settings table (settings_table.h).
struct UserSettings {
    std::string userName;                  // ini userName, as typed (UTF-8)
    std::array<char, 64> userNameBytes{};  // 8-bit form sent as identity: at most 63 bytes + NUL
    std::string userPw;                    // protected store, as typed (UTF-8)
    std::array<char, 64> userPwBytes{};    // 8-bit form hashed in the MD5 answer: at most 63 bytes + NUL
    std::string userAdp;                   // ini userAdp: device name of the chosen adapter, its own bytes
    std::array<char, 256> adapterDevice{}; // 8-bit form opened by the run: at most 255 bytes + NUL
    int adapterIndex = 0;                  // index of the chosen adapter in the adapter list
    MacAddress adapterMac{};               // the chosen adapter's current MAC
    bool userIsRmPw = false;
    bool userIsAutoRun = false;
    bool userIsAutoLnk = false;
    int userReTry = 0;                     // retries of a failed login
    int userReLnk = 0;                     // reconnections in a row after a loss
    bool isRunLog = false;                 // write RunLog.txt (read from the ini file only)
    int userRetryWait = 0;                 // index i: 5 * i seconds
    int userTimeout = 0;                   // 0: no limit, else minutes
    int loginMode = 0;                     // login mode a run begins with; every save sets kFirstLoginMode
    int loginModeCount = 0;                // number of login modes; every save sets kLoginModeCount
};

}  // namespace vemba
