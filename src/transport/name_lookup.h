// SPDX-License-Identifier: Apache-2.0
// Name lookups for the real socket: each name looked up once per run, on
// threads of its own, and waited for only as long as the caller allows.
//
// The table keeps, per name and family (IPv4, IPv6), the latest lookup and
// what it said. A found address is kept for the rest of the run. A lookup
// that failed for now (the resolver cannot answer just now) or could not run
// (no thread could be made for it, or the resolver lacked memory, a file or
// a socket) may be started again by a later Resolve; a definite "no such
// name" is kept. There is never more than one lookup at once for
// one name and family. The system resolver (getaddrinfo) does the lookups,
// so every name source the host configures is asked. It cannot be stopped
// once asked: a lookup nobody waits for any more runs on, detached, and its
// answer is kept for the next Resolve of that name. Such threads never delay
// the end of the process, and what they use is never freed under them; they
// never read the clock.
#ifndef ZORVEL_TRANSPORT_NAME_LOOKUP_H_
#define ZORVEL_TRANSPORT_NAME_LOOKUP_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "transport/datagram_socket.h"

class SteadyClock;

// How long IPv4 is asked alone before IPv6 is asked too. A name found over
// IPv4 within it (from the hosts file or a near name server) costs no IPv6
// lookup: no thread and no query to a name server. A name whose IPv4
// lookup finishes without an address asks IPv6 at once.
inline constexpr std::chrono::milliseconds kIpv6HeadStart{100};

// How long the socket's own local address, when given as a name, may take
// to look up before opening fails.
inline constexpr std::chrono::milliseconds kLocalNameLimit{1500};

// What the lookup of one family says about a name.
struct FamilyAnswer {
  enum Kind {
    kUnfinished,  // not asked yet, or still running
    kFound,       // `address`
    kForNow,      // the resolver cannot answer just now (EAI_AGAIN)
    kCannotRun,   // the lookup could not run: no thread could be made for
                  // it, or the resolver lacked memory, a file or a socket
                  // (EAI_MEMORY, EAI_SYSTEM); `failure` says what stopped it
    kNone,        // a definite no; `failure` says why
  };
  Kind kind = kUnfinished;
  Endpoint address;
  std::string failure;
};

// A blocking lookup of `host` for one family, as SystemLookup.
using FamilyLookup =
    std::function<FamilyAnswer(const std::string& host, bool ipv6)>;

// SystemLookup asks the system resolver (getaddrinfo) for the first address
// of `host` of one family. Never returns kUnfinished; may block for as long
// as the resolver does.
FamilyAnswer SystemLookup(const std::string& host, bool ipv6);

// Runs `work` on a new thread that nobody joins. Throws std::system_error
// (or std::bad_alloc) when no thread can be made; must not run `work` on
// the calling thread.
using ThreadStarter = std::function<void(std::function<void()> work)>;

// StartDetachedThread is the ThreadStarter of the real socket: std::thread,
// detached.
void StartDetachedThread(std::function<void()> work);

// ChooseAddress is what two finished answers say of `host`: the IPv4
// address when found, else the IPv6 one when found; else, when a family
// failed for now, no address (the network may answer later); else, when a
// family could not run, no address and `cannot_run` from the first such
// family. Throws Failure "cannot resolve "host": <why>" when both families
// have a definite no, with IPv4's reason.
Resolution ChooseAddress(const std::string& host, const FamilyAnswer& v4,
                         const FamilyAnswer& v6);

// NameLookups: a table of lookups, the socket's. Copies share the table.
// Every instant is one of `clock` (base/steady_clock.h), which must outlive
// the calls of LookUpEarly and Resolve; the lookup threads never use it.
class NameLookups {
 public:
  explicit NameLookups(SteadyClock& clock, FamilyLookup look_up = SystemLookup,
                       ThreadStarter start_thread = StartDetachedThread);

  // LookUpEarly starts the IPv4 lookup of `name` now, unless one is running
  // or has found an address or a definite no. Never blocks and never
  // throws: a lookup that cannot start counts as one that could not run,
  // and Resolve starts it again.
  void LookUpEarly(const std::string& name);

  // Resolve is what is known of `name`'s address, waiting for it until the
  // clock reads `give_up_ms` at the latest:
  //  - the IPv4 address the moment it is there;
  //  - the IPv6 one once IPv4 has finished without an address, or at
  //    `give_up_ms` when IPv4 is still running (the caller's request would
  //    otherwise not leave at all);
  //  - no address when neither has one by then; once both have finished,
  //    as ChooseAddress says (with `cannot_run` when no lookup could run:
  //    then no wait, as nothing is running).
  // It starts (again) a family's lookup that is not running and has neither
  // an address nor a definite no: IPv4 at once, IPv6 once IPv4 has run for
  // kIpv6HeadStart without an address or has finished without one. Throws
  // Failure "cannot resolve "name": <why>" when both families say no.
  Resolution Resolve(const std::string& name, int64_t give_up_ms);

  // The table the copies share, and every lookup thread with them
  // (name_lookup.cc).
  struct Table;

 private:
  SteadyClock* clock_;
  std::shared_ptr<Table> table_;
};

#endif  // ZORVEL_TRANSPORT_NAME_LOOKUP_H_
