// The network check: the first usable probe answer ends it.
#include "net/network_check.h"


namespace vemba {

std::vector<std::string> DefaultProbeHosts() {
    return {kDefaultProbeHostFirst, kDefaultProbeHostSecond};
}

// Each probe's binding overwrites the last until one goes unbound, which then stays. For example,
// Bound, then NoRoute, then Bound leaves NoRoute. A probe that never reached the connect step
// reports NotAsked and changes nothing.
NetworkCheckResult RunNetworkCheck(const std::vector<std::string>& hosts, const HttpOptions& options) {
    NetworkCheckResult check;
    for (const std::string& host : hosts) {
        // A raised cancel flag ends the run with ok false, keeping the binding seen so far.
        if (options.cancel && options.cancel->load()) return check;
        if (host.empty()) continue;
        const HttpResult probe = HttpProbeExchange(host, options);
        if (!check.WentUnbound() && probe.binding != DeviceBinding::NotAsked) {
            check.binding = probe.binding;
            check.bindError = probe.bindError;
        }
        if (probe.ok) {
            check.ok = true;
            return check;
        }
    }
    return check;
}

std::string UnboundCheckNotice(const std::string& device, const NetworkCheckResult& result) {
    const std::string head = "网络检查未绑定网卡 " + device + ": ";
    const std::string tail = ", 按系统路由检查";
    // Only the three unbound outcomes produce text; Bound and NotAsked fall through to the empty
    // string, which marks a check that kept to its device.
    switch (result.binding) {
        case DeviceBinding::Refused:
            return head + "无法绑定(" + SocketErrorText(result.bindError) + ")" + tail;
        case DeviceBinding::NoRoute:
            return head + "该网卡没有到检查站点的路由" + tail;
        case DeviceBinding::RouteUnknown:
            return head + "无法查询该网卡的路由" + tail;
        case DeviceBinding::NotAsked:
        case DeviceBinding::Bound:
            break;
    }
    return std::string();
}

}  // namespace vemba
