// The real DatagramSocket: one IPv4 UDP socket; see udp_socket.h.
#include "snmp/udp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "run/failure.h"

namespace {

std::string SystemError(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

sockaddr_in SocketAddress(const Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(endpoint.address);
  address.sin_port = htons(endpoint.port);
  return address;
}

std::string EndpointText(const Endpoint& endpoint) {
  return DottedQuad(endpoint.address) + ":" + std::to_string(endpoint.port);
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

// Calls getaddrinfo for an IPv4 address of `host`: nullopt when the
// resolver fails only for now. Throws Failure.
std::optional<uint32_t> LookUpName(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (status == EAI_AGAIN) return std::nullopt;
  if (status != 0) {
    const std::string reason =
        status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status);
    throw Failure("cannot resolve \"" + host + "\": " + reason);
  }
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const uint32_t result = ntohl(address->sin_addr.s_addr);
  freeaddrinfo(found);
  return result;
}

class UdpSocket : public DatagramSocket {
 public:
  ~UdpSocket() override {
    if (fd_ >= 0) close(fd_);
  }

  Endpoint Open(const std::string& local_host) override;
  std::optional<uint32_t> Resolve(const std::string& host) override;
  bool Send(const Endpoint& to, std::string_view bytes) override;
  void TakePending(size_t max, const Receiver& receive) override;

 private:
  Endpoint Bind(const Endpoint& local);

  int fd_ = -1;
  // Left uninitialised: zeroing 64 KiB would touch every page of it on each
  // run, where a datagram of a few dozen bytes touches one.
  std::unique_ptr<char[]> buffer_;
};

Endpoint UdpSocket::Open(const std::string& local_host) {
  if (fd_ >= 0) throw Failure("the UDP socket is already open");
  uint32_t address = INADDR_ANY;
  if (!local_host.empty()) {
    const std::optional<uint32_t> local = Resolve(local_host);
    if (!local) throw Failure("cannot resolve \"" + local_host + "\" now");
    address = *local;
  }
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw Failure(SystemError("cannot create a UDP socket", errno));
  try {
    // Room for bursts, so a flood on the port does not push out the real
    // answers before a pass takes them. The kernel may grant less; fine.
    const int receive_buffer = kSocketReceiveBuffer;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer,
               sizeof receive_buffer);
    const Endpoint bound = Bind(Endpoint{address, 0});
    buffer_ = std::make_unique_for_overwrite<char[]>(kReceiveBufferSize);
    return bound;
  } catch (const Failure&) {
    close(fd_);
    fd_ = -1;
    throw;
  }
}

Endpoint UdpSocket::Bind(const Endpoint& local) {
  const sockaddr_in wanted = SocketAddress(local);
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&wanted), sizeof wanted)) {
    throw Failure(SystemError("cannot bind to " + EndpointText(local), errno));
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length)) {
    throw Failure(SystemError("cannot read the local address", errno));
  }
  return Endpoint{ntohl(bound.sin_addr.s_addr), ntohs(bound.sin_port)};
}

std::optional<uint32_t> UdpSocket::Resolve(const std::string& host) {
  if (host.empty()) throw Failure("the host name is empty");
  in_addr literal{};
  if (inet_pton(AF_INET, host.c_str(), &literal) == 1) {
    return ntohl(literal.s_addr);
  }
  return LookUpName(host);
}

bool UdpSocket::Send(const Endpoint& to, std::string_view bytes) {
  if (fd_ < 0) throw Failure("the UDP socket is not open");
  const sockaddr_in address = SocketAddress(to);
  ssize_t sent;
  do {
    sent = sendto(fd_, bytes.data(), bytes.size(), 0,
                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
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

void UdpSocket::TakePending(size_t max, const Receiver& receive) {
  if (fd_ < 0) return;
  // Every datagram read counts toward `max`, dropped ones included, so that
  // a flood of junk cannot hold the caller either. Each is read into the one
  // buffer and handed on from there: nothing is kept.
  for (size_t read = 0; read < max; ++read) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t size = recvfrom(
        fd_, buffer_.get(), kReceiveBufferSize, MSG_DONTWAIT | MSG_TRUNC,
        reinterpret_cast<sockaddr*>(&from), &length);
    if (size < 0) {
      if (errno == EINTR) continue;
      return;  // nothing more waiting, or an error that a send will report
    }
    if (static_cast<size_t>(size) > kReceiveBufferSize) continue;  // truncated
    if (from.sin_family != AF_INET) continue;
    receive(Endpoint{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)},
            std::string_view(buffer_.get(), static_cast<size_t>(size)));
  }
}

}  // namespace

std::unique_ptr<DatagramSocket> MakeUdpSocket() {
  return std::make_unique<UdpSocket>();
}
