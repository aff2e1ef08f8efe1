// SPDX-License-Identifier: Apache-2.0
// DatagramSocket: the UDP socket under the SNMP manager.
//
// The real socket (udp_socket.cc) is the only code that talks to the network;
// tests use a fake that records sends and delivers scripted datagrams.
#ifndef ZORVEL_TRANSPORT_DATAGRAM_SOCKET_H_
#define ZORVEL_TRANSPORT_DATAGRAM_SOCKET_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// An IPv4 or IPv6 address and a UDP port. IPv4: `address` in host byte
// order. IPv6: `ipv6` set, the 16 bytes of the address in `address6` and
// its zone (the interface index of a link-local address, else 0) in
// `scope_id`; `address` stays 0. The port is in host byte order.
struct Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
  bool ipv6 = false;
  std::array<uint8_t, 16> address6{};
  uint32_t scope_id = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// What a lookup says of a host: its address, or why it has none now.
struct Resolution {
  std::optional<Endpoint> address;
  // With no address: what stopped the lookup when it could not run at all
  // (no thread could be made for it, or the resolver lacked memory, a file
  // or a socket), e.g. "no thread could be made for it: Resource
  // temporarily unavailable". Empty when the address is only not there yet
  // or the resolver cannot answer just now.
  std::string cannot_run;
  friend bool operator==(const Resolution&, const Resolution&) = default;
};

// A datagram kept after it was taken (tests, agents).
struct Datagram {
  Endpoint from;
  std::string bytes;
};

class DatagramSocket {
 public:
  // Called for each datagram taken, with its sender and its bytes. The bytes
  // sit in the socket's one receive buffer: they are valid only until the
  // call returns or calls TakePending again.
  using Receiver =
      std::function<void(const Endpoint& from, std::string_view bytes)>;

  virtual ~DatagramSocket() = default;

  // Binds the IPv4 socket to an ephemeral UDP port on `local_host` (empty:
  // every local address; else an IPv4 one) and returns where it is bound.
  // Throws Failure.
  virtual Endpoint Open(const std::string& local_host) = 0;
  // Starts looking up `host` now, so that a later Resolve finds its address
  // there: nothing for an address, an empty text, or a name found or being
  // looked up already. Never blocks and never throws; a lookup that cannot
  // start now is asked again by Resolve.
  virtual void LookUpEarly(const std::string& host) = 0;
  // The address of `host` (port 0): a dotted quad, an IPv6 address (a
  // v4-mapped one is IPv4; a zone, by interface name or index, must name an
  // interface and is needed and kept for a link-local one only), or a name.
  // A name's address found once is kept for the run. Its IPv4 address is
  // preferred: an IPv6 one is taken once the IPv4 lookup has finished
  // without one, or at `give_up_steady_ms` (milliseconds of the run's
  // steady clock, SteadyClock::SteadyMs) when IPv4 is still unfinished.
  // Waits for the lookup until then at the latest, never longer. No
  // address when there is none by then, or the resolver cannot answer just
  // now: a request to it is lost, as one lost on the wire. No address and
  // `cannot_run` set when the lookups of the name finished without one and
  // at least one of them could not run at all, none failing for now. Throws
  // Failure with a clear text when the host is empty, is no address, or has
  // none.
  virtual Resolution Resolve(const std::string& host,
                             int64_t give_up_steady_ms) = 0;
  // Sends one datagram; an IPv6 one from a second socket, opened on first
  // use. Returns false when the network cannot carry it now
  // (no route, a route or firewall that forbids it, no buffer space): it is
  // lost, as one lost on the wire. Throws Failure for a fault of the socket,
  // or when the system has no IPv6 and the datagram is for an IPv6 address.
  virtual bool Send(const Endpoint& to, std::string_view bytes) = 0;
  // Hands the datagrams waiting now to `receive`, one at a time, at most
  // `max` of them (dropped ones count too), and stops before the next one
  // once `stop` (when set) is true: what is left waits for the next call.
  // Never blocks; a datagram too large for the buffer is dropped. `receive`
  // may call TakePending again; when it throws, the exception passes on and
  // the datagrams not yet taken stay waiting.
  virtual void TakePending(size_t max, const Receiver& receive,
                           const std::function<bool()>& stop) = 0;
};

#endif  // ZORVEL_TRANSPORT_DATAGRAM_SOCKET_H_
