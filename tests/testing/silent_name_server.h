// SPDX-License-Identifier: Apache-2.0
// SilentNameServer: a name server that takes every query and never answers,
// as a hung or overloaded one does. A resolver that asks it waits out its
// whole timeout, where a name server that is not there at all fails at once
// (the port is closed).
#ifndef ZORVEL_TESTING_SILENT_NAME_SERVER_H_
#define ZORVEL_TESTING_SILENT_NAME_SERVER_H_

#include <atomic>
#include <string>
#include <thread>

// NameServerSocket is a UDP socket bound to `address` (IPv4) at port 53.
// Throws std::runtime_error when it cannot be.
int NameServerSocket(const std::string& address);

class SilentNameServer {
 public:
  // Listens on UDP port 53 of the IPv4 address `address` (one of the
  // calling thread's network namespace, such as 127.0.0.53 in a private
  // network) and reads queries on a thread of its own. Throws
  // std::runtime_error when it cannot.
  explicit SilentNameServer(const std::string& address);
  ~SilentNameServer();
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  // The queries read so far.
  int queries() const { return queries_; }

 private:
  void Serve();

  int socket_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
  std::thread thread_;
};

#endif  // ZORVEL_TESTING_SILENT_NAME_SERVER_H_
