// The record that carries the user's settings from the main window to a login run.
#pragma once

#include <array>
#include <string>

#include "auth/mac_address.h"

namespace vemba {

struct UserSettings {
    std::string userName;                  // ini userName, as typed (UTF-8)
    std::array<char, 64> userNameBytes{};  // 8-bit form sent as identity: at most 63 bytes + NUL
    std::string userPw;                    // protected store, as typed (UTF-8)
    std::array<char, 64> userPwBytes{};    // 8-bit form hashed in the MD5 answer: at most 63 bytes + NUL
    std::string userAdp;                   // ini userAdp: device name of the chosen adapter
    std::array<char, 256> adapterDevice{}; // 8-bit form opened by the run: at most 255 bytes + NUL
    int adapterIndex = 0;                  // index of the chosen adapter in the adapter list
    MacAddress adapterMac{};               // the chosen adapter's current MAC
    bool userIsRmPw = false;
    bool userIsAutoRun = false;
    bool userIsAutoLnk = false;
    int userReTry = 0;                     // retries of a failed login, 0 to 10
    int userReLnk = 0;                     // reconnections in a row after a loss, 0 to 10
    bool isRunLog = false;                 // write RunLog.txt (read from the ini file only)
    int userRetryWait = 0;                 // index i: 5 * i seconds, 0 to 6
    int userTimeout = 0;                   // 0: no limit, else minutes 1 to 9
    int loginMode = 0;                     // login mode a run begins with; every save sets 1
    int loginModeCount = 0;                // number of login modes; every save sets 2
};

// Start values of the persisted fields when the settings file lacks a key.
inline constexpr int kDefaultReTry = 3;
inline constexpr int kDefaultReLnk = 3;
inline constexpr int kDefaultRetryWait = 3;
inline constexpr int kDefaultTimeout = 5;

}  // namespace vemba
