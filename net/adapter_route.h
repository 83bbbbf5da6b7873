// Keeping the network check on the login adapter: which of a host's addresses the probe
// may try bound to it, given whether the adapter routes each (platform/interface_route.h).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/interface_route.h"

namespace vemba {

// How an exchange kept to the adapter it was given.
enum class DeviceBinding {
    NotAsked,      // no adapter given: the routing tables chose the link
    Bound,         // the connection was made through the adapter
    Refused,       // no such adapter, or it could not be bound (see the error); sent unbound
    NoRoute,       // the adapter has no route to any address of the host; sent unbound
    RouteUnknown,  // no route through the adapter was known and some answers were missing; sent unbound
};

// True for the three outcomes that let the exchange go out over any link.
bool WentUnbound(DeviceBinding binding);

// The fallback rule, given the route answers for a host's addresses in the order they are
// tried: every address the adapter routes is tried bound, the others not at all. Only
// when the adapter routes none of them is the host tried unbound, over all addresses.
struct BindPlan {
    DeviceBinding binding = DeviceBinding::Bound;
    std::vector<std::size_t> bound;   // indices of the addresses to try bound (when Bound)
};
BindPlan ChooseBinding(std::span<const AdapterRoute> routes);

}  // namespace vemba
