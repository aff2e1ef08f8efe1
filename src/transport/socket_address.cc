// SPDX-License-Identifier: Apache-2.0
#include "transport/socket_address.h"

#include <arpa/inet.h>

#include <cstring>

Endpoint Ipv6Endpoint(const in6_addr& address, uint32_t scope_id) {
  if (IN6_IS_ADDR_V4MAPPED(&address)) {
    uint32_t v4;
    std::memcpy(&v4, &address.s6_addr[12], 4);
    return Endpoint{ntohl(v4), 0};
  }
  Endpoint endpoint;
  endpoint.ipv6 = true;
  std::memcpy(endpoint.address6.data(), &address, 16);
  endpoint.scope_id = scope_id;
  return endpoint;
}

std::optional<Endpoint> EndpointOf(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return Endpoint{ntohl(v4->sin_addr.s_addr), ntohs(v4->sin_port)};
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    Endpoint endpoint = Ipv6Endpoint(v6->sin6_addr, v6->sin6_scope_id);
    endpoint.port = ntohs(v6->sin6_port);
    return endpoint;
  }
  return std::nullopt;
}
