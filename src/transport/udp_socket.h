// SPDX-License-Identifier: Apache-2.0
// UDP socket: the real DatagramSocket, IPv4 and IPv6. With the name lookup
// under it (name_lookup.h), the only code of the program that includes the
// system's socket and resolver headers.
#ifndef ZORVEL_TRANSPORT_UDP_SOCKET_H_
#define ZORVEL_TRANSPORT_UDP_SOCKET_H_

#include <cstddef>
#include <memory>

#include "transport/datagram_socket.h"

class SteadyClock;

// A datagram longer than this is dropped on receipt.
inline constexpr size_t kReceiveBufferSize = 65536;
// The socket's receive buffer asked of the kernel, in bytes.
inline constexpr int kSocketReceiveBuffer = 1 << 20;

// MakeUdpSocket returns a socket that is not yet open; Open creates and binds
// it. Names are looked up in the socket's own table (name_lookup.h), on
// `clock` (the host's), which must outlive the socket; addresses without a
// lookup.
std::unique_ptr<DatagramSocket> MakeUdpSocket(SteadyClock& clock);

#endif  // ZORVEL_TRANSPORT_UDP_SOCKET_H_
