// SPDX-License-Identifier: Apache-2.0
#include "transport/name_lookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "run/failure.h"
#include "transport/socket_address.h"

namespace {

// The endpoint (port 0) of a socket address the resolver gave for
// `ipv6`'s family; nullopt for another kind.
std::optional<Endpoint> EndpointFor(const sockaddr* address, bool ipv6) {
  if (address->sa_family != (ipv6 ? AF_INET6 : AF_INET)) return std::nullopt;
  std::optional<Endpoint> endpoint = EndpointOf(address);
  if (endpoint) endpoint->port = 0;
  return endpoint;
}

// One lookup of a name for one family, shared by its thread and every
// caller waiting on it.
struct Lookup {
  FamilyAnswer answer;  // guarded by Lookups::mutex
};

// The lookups of this process. Never destroyed: a lookup thread may still
// use it while the process ends.
struct Lookups {
  std::mutex mutex;
  std::condition_variable finished;  // notified as each lookup finishes
  // The latest lookup of each name and family, finished or not.
  std::map<std::pair<std::string, bool>, std::shared_ptr<Lookup>> latest;
};

Lookups& TheLookups() {
  static Lookups* const lookups = new Lookups;
  return *lookups;
}

// The lookup of `host` for one family still running from an earlier call,
// else a new one on a detached thread. REQUIRES: lookups.mutex held.
std::shared_ptr<Lookup> Start(Lookups& lookups, const std::string& host,
                              bool ipv6, const FamilyLookup& look_up) {
  std::shared_ptr<Lookup>& latest = lookups.latest[{host, ipv6}];
  if (latest && latest->answer.kind == FamilyAnswer::kUnfinished) {
    return latest;
  }
  auto lookup = std::make_shared<Lookup>();
  try {
    // The thread owns its share of the lookup and copies of its arguments:
    // nothing it touches goes away while it runs.
    std::thread([&lookups, lookup, host, ipv6, look_up] {
      FamilyAnswer answer = look_up(host, ipv6);
      if (answer.kind == FamilyAnswer::kUnfinished) {
        answer.kind = FamilyAnswer::kForNow;
      }
      const std::lock_guard<std::mutex> lock(lookups.mutex);
      lookup->answer = std::move(answer);
      lookups.finished.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    throw Failure("cannot look up \"" + host + "\": " + error.what());
  }
  latest = lookup;
  return lookup;
}

}  // namespace

FamilyAnswer SystemLookup(const std::string& host, bool ipv6) {
  addrinfo hints{};
  hints.ai_family = ipv6 ? AF_INET6 : AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  FamilyAnswer answer;
  if (status == 0) {
    const std::optional<Endpoint> endpoint = EndpointFor(found->ai_addr, ipv6);
    freeaddrinfo(found);
    if (endpoint) {
      answer.kind = FamilyAnswer::kFound;
      answer.address = *endpoint;
    } else {
      answer.kind = FamilyAnswer::kNone;
      answer.failure = gai_strerror(EAI_FAMILY);
    }
  } else if (status == EAI_AGAIN) {
    answer.kind = FamilyAnswer::kForNow;
  } else {
    answer.kind = FamilyAnswer::kNone;
    answer.failure =
        status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status);
  }
  return answer;
}

bool Settled(const FamilyAnswer& v4, const FamilyAnswer& v6) {
  if (v4.kind == FamilyAnswer::kFound) return true;
  return v4.kind != FamilyAnswer::kUnfinished &&
         v6.kind != FamilyAnswer::kUnfinished;
}

std::optional<Endpoint> ChooseAddress(const std::string& host,
                                      const FamilyAnswer& v4,
                                      const FamilyAnswer& v6) {
  if (v4.kind == FamilyAnswer::kFound) return v4.address;
  if (v6.kind == FamilyAnswer::kFound) return v6.address;
  if (v4.kind == FamilyAnswer::kNone && v6.kind == FamilyAnswer::kNone) {
    throw Failure("cannot resolve \"" + host + "\": " + v4.failure);
  }
  return std::nullopt;
}

std::optional<Endpoint> LookUpName(const std::string& host,
                                   std::chrono::milliseconds limit,
                                   const FamilyLookup& look_up) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + limit;
  Lookups& lookups = TheLookups();
  std::unique_lock<std::mutex> lock(lookups.mutex);
  const std::shared_ptr<Lookup> v4 = Start(lookups, host, false, look_up);
  lookups.finished.wait_until(
      lock, std::min(start + kIpv6HeadStart, deadline),
      [&] { return v4->answer.kind != FamilyAnswer::kUnfinished; });
  if (v4->answer.kind == FamilyAnswer::kFound) return v4->answer.address;
  const std::shared_ptr<Lookup> v6 = Start(lookups, host, true, look_up);
  lookups.finished.wait_until(lock, deadline,
                              [&] { return Settled(v4->answer, v6->answer); });
  const FamilyAnswer answer4 = v4->answer, answer6 = v6->answer;
  lock.unlock();
  return ChooseAddress(host, answer4, answer6);
}
