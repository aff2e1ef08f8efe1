// SPDX-License-Identifier: Apache-2.0
#include "usm/user.h"

#include <utility>

#include "usm/keys.h"

UsmUser::UsmUser(std::string name) : name_(std::move(name)) {}

UsmUser::UsmUser(std::string name, AuthProtocol auth, Secret auth_passphrase,
                 PrivProtocol priv, Secret priv_passphrase)
    : name_(std::move(name)),
      auth_(auth),
      priv_(auth == AuthProtocol::kNone ? PrivProtocol::kNone : priv),
      auth_passphrase_(std::move(auth_passphrase)),
      priv_passphrase_(std::move(priv_passphrase)) {}

SecurityLevel UsmUser::level() const {
  if (auth_ == AuthProtocol::kNone) return SecurityLevel::kNoAuthNoPriv;
  if (priv_ == PrivProtocol::kNone) return SecurityLevel::kAuthNoPriv;
  return SecurityLevel::kAuthPriv;
}

void UsmUser::MakeKeys() {
  if (keys_made_) return;
  auth_ku_ = PasswordToKey(auth_, auth_passphrase_.view());
  // The same passphrase for both makes the same Ku: hash it once.
  if (priv_ != PrivProtocol::kNone) {
    priv_ku_ = priv_passphrase_ == auth_passphrase_
                   ? auth_ku_
                   : PasswordToKey(auth_, priv_passphrase_.view());
  }
  auth_passphrase_.Wipe();
  priv_passphrase_.Wipe();
  keys_made_ = true;
}

const LocalizedKeys& UsmUser::KeysFor(std::string_view engine_id) {
  const auto found = localized_.find(engine_id);
  if (found != localized_.end()) return found->second;
  MakeKeys();
  LocalizedKeys keys;
  keys.auth = LocalizeKey(auth_, auth_ku_.view(), engine_id);
  if (priv_ != PrivProtocol::kNone) {
    keys.priv =
        PrivKey(auth_, priv_, LocalizeKey(auth_, priv_ku_.view(), engine_id));
  }
  return localized_.emplace(std::string(engine_id), std::move(keys))
      .first->second;
}
