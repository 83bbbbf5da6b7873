// The fallback rule for binding the probe to the login adapter.
#include "net/adapter_route.h"

namespace vemba {

// True only for Refused, NoRoute and RouteUnknown; any other binding gives false.
bool WentUnbound(DeviceBinding binding) {
    return binding == DeviceBinding::Refused || binding == DeviceBinding::NoRoute ||
           binding == DeviceBinding::RouteUnknown;
}

// Collects the indices of Routed adapters. With none, the binding is RouteUnknown if any route is
// Unknown and NoRoute otherwise, so an empty span gives NoRoute.
BindPlan ChooseBinding(std::span<const AdapterRoute> routes) {
    BindPlan plan;
    bool unknown = false;
    for (std::size_t i = 0; i < routes.size(); ++i) {
        if (routes[i] == AdapterRoute::Routed) plan.bound.push_back(i);
        unknown = unknown || routes[i] == AdapterRoute::Unknown;
    }
    if (plan.bound.empty()) plan.binding = unknown ? DeviceBinding::RouteUnknown : DeviceBinding::NoRoute;
    return plan;
}

}  // namespace vemba
