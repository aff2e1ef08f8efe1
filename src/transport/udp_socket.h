// SPDX-License-Identifier: Apache-2.0
// UDP socket: the real DatagramSocket, IPv4 and IPv6. With the name lookup
// under it (name_lookup.h), the only code of the program that includes the
// system's socket and resolver headers.
#ifndef ZORVEL_TRANSPORT_UDP_SOCKET_H_
#define ZORVEL_TRANSPORT_UDP_SOCKET_H_

#include <cstddef>
#include <memory>

#include "transport/datagram_socket.h"

// A datagram longer than this is dropped on receipt.
inline constexpr size_t kReceiveBufferSize = 65536;
// The socket's receive buffer asked of the kernel, in bytes.
inline constexpr int kSocketReceiveBuffer = 1 << 20;

// MakeUdpSocket returns a socket that is not yet open; Open creates and binds
// it. Names are looked up in the process's table (name_lookup.h), addresses
// without a lookup.
std::unique_ptr<DatagramSocket> MakeUdpSocket();

#endif  // ZORVEL_TRANSPORT_UDP_SOCKET_H_
