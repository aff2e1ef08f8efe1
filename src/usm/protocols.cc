// SPDX-License-Identifier: Apache-2.0
#include "usm/protocols.h"

#include <array>

namespace {

struct AuthRow {
  AuthProtocol protocol;
  std::string_view name;
  size_t key_length;
  size_t digest_length;
};

constexpr std::array<AuthRow, 7> kAuthRows = {{
    {AuthProtocol::kNone, "none", 0, 0},
    {AuthProtocol::kMd5, "MD5", 16, 12},
    {AuthProtocol::kSha1, "SHA", 20, 12},
    {AuthProtocol::kSha224, "SHA-224", 28, 16},
    {AuthProtocol::kSha256, "SHA-256", 32, 24},
    {AuthProtocol::kSha384, "SHA-384", 48, 32},
    {AuthProtocol::kSha512, "SHA-512", 64, 48},
}};

struct PrivRow {
  PrivProtocol protocol;
  std::string_view name;
  size_t key_length;
};

constexpr std::array<PrivRow, 5> kPrivRows = {{
    {PrivProtocol::kNone, "none", 0},
    {PrivProtocol::kDes, "DES", 16},
    {PrivProtocol::kAes128, "AES", 16},
    {PrivProtocol::kAes192, "AES-192", 24},
    {PrivProtocol::kAes256, "AES-256", 32},
}};

// The rows are in the enums' order: Row() indexes them by value.
constexpr bool InEnumOrder() {
  for (size_t i = 0; i < kAuthRows.size(); ++i) {
    if (kAuthRows[i].protocol != static_cast<AuthProtocol>(i)) return false;
  }
  for (size_t i = 0; i < kPrivRows.size(); ++i) {
    if (kPrivRows[i].protocol != static_cast<PrivProtocol>(i)) return false;
  }
  return true;
}
static_assert(InEnumOrder());

const AuthRow& Row(AuthProtocol protocol) {
  return kAuthRows[static_cast<size_t>(protocol)];
}

const PrivRow& Row(PrivProtocol protocol) {
  return kPrivRows[static_cast<size_t>(protocol)];
}

}  // namespace

std::optional<AuthProtocol> ParseAuthProtocol(std::string_view name) {
  for (const AuthRow& row : kAuthRows) {
    if (row.protocol != AuthProtocol::kNone && row.name == name) {
      return row.protocol;
    }
  }
  return std::nullopt;
}

std::optional<PrivProtocol> ParsePrivProtocol(std::string_view name) {
  for (const PrivRow& row : kPrivRows) {
    if (row.protocol != PrivProtocol::kNone && row.name == name) {
      return row.protocol;
    }
  }
  return std::nullopt;
}

std::string_view AuthProtocolName(AuthProtocol protocol) {
  return Row(protocol).name;
}

std::string_view PrivProtocolName(PrivProtocol protocol) {
  return Row(protocol).name;
}

size_t AuthKeyLength(AuthProtocol protocol) { return Row(protocol).key_length; }

size_t AuthDigestLength(AuthProtocol protocol) {
  return Row(protocol).digest_length;
}

size_t PrivKeyLength(PrivProtocol protocol) { return Row(protocol).key_length; }
