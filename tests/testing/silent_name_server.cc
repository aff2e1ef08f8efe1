// SPDX-License-Identifier: Apache-2.0
#include "testing/silent_name_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

int NameServerSocket(const std::string& address) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(53);
  if (inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + address);
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    const std::string why = std::strerror(errno);
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot listen on " + address + ":53: " + why);
  }
  return fd;
}

SilentNameServer::SilentNameServer(const std::string& address) {
  socket_ = NameServerSocket(address);
  thread_ = std::thread(&SilentNameServer::Serve, this);
}

SilentNameServer::~SilentNameServer() {
  stop_ = true;
  thread_.join();
  close(socket_);
}

void SilentNameServer::Serve() {
  char query[1500];
  while (!stop_) {
    pollfd ready{socket_, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    if (recv(socket_, query, sizeof query, MSG_DONTWAIT) >= 0) ++queries_;
  }
}
