// The login adapter as the network stack knows it: its interface index, tying a socket's
// traffic to it, and whether it has a route to an address. The adapter is named by its
// capture device name: the interface name on Linux ("eth0"), "\Device\NPF_{GUID}" on
// Windows.
#pragma once

#include <cstddef>
#include <string>

#include "platform/socket_io.h"

namespace vemba {

enum class AdapterRoute {
    Routed,    // a route through the adapter covers the address
    NoRoute,   // no route through the adapter: the address is reached, if at all, over another link
    Unknown,   // the routing tables could not be asked or gave another answer
};

// The interface index of the adapter named `device`; 0 with the system's error code in
// `error` when there is no such adapter (ENODEV on Linux, ERROR_DEV_NOT_EXIST on Windows).
unsigned InterfaceIndexOf(const std::string& device, int& error);

// Makes `socket`, about to connect to `to`, send through the adapter (`device`, whose
// index is `index`). 0, or the system's error code when the adapter cannot be bound.
// Linux binds the socket to the device (SO_BINDTODEVICE, which the kernel may keep for
// CAP_NET_RAW); Windows sets the socket's unicast interface (IP_UNICAST_IF, IPV6_UNICAST_IF).
int BindSocketToInterface(SocketHandle socket, const SocketAddress& to, const std::string& device, unsigned index);

// Whether the adapter with index `ifIndex` has a route to `address`. A plain route lookup
// naming the adapter is no answer: Linux then takes an address without a route to be on
// the link, so a bound connection would only fail seconds later. Linux asks the kernel
// over rtnetlink for the entry that a lookup restricted to the adapter matches; Windows
// reads the routes and the subnets of the adapter.
AdapterRoute AdapterRouteTo(unsigned ifIndex, const sockaddr* address, std::size_t length);

}  // namespace vemba
