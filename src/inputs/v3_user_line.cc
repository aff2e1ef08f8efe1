// SPDX-License-Identifier: Apache-2.0
#include "inputs/v3_user_line.h"

#include <optional>
#include <vector>

namespace {

constexpr std::string_view kBlanks = " \t";

// Words splits `value` into words; nullopt when a quote is not closed, is
// followed by something other than a blank, or stands inside a word.
std::optional<std::vector<std::string_view>> Words(std::string_view value) {
  std::vector<std::string_view> words;
  size_t at = value.find_first_not_of(kBlanks);
  while (at != std::string_view::npos) {
    size_t end;
    if (value[at] == '"') {
      const size_t close = value.find('"', at + 1);
      if (close == std::string_view::npos) return std::nullopt;
      end = close + 1;
      if (end < value.size() &&
          kBlanks.find(value[end]) == std::string_view::npos) {
        return std::nullopt;
      }
      words.push_back(value.substr(at + 1, close - at - 1));
    } else {
      end = value.find_first_of(kBlanks, at);
      if (end == std::string_view::npos) end = value.size();
      const std::string_view word = value.substr(at, end - at);
      if (word.find('"') != std::string_view::npos) return std::nullopt;
      words.push_back(word);
    }
    at = value.find_first_not_of(kBlanks, end);
  }
  return words;
}

}  // namespace

std::variant<UsmUser, std::string> ParseV3User(std::string_view name,
                                               std::string_view value) {
  if (name.empty()) return std::string("SNMPv3 user without a name");
  if (name.size() > kMaxUserNameBytes) {
    return std::string("SNMPv3 user name longer than 32 bytes");
  }
  const std::string who = "SNMPv3 user " + std::string(name) + ": ";
  const std::optional<std::vector<std::string_view>> words = Words(value);
  if (!words ||
      (words->size() != 0 && words->size() != 2 && words->size() != 4)) {
    return who + "malformed line (AUTH AUTHPASS [PRIV PRIVPASS])";
  }
  if (words->empty()) return UsmUser(std::string(name));
  const std::optional<AuthProtocol> auth = ParseAuthProtocol((*words)[0]);
  if (!auth) return who + "unknown authentication protocol";
  if ((*words)[1].size() < kMinPassphraseBytes) {
    return who + "authentication passphrase shorter than 8 characters";
  }
  if (words->size() == 2) {
    return UsmUser(std::string(name), *auth, Secret((*words)[1]));
  }
  const std::optional<PrivProtocol> priv = ParsePrivProtocol((*words)[2]);
  if (!priv) return who + "unknown privacy protocol";
  if ((*words)[3].size() < kMinPassphraseBytes) {
    return who + "privacy passphrase shorter than 8 characters";
  }
  return UsmUser(std::string(name), *auth, Secret((*words)[1]), *priv,
                 Secret((*words)[3]));
}
