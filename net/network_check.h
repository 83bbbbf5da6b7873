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

struct NetworkCheckResult {
    bool ok = false;
    // With options.bindDevice: Bound while every probe went through the adapter, else how
    // the first probe that went unbound was let off it (and bindError of a refusal).
    DeviceBinding binding = DeviceBinding::NotAsked;
    int bindError = 0;

    explicit operator bool() const { return ok; }
    bool WentUnbound() const { return vemba::WentUnbound(binding); }
};

// Probes the hosts in order and stops at the first that answers usably; a host is
// only tried when every earlier one failed. Empty host texts are skipped. ok when one
// answered. options.bindDevice keeps the probes on the login adapter, so that another
// link (Wi-Fi, a second wired adapter) cannot answer for the authenticated port.
NetworkCheckResult RunNetworkCheck(const std::vector<std::string>& hosts, const HttpOptions& options = ProbeOptions());

// The run-record line for a check that could not keep to `device`; empty when it did.
std::string UnboundCheckNotice(const std::string& device, const NetworkCheckResult& result);

}  // namespace vemba
