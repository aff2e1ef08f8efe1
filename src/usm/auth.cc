// SPDX-License-Identifier: Apache-2.0
#include "usm/auth.h"

#include <algorithm>

#include "usm/hash.h"
#include "usm/nettle_library.h"

namespace {

bool Fits(std::string_view message, size_t at, size_t length) {
  return at <= message.size() && length <= message.size() - at;
}

}  // namespace

bool SignMessage(AuthProtocol protocol, std::string_view kul,
                 std::string* message, size_t params_at) {
  const size_t length = AuthDigestLength(protocol);
  if (length == 0 || !Fits(*message, params_at, length)) return false;
  const Secret digest = Hmac(protocol, kul, *message);
  std::copy_n(digest.data(), length, message->begin() + params_at);
  return true;
}

bool VerifyMessage(AuthProtocol protocol, std::string_view kul,
                   std::string_view message, size_t params_at,
                   size_t params_length) {
  const size_t length = AuthDigestLength(protocol);
  if (length == 0 || params_length != length ||
      !Fits(message, params_at, length)) {
    return false;
  }
  std::string zeroed(message);
  std::fill_n(zeroed.begin() + params_at, length, '\0');
  const Secret digest = Hmac(protocol, kul, zeroed);
  return Nettle().memeql_sec(digest.data(), message.data() + params_at,
                             length) != 0;
}
