// SPDX-License-Identifier: Apache-2.0
// Name lookups for the real socket, bounded in time whatever the name
// server does.
//
// A name is looked up for IPv4, and for IPv6 too unless IPv4 finds an
// address at once, each family on a thread of its own; the caller waits at
// most kNameLookupLimit for the answers. The system resolver cannot be
// stopped once asked: a lookup that has not finished by then runs on,
// detached, and a later lookup of the same name and family waits on it
// again instead of asking anew. Such threads never delay the end of the
// process, and what they use is never freed under them.
#ifndef ZORVEL_TRANSPORT_NAME_LOOKUP_H_
#define ZORVEL_TRANSPORT_NAME_LOOKUP_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "transport/datagram_socket.h"

// How long a lookup may take before it counts as failing for now. An
// attempt waits for its answer until a deadline more than 2 s after it
// starts, whatever its lookup took, so a lookup that gives up well before
// 2 s keeps the attempt within about 3 s. 1.5 s leaves room for a busy
// machine, and half a second for the agent's answer to an address found at
// the last moment. A slower name server's answer is still taken by the
// next attempt, which waits on the same lookup.
inline constexpr std::chrono::milliseconds kNameLookupLimit{1500};

// How long IPv4 is asked alone before IPv6 is asked too. A name found over
// IPv4 within it (from the hosts file or a near name server) costs no IPv6
// lookup: no thread and no query to a name server. A name whose IPv4
// lookup finishes without an address asks IPv6 at once.
inline constexpr std::chrono::milliseconds kIpv6HeadStart{100};

// What the lookup of one family says about a name.
struct FamilyAnswer {
  enum Kind {
    kUnfinished,  // still running
    kFound,       // `address`
    kForNow,      // the resolver cannot answer just now (EAI_AGAIN)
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

// Settled is true when waiting longer cannot change what ChooseAddress
// makes of the answers: IPv4 found, or both finished.
bool Settled(const FamilyAnswer& v4, const FamilyAnswer& v6);

// ChooseAddress is the address of `host` given the answers so far: the IPv4
// one when found, else the IPv6 one when found, else nullopt (failing for
// now) unless both families have a definite no. Throws Failure
// "cannot resolve "host": <why>" in that case, with IPv4's reason.
std::optional<Endpoint> ChooseAddress(const std::string& host,
                                      const FamilyAnswer& v4,
                                      const FamilyAnswer& v6);

// LookUpName looks `host` up, IPv4 first and IPv6 once IPv4 has found no
// address within kIpv6HeadStart, and returns ChooseAddress of the answers
// once they are Settled or `limit` has passed, whichever comes first: a
// name that resolves at once costs no waiting. Throws Failure as
// ChooseAddress does, or when no thread can be started for the lookup.
std::optional<Endpoint> LookUpName(
    const std::string& host, std::chrono::milliseconds limit = kNameLookupLimit,
    const FamilyLookup& look_up = SystemLookup);

#endif  // ZORVEL_TRANSPORT_NAME_LOOKUP_H_
