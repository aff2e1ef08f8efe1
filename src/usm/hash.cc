// SPDX-License-Identifier: Apache-2.0
#include "usm/hash.h"

#include <nettle/sha2.h>
#include <string.h>

#include <cassert>
#include <cstdint>

#include "usm/nettle_library.h"

namespace {

// SHA-512 has the largest state of the six.
constexpr size_t kLargestContext = sizeof(sha512_ctx);

// Throws Failure when Nettle cannot be loaded.
const nettle_hash* HashOf(AuthProtocol protocol) {
  const NettleLibrary& nettle = Nettle();
  switch (protocol) {
    case AuthProtocol::kMd5:
      return nettle.md5;
    case AuthProtocol::kSha1:
      return nettle.sha1;
    case AuthProtocol::kSha224:
      return nettle.sha224;
    case AuthProtocol::kSha256:
      return nettle.sha256;
    case AuthProtocol::kSha384:
      return nettle.sha384;
    case AuthProtocol::kSha512:
      return nettle.sha512;
    case AuthProtocol::kNone:
      break;
  }
  return nullptr;
}

const uint8_t* Bytes(std::string_view bytes) {
  return reinterpret_cast<const uint8_t*>(bytes.data());
}

}  // namespace

Hasher::Hasher(AuthProtocol protocol) : hash_(HashOf(protocol)) {
  static_assert(sizeof context_ >= kLargestContext);
  assert(hash_ != nullptr);
  hash_->init(context_);
}

Hasher::~Hasher() { explicit_bzero(context_, sizeof context_); }

void Hasher::Update(std::string_view bytes) {
  hash_->update(context_, bytes.size(), Bytes(bytes));
}

Secret Hasher::Finish() {
  Secret digest(hash_->digest_size);
  hash_->digest(context_, digest.size(), digest.data());
  return digest;
}

Secret Hmac(AuthProtocol protocol, std::string_view key,
            std::string_view message) {
  const NettleLibrary& nettle = Nettle();
  const nettle_hash* hash = HashOf(protocol);
  assert(hash != nullptr);
  alignas(16) unsigned char outer[kLargestContext];
  alignas(16) unsigned char inner[kLargestContext];
  alignas(16) unsigned char state[kLargestContext];
  nettle.hmac_set_key(outer, inner, state, hash, key.size(), Bytes(key));
  nettle.hmac_update(state, hash, message.size(), Bytes(message));
  Secret digest(hash->digest_size);
  nettle.hmac_digest(outer, inner, state, hash, digest.size(), digest.data());
  explicit_bzero(outer, sizeof outer);
  explicit_bzero(inner, sizeof inner);
  explicit_bzero(state, sizeof state);
  return digest;
}
