// Keeping the network check on the login adapter: whether the adapter has a route to an
// address (asked of the kernel's routing tables), and which of a host's addresses the
// probe may try bound to it.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <span>
#include <vector>

namespace vemba {

enum class AdapterRoute {
    Routed,    // a route through the adapter covers the address
    NoRoute,   // no route through the adapter: the address is reached, if at all, over another link
    Unknown,   // the routing tables could not be asked or gave another answer
};

// Asks the kernel over rtnetlink for the routing entry that a lookup restricted to the
// adapter (RTA_OIF) matches (RTM_F_FIB_MATCH). A plain lookup with an output interface
// is no answer: with no route through that interface the kernel takes the address to be
// on the link and tries it there, so a bound connection would only fail seconds later.
AdapterRoute AdapterRouteTo(unsigned ifIndex, const sockaddr* address, socklen_t length);

// How an exchange kept to the adapter it was given.
enum class DeviceBinding {
    NotAsked,      // no adapter given: the routing tables chose the link
    Bound,         // the connection was made through the adapter
    Refused,       // the adapter could not be bound (see the error); sent unbound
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
