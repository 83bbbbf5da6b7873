// Adapter discovery: the capture devices that can carry an Ethernet login, each with
// the MAC address it uses now.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "auth/mac_address.h"

namespace vemba {

inline constexpr std::size_t kMaxAdapters = 10;

// Why a MAC could not be read; each kind has its own status-line message.
enum class MacQueryFailure {
    None,
    OpenFailed,    // the device is gone or cannot be asked ("无法打开某网卡")
    NoMemory,      // no resources for the request ("无法分配内存空间")
    QueryFailed,   // the device gave no Ethernet address ("错误，不能获取MAC地址")
};

struct AdapterInfo {
    std::string deviceName;    // capture name; opens the device for the login run
    std::string description;   // shown to the user: the library's description, or the device name
    MacAddress mac{};          // current address, wire order; zero when not read
    bool macOk = false;
    std::string macError;      // system text of a failed read (for diagnosis, not shown)
    MacQueryFailure macFailure = MacQueryFailure::None;
};

// The texts the main window reports around a listing.
inline constexpr const char* kMsgAdapterListFailed =
    "读取网卡信息失败，请检查:\n1. 是否正确安装网卡驱动（有没有“本地连接”？）\n"
    "2. 是否安装已经安装WinPcap，第一次安装后要重启系统";
inline constexpr const char* kMsgTooManyAdapters = "网卡大于10个？只管前10个了";
inline constexpr const char* kMsgAdaptersListed = "成功获取网卡参数";
inline constexpr const char* kMsgAdapterOpenFailed = "无法打开某网卡";
inline constexpr const char* kMsgNoMemory = "无法分配内存空间";
inline constexpr const char* kMsgMacQueryFailed = "错误，不能获取MAC地址";

// The message for a failed MAC read; empty for None.
const char* MacFailureMessage(MacQueryFailure failure);

// Lists the capture devices in the library's order, leaving out those that cannot
// carry an Ethernet login ("any", loopback, USB and Bluetooth monitors, netfilter
// queues, D-Bus monitors, tunnels: anything whose hardware type is not Ethernet),
// keeps at most kMaxAdapters and reads each one's MAC. An empty result means the
// listing failed (error holds the library's text) or found no adapter. When
// moreThanMax is given it tells whether further adapters were left out.
std::vector<AdapterInfo> FindCaptureAdapters(std::string& error, bool* moreThanMax = nullptr);

// Reads the current MAC of the interface named device. On failure mac is left as it
// was, error holds the system's text and failure (when given) the kind.
bool QueryAdapterMac(const std::string& device, MacAddress& mac, std::string& error,
                     MacQueryFailure* failure = nullptr);

}  // namespace vemba
