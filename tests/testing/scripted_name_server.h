// SPDX-License-Identifier: Apache-2.0
// ScriptedNameServer: a small DNS server for tests, answering A and AAAA
// queries for its scripted names, each family after a delay of its own, as a
// slow or distant name server does. It counts the queries it reads, so a
// test can see how often the probe asked.
#ifndef ZORVEL_TESTING_SCRIPTED_NAME_SERVER_H_
#define ZORVEL_TESTING_SCRIPTED_NAME_SERVER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class ScriptedNameServer {
 public:
  // DNS query types.
  static constexpr uint16_t kTypeA = 1;
  static constexpr uint16_t kTypeAaaa = 28;

  // What the server knows of one name. A family without an address is
  // answered "no such record" (an empty answer), after its delay too.
  struct Name {
    std::string ipv4;  // dotted quad, or empty
    std::string ipv6;  // IPv6 address text, or empty
    std::chrono::milliseconds a_delay{0};
    std::chrono::milliseconds aaaa_delay{0};
  };

  // Listens on UDP port 53 of the IPv4 address `address` (one of the
  // calling thread's network namespace, such as 127.0.0.54 in a private
  // network) and answers on a thread of its own: each query for a name of
  // `names` (compared without case) as scripted, any other name "no such
  // name" at once. Throws std::runtime_error when it cannot listen.
  ScriptedNameServer(const std::string& address,
                     std::map<std::string, Name> names);
  ~ScriptedNameServer();
  ScriptedNameServer(const ScriptedNameServer&) = delete;
  ScriptedNameServer& operator=(const ScriptedNameServer&) = delete;

  // The queries read so far for `name` (lower case) of type `type`.
  int Queries(const std::string& name, uint16_t type) const;
  // Every query read so far.
  int queries() const { return queries_; }

 private:
  void Serve();

  std::map<std::string, Name> names_;
  int socket_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, uint16_t>, int> counts_;  // by mutex_
  std::thread thread_;
};

#endif  // ZORVEL_TESTING_SCRIPTED_NAME_SERVER_H_
