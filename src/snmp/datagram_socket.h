// DatagramSocket: the UDP socket under the SNMP manager.
//
// The real socket (udp_socket.cc) is the only code that talks to the network;
// tests use a fake that records sends and delivers scripted datagrams.
#ifndef ZORVEL_SNMP_DATAGRAM_SOCKET_H_
#define ZORVEL_SNMP_DATAGRAM_SOCKET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An IPv4 address and UDP port, both in host byte order.
struct Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

struct Datagram {
  Endpoint from;
  std::string bytes;
};

// "a.b.c.d" for an address in host byte order.
std::string DottedQuad(uint32_t address);

class DatagramSocket {
 public:
  virtual ~DatagramSocket() = default;

  // Binds to an ephemeral UDP port on `local_host` (empty: every local
  // address) and returns where it is bound. Throws Failure.
  virtual Endpoint Open(const std::string& local_host) = 0;
  // The IPv4 address of `host`: dotted quad or a name. Throws Failure with a
  // clear text when it has none.
  virtual uint32_t Resolve(const std::string& host) = 0;
  // Sends one datagram. Throws Failure.
  virtual void Send(const Endpoint& to, const std::string& bytes) = 0;
  // Appends to `out` the datagrams waiting now, at most `max` of them.
  // Never blocks; a datagram too large for the buffer is dropped.
  virtual void TakePending(std::vector<Datagram>& out, size_t max) = 0;
};

#endif  // ZORVEL_SNMP_DATAGRAM_SOCKET_H_
