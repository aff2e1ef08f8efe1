// SPDX-License-Identifier: Apache-2.0
// UserRegistry: the SNMPv3 users Orvane.ini names, by name: those its lines
// define, and the names of those whose lines it refused or did not read, so
// that such a user's name is never taken for a community. Names are
// compared exactly, as agents compare them; a name that differs from a
// user's only in letter case is known too, so that it is not taken for a
// community either.
//
// Main (and each test) owns one; the run reaches it through Run. Names are
// kept in a map, so a file of many users reads in linear-logarithmic time.
#ifndef ZORVEL_USM_USER_REGISTRY_H_
#define ZORVEL_USM_USER_REGISTRY_H_

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usm/user.h"

class UserRegistry {
 public:
  // Define makes `user` the user of its name, in place of an earlier user
  // or refusal of that name.
  void Define(UsmUser user);
  // Refuse records that the last line naming `name` was refused: an earlier
  // user of that name is dropped (and its secrets wiped).
  void Refuse(std::string_view name);

  // Find returns the user called `name`, or nullptr when there is none (no
  // line named it, or its line was refused). The pointer stays valid until
  // the registry drops that user.
  UsmUser* Find(std::string_view name);

  // What the registry knows of a name.
  enum class Known {
    kNothing,    // no line named it, in any letter case
    kUser,       // a user of that name: Find returns it
    kRefused,    // the last line naming it was refused (or not read)
    kOtherCase,  // not it, but a name that differs only in letter case
  };
  Known Knows(std::string_view name) const;
  // AllNames is every name a line named, defined or refused, in byte order.
  std::vector<std::string> AllNames() const;

  // KeepOnly drops every user and refusal but those of `name`, wiping the
  // dropped users' passphrases and keys; names that differ from it only in
  // letter case are kept as refusals (their secrets wiped too), so that
  // Knows still tells of them.
  void KeepOnly(std::string_view name);
  // Clear drops them all, wiping as KeepOnly does.
  void Clear() { users_.clear(); }

  size_t size() const { return users_.size(); }

 private:
  // A refused name has no user.
  std::map<std::string, std::optional<UsmUser>, std::less<>> users_;
};

#endif  // ZORVEL_USM_USER_REGISTRY_H_
