// SPDX-License-Identifier: Apache-2.0
// Socket addresses of the system as Endpoints: one conversion for the real
// socket's senders and bound address and for the resolver's answers.
#ifndef ZORVEL_TRANSPORT_SOCKET_ADDRESS_H_
#define ZORVEL_TRANSPORT_SOCKET_ADDRESS_H_

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>

#include "transport/datagram_socket.h"

// Ipv6Endpoint is the endpoint (port 0) of an IPv6 address in zone
// `scope_id`. A v4-mapped address (::ffff:a.b.c.d) is the IPv4 endpoint
// a.b.c.d: the IPv6 socket takes no IPv4 traffic.
Endpoint Ipv6Endpoint(const in6_addr& address, uint32_t scope_id);

// EndpointOf is the endpoint of an IPv4 or IPv6 socket address (IPv6 as
// Ipv6Endpoint makes it, with its port); nullopt for another kind.
std::optional<Endpoint> EndpointOf(const sockaddr* address);

#endif  // ZORVEL_TRANSPORT_SOCKET_ADDRESS_H_
