// A 6-byte Ethernet address and its three text forms used across the program.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vemba {

using MacAddress = std::array<std::uint8_t, 6>;

// "%02X-%02X-%02X-%02X-%02X-%02X": the run record and the update notice.
inline std::string MacTextHyphens(const MacAddress& m) {
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
}

// "%.2X:%.2X:...": the main window's MAC box.
inline std::string MacTextColons(const MacAddress& m) {
    char buf[18];
    std::snprintf(buf, sizeof buf, "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
}

// Lower-case with colons: inside the capture filter.
inline std::string MacTextFilter(const MacAddress& m) {
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return buf;
}

}  // namespace vemba
