// SPDX-License-Identifier: Apache-2.0
#include "usm/keys.h"

#include <string.h>

#include "usm/hash.h"

namespace {

constexpr size_t kChunk = 64;

}  // namespace

Secret PasswordToKey(AuthProtocol protocol, std::string_view passphrase) {
  if (protocol == AuthProtocol::kNone || passphrase.empty()) return Secret();
  Hasher hasher(protocol);
  char chunk[kChunk];
  size_t at = 0;  // position in the passphrase of the next byte
  for (size_t hashed = 0; hashed < kPassphraseHashedBytes; hashed += kChunk) {
    for (char& byte : chunk) {
      byte = passphrase[at];
      at = at + 1 == passphrase.size() ? 0 : at + 1;
    }
    hasher.Update({chunk, kChunk});
  }
  explicit_bzero(chunk, sizeof chunk);
  return hasher.Finish();
}

Secret LocalizeKey(AuthProtocol protocol, std::string_view ku,
                   std::string_view engine_id) {
  if (protocol == AuthProtocol::kNone) return Secret();
  Hasher hasher(protocol);
  hasher.Update(ku);
  hasher.Update(engine_id);
  hasher.Update(ku);
  return hasher.Finish();
}

Secret ExtendKey(AuthProtocol protocol, const Secret& kul, size_t length) {
  if (protocol == AuthProtocol::kNone) return Secret();
  Secret key = kul;
  while (key.size() < length && !key.empty()) {
    Hasher hasher(protocol);
    hasher.Update(key.view());
    const Secret more = hasher.Finish();
    Secret longer(key.size() + more.size());
    memcpy(longer.data(), key.data(), key.size());
    memcpy(longer.data() + key.size(), more.data(), more.size());
    key = std::move(longer);
  }
  return key.Prefix(length);
}

Secret PrivKey(AuthProtocol auth, PrivProtocol priv, const Secret& kul) {
  if (auth == AuthProtocol::kNone || priv == PrivProtocol::kNone) {
    return Secret();
  }
  return ExtendKey(auth, kul, PrivKeyLength(priv));
}
