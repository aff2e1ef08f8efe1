// SPDX-License-Identifier: Apache-2.0
#include "usm/user_registry.h"

#include <utility>

void UserRegistry::Define(UsmUser user) {
  const auto found = users_.find(user.name());
  if (found != users_.end()) {
    found->second.emplace(std::move(user));
  } else {
    std::string name = user.name();
    users_.emplace(std::move(name), std::move(user));
  }
}

void UserRegistry::Refuse(std::string_view name) {
  const auto found = users_.find(name);
  if (found != users_.end()) {
    found->second.reset();
  } else {
    users_.emplace(std::string(name), std::nullopt);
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
