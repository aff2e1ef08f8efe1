// SPDX-License-Identifier: Apache-2.0
#include "usm/user_registry.h"

#include <utility>

// One search for each line: the place found serves the insertion too.
void UserRegistry::Define(UsmUser user) {
  const auto at = users_.lower_bound(user.name());
  if (at != users_.end() && at->first == user.name()) {
    at->second.emplace(std::move(user));
  } else {
    std::string name = user.name();
    users_.emplace_hint(at, std::move(name), std::move(user));
  }
}

void UserRegistry::Refuse(std::string_view name) {
  const auto at = users_.lower_bound(name);
  if (at != users_.end() && at->first == name) {
    at->second.reset();
  } else {
    users_.emplace_hint(at, std::string(name), std::nullopt);
  }
}

UsmUser* UserRegistry::Find(std::string_view name) {
  const auto found = users_.find(name);
  if (found == users_.end() || !found->second) return nullptr;
  return &*found->second;
}

bool UserRegistry::Names(std::string_view name) const {
  return users_.find(name) != users_.end();
}

void UserRegistry::KeepOnly(std::string_view name) {
  const auto found = users_.find(name);
  if (found == users_.end()) {
    users_.clear();
    return;
  }
  auto kept = users_.extract(found);
  users_.clear();
  users_.insert(std::move(kept));
}
