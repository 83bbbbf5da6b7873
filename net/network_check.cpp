// The network check: the first usable probe answer ends it.
#include "net/network_check.h"

namespace vemba {

std::vector<std::string> DefaultProbeHosts() {
    return {kDefaultProbeHostFirst, kDefaultProbeHostSecond};
}

bool RunNetworkCheck(const std::vector<std::string>& hosts, const HttpOptions& options) {
    for (const std::string& host : hosts) {
        if (options.cancel && options.cancel->load()) return false;
        if (host.empty()) continue;
        if (HttpProbe(host, options)) return true;
    }
    return false;
}

}  // namespace vemba
