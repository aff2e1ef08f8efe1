// SPDX-License-Identifier: Apache-2.0
#include "usm/user.h"

#include <utility>

#include "usm/keys.h"
#include "usm/nettle_library.h"

namespace {

// SameBytes compares in constant time for equal sizes (Nettle's
// memeql_sec): throws Failure when Nettle cannot be loaded.
bool SameBytes(const Secret& a, const Secret& b) {
  return a.size() == b.size() &&
         (a.empty() || Nettle().memeql_sec(a.data(), b.data(), a.size()) != 0);
}

}  // namespace

UsmUser::UsmUser(std::string name) : name_(std::move(name)) {}

UsmUser::UsmUser(std::string name, AuthProtocol auth, UserKey auth_key,
                 PrivProtocol priv, UserKey priv_key)
    : name_(std::move(name)),
      auth_(auth),
      priv_(auth == AuthProtocol::kNone ? PrivProtocol::kNone : priv),
      auth_key_(std::move(auth_key)),
      priv_key_(std::move(priv_key)),
      auth_key_given_(auth_key_.form),
      priv_key_given_(priv_key_.form) {
  // A key without its protocol is never used: it goes at once.
  if (auth_ == AuthProtocol::kNone) auth_key_.bytes.Wipe();
  if (priv_ == PrivProtocol::kNone) priv_key_.bytes.Wipe();
}

UsmUser::UsmUser(std::string name, AuthProtocol auth, Secret auth_passphrase,
                 PrivProtocol priv, Secret priv_passphrase)
    : UsmUser(std::move(name), auth,
              UserKey{KeyForm::kPassphrase, std::move(auth_passphrase)}, priv,
              UserKey{KeyForm::kPassphrase, std::move(priv_passphrase)}) {}

SecurityLevel UsmUser::level() const {
  if (auth_ == AuthProtocol::kNone) return SecurityLevel::kNoAuthNoPriv;
  if (priv_ == PrivProtocol::kNone) return SecurityLevel::kAuthNoPriv;
  return SecurityLevel::kAuthPriv;
}

void UsmUser::MakeKeys() {
  if (keys_made_) return;
  const bool both_passphrases = auth_key_.form == KeyForm::kPassphrase &&
                                priv_key_.form == KeyForm::kPassphrase;
  // The same passphrase for both makes the same Ku: hash it once.
  if (priv_ != PrivProtocol::kNone && priv_key_.form == KeyForm::kPassphrase) {
    const bool same =
        both_passphrases && SameBytes(priv_key_.bytes, auth_key_.bytes);
    Secret ku = PasswordToKey(auth_, priv_key_.bytes.view());
    if (same) auth_key_ = UserKey{KeyForm::kMaster, ku};
    priv_key_ = UserKey{KeyForm::kMaster, std::move(ku)};
  }
  if (auth_ != AuthProtocol::kNone && auth_key_.form == KeyForm::kPassphrase) {
    auth_key_ =
        UserKey{KeyForm::kMaster, PasswordToKey(auth_, auth_key_.bytes.view())};
  }
  keys_made_ = true;
}

const LocalizedKeys& UsmUser::KeysFor(std::string_view engine_id) {
  const auto found = localized_.find(engine_id);
  if (found != localized_.end()) return found->second;
  MakeKeys();
  LocalizedKeys keys;
  if (auth_ != AuthProtocol::kNone) {
    keys.auth = auth_key_.form == KeyForm::kLocalized
                    ? auth_key_.bytes
                    : LocalizeKey(auth_, auth_key_.bytes.view(), engine_id);
  }
  if (priv_ != PrivProtocol::kNone) {
    // PrivKey leaves a key of the cipher's length as it is.
    keys.priv =
        priv_key_.form == KeyForm::kLocalized
            ? PrivKey(auth_, priv_, priv_key_.bytes)
            : PrivKey(auth_, priv_,
                      LocalizeKey(auth_, priv_key_.bytes.view(), engine_id));
  }
  return localized_.emplace(std::string(engine_id), std::move(keys))
      .first->second;
}
