// SPDX-License-Identifier: Apache-2.0
#include "transport/name_lookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "base/failure.h"
#include "base/steady_clock.h"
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

// The text of `error`, read safely on any thread.
std::string ErrorText(int error) {
  char buffer[128];
  // GNU strerror_r: the text, in `buffer` or a static one.
  return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace

FamilyAnswer SystemLookup(const std::string& host, bool ipv6) {
  addrinfo hints{};
  hints.ai_family = ipv6 ? AF_INET6 : AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  const int error = errno;  // what failed, for EAI_SYSTEM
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
    // The resolver cannot answer now: no verdict on the name.
    answer.kind = FamilyAnswer::kForNow;
  } else if (status == EAI_MEMORY || status == EAI_SYSTEM) {
    // The system lacks what the resolver needs to ask (memory, a socket, a
    // file under a resource limit): the lookup could not run.
    answer.kind = FamilyAnswer::kCannotRun;
    answer.failure = "the resolver failed: " +
                     (status == EAI_SYSTEM ? ErrorText(error)
                                           : std::string(gai_strerror(status)));
  } else {
    answer.kind = FamilyAnswer::kNone;
    answer.failure = gai_strerror(status);
  }
  return answer;
}

void StartDetachedThread(std::function<void()> work) {
  std::thread(std::move(work)).detach();
}

Resolution ChooseAddress(const std::string& host, const FamilyAnswer& v4,
                         const FamilyAnswer& v6) {
  if (v4.kind == FamilyAnswer::kFound) return {v4.address, ""};
  if (v6.kind == FamilyAnswer::kFound) return {v6.address, ""};
  if (v4.kind == FamilyAnswer::kNone && v6.kind == FamilyAnswer::kNone) {
    throw Failure("cannot resolve \"" + host + "\": " + v4.failure);
  }
  // A family failing for now may still find it: the network is the cause,
  // as for a request lost on the wire.
  if (v4.kind == FamilyAnswer::kForNow || v6.kind == FamilyAnswer::kForNow) {
    return {};
  }
  const FamilyAnswer& stopped = v4.kind == FamilyAnswer::kCannotRun ? v4 : v6;
  return {std::nullopt, stopped.failure};
}

// The lookups of one family of one name.
struct FamilyState {
  FamilyAnswer answer;  // kUnfinished while running or before any start
  bool running = false;
  int starts = 0;          // lookups started so far
  int64_t started_ms = 0;  // when the latest lookup started from a call

  // Not running, and with no address and no definite no yet.
  bool MayStart() const {
    return !running && answer.kind != FamilyAnswer::kFound &&
           answer.kind != FamilyAnswer::kNone;
  }
};

struct NameLookups::Table {
  FamilyLookup look_up;
  ThreadStarter start_thread;
  std::mutex mutex;
  std::condition_variable changed;  // notified as each lookup finishes
  struct Families {
    FamilyState v4, v6;
    FamilyState& Of(bool ipv6) { return ipv6 ? v6 : v4; }
  };
  std::map<std::string, Families> names;  // guarded by mutex
};

namespace {

using Table = NameLookups::Table;

// Records how the lookup of `name`'s family ended and wakes the waiters;
// with `chain`, when IPv4 ended without an address and IPv6 may start,
// marks IPv6 running and returns true: the caller's thread asks it next.
// Reads no clock: only IPv4's start time is ever used (IPv6's head start).
bool Finish(Table& table, const std::string& name, bool ipv6,
            FamilyAnswer answer) {
  const std::lock_guard<std::mutex> lock(table.mutex);
  Table::Families& families = table.names[name];
  FamilyState& state = families.Of(ipv6);
  if (answer.kind == FamilyAnswer::kUnfinished) {
    answer.kind = FamilyAnswer::kForNow;
  }
  const bool chain =
      !ipv6 && answer.kind != FamilyAnswer::kFound && families.v6.MayStart();
  state.answer = std::move(answer);
  state.running = false;
  if (chain) {
    families.v6.answer = FamilyAnswer{};
    families.v6.running = true;
    ++families.v6.starts;
  }
  table.changed.notify_all();
  return chain;
}

// The body of a lookup thread: asks the resolver for `name` in one family,
// then in IPv6 when IPv4 found nothing. Nothing escapes it: running out of
// memory is a lookup that could not run, any other failure one failing for
// now.
void LookUpOnThread(const std::shared_ptr<Table>& table,
                    const std::string& name, bool ipv6) noexcept {
  for (bool more = true; more; ipv6 = true) {
    FamilyAnswer answer;
    try {
      answer = table->look_up(name, ipv6);
    } catch (const std::bad_alloc&) {
      answer = FamilyAnswer{};
      answer.kind = FamilyAnswer::kCannotRun;
      answer.failure = "out of memory";  // held in place: no allocation
    } catch (...) {
      answer = FamilyAnswer{};
      answer.kind = FamilyAnswer::kForNow;
    }
    try {
      more = Finish(*table, name, ipv6, std::move(answer));
    } catch (...) {
      more = false;  // the lock cannot fail on a working system
    }
  }
}

// Starts a lookup of `name`'s family at `now_ms`. On a thread that cannot
// be made, the family's lookup could not run. REQUIRES: table.mutex held,
// state.MayStart().
void Start(const std::shared_ptr<Table>& table, const std::string& name,
           bool ipv6, FamilyState& state, int64_t now_ms) {
  state.answer = FamilyAnswer{};
  state.running = true;
  ++state.starts;
  state.started_ms = now_ms;
  try {
    // The thread owns its share of the table and a copy of the name:
    // nothing it touches goes away while it runs.
    table->start_thread(
        [table, name, ipv6] { LookUpOnThread(table, name, ipv6); });
  } catch (const std::system_error& error) {
    state.running = false;
    state.answer.kind = FamilyAnswer::kCannotRun;
    state.answer.failure =
        "no thread could be made for it: " + error.code().message();
  } catch (...) {
    state.running = false;
    state.answer.kind = FamilyAnswer::kCannotRun;
    state.answer.failure = "no thread could be made for it: out of memory";
  }
}

}  // namespace

NameLookups::NameLookups(SteadyClock& clock, FamilyLookup look_up,
                         ThreadStarter start_thread)
    : clock_(&clock), table_(std::make_shared<Table>()) {
  table_->look_up = std::move(look_up);
  table_->start_thread = std::move(start_thread);
}

void NameLookups::LookUpEarly(const std::string& name) {
  try {
    const std::lock_guard<std::mutex> lock(table_->mutex);
    FamilyState& v4 = table_->names[name].v4;
    if (v4.MayStart()) Start(table_, name, false, v4, clock_->SteadyMs());
  } catch (...) {
    // Nothing started: Resolve asks again.
  }
}

Resolution NameLookups::Resolve(const std::string& name, int64_t give_up_ms) {
  std::unique_lock<std::mutex> lock(table_->mutex);
  Table::Families& families = table_->names[name];
  FamilyState &v4 = families.v4, &v6 = families.v6;
  if (v4.MayStart()) Start(table_, name, false, v4, clock_->SteadyMs());
  // Each family is asked at most once per call: IPv6 started during it
  // (here, or chained by IPv4's thread) is not started again.
  const int v6_starts = v6.starts;
  for (;;) {
    if (v4.answer.kind == FamilyAnswer::kFound) return {v4.answer.address, ""};
    const int64_t now = clock_->SteadyMs();
    const int64_t v6_due = v4.started_ms + kIpv6HeadStart.count();
    const bool v6_waits = v6.starts == v6_starts && v6.MayStart();
    if (v6_waits && (!v4.running || now >= v6_due)) {
      Start(table_, name, true, v6, now);
      continue;
    }
    // Both finished: IPv4 without an address.
    if (!v4.running && !v6.running) {
      return ChooseAddress(name, v4.answer, v6.answer);
    }
    if (now >= give_up_ms) {
      if (v6.answer.kind == FamilyAnswer::kFound) {
        return {v6.answer.address, ""};
      }
      return {};  // a lookup is still running: it did run
    }
    clock_->WaitUntil(table_->changed, lock,
                      v6_waits ? std::min(give_up_ms, v6_due) : give_up_ms);
  }
}
