// SPDX-License-Identifier: Apache-2.0
#include "usm/user_registry.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace {

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return AsciiLower(x) == AsciiLower(y);
  });
}

}  // namespace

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

UserRegistry::Known UserRegistry::Knows(std::string_view name) const {
  const auto found = users_.find(name);
  if (found != users_.end()) {
    return found->second ? Known::kUser : Known::kRefused;
  }
  // A linear search: it runs once a link, on the few names KeepOnly left.
  const bool other_case =
      std::any_of(users_.begin(), users_.end(), [name](const auto& entry) {
        return EqualIgnoringCase(entry.first, name);
      });
  return other_case ? Known::kOtherCase : Known::kNothing;
}

std::vector<std::string> UserRegistry::AllNames() const {
  std::vector<std::string> names;
  names.reserve(users_.size());
  for (const auto& [name, user] : users_) names.push_back(name);
  return names;
}

void UserRegistry::KeepOnly(std::string_view name) {
  // The few kept are taken out and the rest cleared at once: erasing the
  // others one by one would rebalance the tree for each.
  std::vector<decltype(users_)::node_type> kept;
  for (auto at = users_.begin(); at != users_.end();) {
    if (!EqualIgnoringCase(at->first, name)) {
      ++at;
      continue;
    }
    auto next = std::next(at);
    kept.push_back(users_.extract(at));
    if (kept.back().key() != name) kept.back().mapped().reset();
    at = next;
  }
  users_.clear();
  for (auto& node : kept) users_.insert(std::move(node));
}
