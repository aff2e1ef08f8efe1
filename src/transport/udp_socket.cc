// SPDX-License-Identifier: Apache-2.0
// The real DatagramSocket: an IPv4 UDP socket, and an IPv6 one opened when
// the first datagram for an IPv6 address leaves; see udp_socket.h.
#include "transport/udp_socket.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/dotted_quad.h"
#include "base/failure.h"
#include "base/steady_clock.h"
#include "transport/name_lookup.h"
#include "transport/socket_address.h"

namespace {

std::string SystemError(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// The socket address of `endpoint`, and its length in `*length`.
sockaddr_storage SocketAddress(const Endpoint& endpoint, socklen_t* length) {
  sockaddr_storage storage{};
  if (endpoint.ipv6) {
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    std::memcpy(&address->sin6_addr, endpoint.address6.data(), 16);
    address->sin6_port = htons(endpoint.port);
    address->sin6_scope_id = endpoint.scope_id;
    *length = sizeof *address;
  } else {
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(endpoint.address);
    address->sin_port = htons(endpoint.port);
    *length = sizeof *address;
  }
  return storage;
}

// "a.b.c.d:port" or "[v6%zone]:port", for failure texts.
std::string EndpointText(const Endpoint& endpoint) {
  if (!endpoint.ipv6) {
    return DottedQuad(endpoint.address) + ":" + std::to_string(endpoint.port);
  }
  char text[INET6_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET6, endpoint.address6.data(), text, sizeof text);
  std::string result = "[";
  result += text;
  if (endpoint.scope_id != 0) {
    result += '%';
    result += std::to_string(endpoint.scope_id);
  }
  result += "]:";
  result += std::to_string(endpoint.port);
  return result;
}

// True for a send error that says the agent cannot be reached now: no
// route, a route or local firewall that forbids it, an interface down, no
// buffer space. That is the network failing, not the probe.
bool IsUnreachable(int error) {
  switch (error) {
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EACCES:  // prohibit route
    case EPERM:   // local firewall
    case ENOBUFS:
      return true;
    default:
      return false;
  }
}

// The interface a zone names, by index ("2") or by name ("eth0"); 0 when
// it names none.
uint32_t InterfaceIndex(const std::string& zone) {
  if (zone.empty()) return 0;
  uint32_t index = 0;
  const char* end = zone.data() + zone.size();
  const auto [stop, error] = std::from_chars(zone.data(), end, index);
  if (error == std::errc() && stop == end) {
    char name[IF_NAMESIZE];
    return if_indextoname(index, name) != nullptr ? index : 0;
  }
  return if_nametoindex(zone.c_str());
}

// The endpoint of an IPv6 address written as text, with an optional
// "%zone". A v4-mapped address (::ffff:a.b.c.d) is the IPv4 agent a.b.c.d,
// asked on the IPv4 socket. A zone must name an interface; it is kept only
// for a link-local address, which cannot be reached without one, since the
// kernel sends and answers any other without it. Throws Failure.
Endpoint Ipv6Address(const std::string& host) {
  const size_t percent = host.find('%');
  const std::string text = host.substr(0, percent);
  in6_addr address{};
  if (inet_pton(AF_INET6, text.c_str(), &address) != 1) {
    throw Failure("\"" + host + "\" is not an IPv6 address");
  }
  uint32_t zone = 0;
  if (percent != std::string::npos) {
    zone = InterfaceIndex(host.substr(percent + 1));
    if (zone == 0) {
      throw Failure("the zone of \"" + host + "\" names no interface");
    }
  }
  Endpoint endpoint = Ipv6Endpoint(address, 0);
  if (IN6_IS_ADDR_LINKLOCAL(&address)) {
    if (zone == 0) {
      throw Failure("the link-local address \"" + host +
                    "\" needs a zone (%interface)");
    }
    endpoint.scope_id = zone;
  }
  return endpoint;
}

class UdpSocket : public DatagramSocket {
 public:
  explicit UdpSocket(SteadyClock& clock) : clock_(clock), lookups_(clock) {}
  ~UdpSocket() override {
    for (int fd : {fd_, fd6_}) {
      if (fd >= 0) close(fd);
    }
  }

  Endpoint Open(const std::string& local_host) override;
  void LookUpEarly(const std::string& host) override;
  Resolution Resolve(const std::string& host,
                     int64_t give_up_steady_ms) override;
  bool Send(const Endpoint& to, std::string_view bytes) override;
  void TakePending(size_t max, const Receiver& receive,
                   const std::function<bool()>& stop) override;

 private:
  // A bound socket of `local`'s family on `local`. Throws Failure.
  static int BoundSocket(const Endpoint& local, Endpoint* out_bound);
  // The IPv6 socket, opened on first use. Throws Failure.
  int Ipv6Socket();
  // Reads one datagram from `fd` and hands it on; false when none waits.
  bool TakeOne(int fd, const Receiver& receive);

  SteadyClock& clock_;
  NameLookups lookups_;
  int fd_ = -1;   // IPv4, opened by Open
  int fd6_ = -1;  // IPv6, opened by the first datagram for an IPv6 address
  // Left uninitialised: zeroing 64 KiB would touch every page of it on each
  // run, where a datagram of a few dozen bytes touches one.
  std::unique_ptr<char[]> buffer_;
};

Endpoint UdpSocket::Open(const std::string& local_host) {
  if (fd_ >= 0) throw Failure("the UDP socket is already open");
  Endpoint local;  // 0.0.0.0: every local address
  if (!local_host.empty()) {
    const Resolution resolution =
        Resolve(local_host, clock_.SteadyMs() + kLocalNameLimit.count());
    const std::optional<Endpoint>& resolved = resolution.address;
    if (!resolved) {
      throw Failure(
          "cannot resolve \"" + local_host + "\" now" +
          (resolution.cannot_run.empty()
               ? ""
               : ": the lookup could not run (" + resolution.cannot_run + ")"));
    }
    if (resolved->ipv6) {
      throw Failure("the local address \"" + local_host + "\" is not IPv4");
    }
    local = *resolved;
  }
  Endpoint bound;
  fd_ = BoundSocket(local, &bound);
  buffer_ = std::make_unique_for_overwrite<char[]>(kReceiveBufferSize);
  return bound;
}

int UdpSocket::BoundSocket(const Endpoint& local, Endpoint* out_bound) {
  const char* kind = local.ipv6 ? "an IPv6" : "a";
  const int fd =
      socket(local.ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    throw Failure(SystemError(
        std::string("cannot create ") + kind + " UDP socket", errno));
  }
  // Room for bursts, so a flood on the port does not push out the real
  // answers before a pass takes them. The kernel may grant less; fine.
  const int receive_buffer = kSocketReceiveBuffer;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  if (local.ipv6) {
    const int only = 1;  // IPv4 goes through the IPv4 socket alone
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  }
  socklen_t length = 0;
  const sockaddr_storage wanted = SocketAddress(local, &length);
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  std::string failure;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&wanted), length)) {
    failure = SystemError("cannot bind to " + EndpointText(local), errno);
  } else if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound),
                         &bound_length)) {
    failure = SystemError("cannot read the local address", errno);
  }
  if (!failure.empty()) {
    close(fd);
    throw Failure(failure);
  }
  *out_bound = EndpointOf(reinterpret_cast<const sockaddr*>(&bound)).value();
  return fd;
}

int UdpSocket::Ipv6Socket() {
  if (fd6_ < 0) {
    Endpoint any6;  // [::]:0
    any6.ipv6 = true;
    Endpoint bound;
    fd6_ = BoundSocket(any6, &bound);
  }
  return fd6_;
}

// True when `host` is a name to look up: not empty, no IPv4 address, and
// no ":" (a name holds none, so that can only be an IPv6 address).
bool IsName(const std::string& host) {
  in_addr literal{};
  return !host.empty() && inet_pton(AF_INET, host.c_str(), &literal) != 1 &&
         host.find(':') == std::string::npos;
}

void UdpSocket::LookUpEarly(const std::string& host) {
  try {
    if (IsName(host)) lookups_.LookUpEarly(host);
  } catch (...) {
    // Resolve asks again.
  }
}

Resolution UdpSocket::Resolve(const std::string& host,
                              int64_t give_up_steady_ms) {
  if (host.empty()) throw Failure("the host name is empty");
  in_addr literal{};
  if (inet_pton(AF_INET, host.c_str(), &literal) == 1) {
    return {Endpoint{ntohl(literal.s_addr), 0}, ""};
  }
  // A name holds no ":", so this can only be an IPv6 address.
  if (host.find(':') != std::string::npos) return {Ipv6Address(host), ""};
  return lookups_.Resolve(host, give_up_steady_ms);
}

bool UdpSocket::Send(const Endpoint& to, std::string_view bytes) {
  if (fd_ < 0) throw Failure("the UDP socket is not open");
  const int fd = to.ipv6 ? Ipv6Socket() : fd_;
  socklen_t length = 0;
  const sockaddr_storage address = SocketAddress(to, &length);
  ssize_t sent;
  do {
    sent = sendto(fd, bytes.data(), bytes.size(), 0,
                  reinterpret_cast<const sockaddr*>(&address), length);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    if (IsUnreachable(errno)) return false;
    throw Failure(SystemError("cannot send to " + EndpointText(to), errno));
  }
  if (static_cast<size_t>(sent) != bytes.size()) {
    throw Failure("short send to " + EndpointText(to));
  }
  return true;
}

void UdpSocket::TakePending(size_t max, const Receiver& receive,
                            const std::function<bool()>& stop) {
  // Every datagram read counts toward `max`, dropped ones included, so that
  // a flood of junk cannot hold the caller either. The two sockets take
  // turns, so a flood on one cannot shut out answers on the other.
  bool more4 = fd_ >= 0, more6 = fd6_ >= 0;
  for (size_t read = 0; read < max && (more4 || more6) && !(stop && stop());) {
    if (more4) {
      more4 = TakeOne(fd_, receive);
      read += more4;
    }
    if (more6 && read < max) {
      more6 = TakeOne(fd6_, receive);
      read += more6;
    }
  }
}

bool UdpSocket::TakeOne(int fd, const Receiver& receive) {
  // Each datagram is read into the one buffer and handed on from there:
  // nothing is kept.
  sockaddr_storage from{};
  socklen_t length = sizeof from;
  ssize_t size;
  do {
    size = recvfrom(fd, buffer_.get(), kReceiveBufferSize,
                    MSG_DONTWAIT | MSG_TRUNC,
                    reinterpret_cast<sockaddr*>(&from), &length);
  } while (size < 0 && errno == EINTR);
  if (size < 0)
    return false;  // nothing more waiting, or an error a send reports
  if (static_cast<size_t>(size) > kReceiveBufferSize) return true;  // truncated
  const std::optional<Endpoint> sender =
      EndpointOf(reinterpret_cast<const sockaddr*>(&from));
  if (sender) {
    receive(*sender,
            std::string_view(buffer_.get(), static_cast<size_t>(size)));
  }
  return true;
}

}  // namespace

std::unique_ptr<DatagramSocket> MakeUdpSocket(SteadyClock& clock) {
  return std::make_unique<UdpSocket>(clock);
}
