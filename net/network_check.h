// Whether the Internet is reachable: HTTP probes of well-known sites, in order.
#pragma once

#include <string>
#include <vector>

#include "net/http_client.h"

namespace vemba {

// Two large portals that answer plain HTTP on port 80 at "/" (a redirection counts
// as an answer); the settings may name others.
inline constexpr const char* kDefaultProbeHostFirst = "www.baidu.com";
inline constexpr const char* kDefaultProbeHostSecond = "www.qq.com";

std::vector<std::string> DefaultProbeHosts();

// Probes the hosts in order and stops at the first that answers usably; a host is
// only tried when every earlier one failed. Empty host texts are skipped. True when
// one answered.
bool RunNetworkCheck(const std::vector<std::string>& hosts, const HttpOptions& options = ProbeOptions());

}  // namespace vemba
