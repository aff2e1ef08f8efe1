// SPDX-License-Identifier: Apache-2.0
// UsmUser: an SNMPv3 user of the user-based security model, as Orvane.ini
// defines it, and its keys.
//
// Each key is given in one of three forms, as net-snmp's createUser takes
// them: a passphrase, the master key Ku made from one ("-m"), or the key
// already localised to one engine, Kul ("-l"). A passphrase becomes Ku only
// when a key is first asked for: a run that asks no agent over SNMPv3 pays
// nothing for its users. The 1 MiB hashing (keys.h) is done once per
// passphrase per run; the passphrases are wiped as soon as they are keys.
// Keys localised to an engine ID are kept per engine. All of it is wiped
// when the user goes away; none of it is ever printed.
#ifndef ZORVEL_USM_USER_H_
#define ZORVEL_USM_USER_H_

#include <map>
#include <string>
#include <string_view>

#include "base/secret.h"
#include "usm/protocols.h"

// The security levels of RFC 3412, in msgFlags order.
enum class SecurityLevel { kNoAuthNoPriv, kAuthNoPriv, kAuthPriv };

// How a key is given: a passphrase (hashed into Ku, RFC 3414 A.2), the
// master key Ku itself, or the key localised to the agents' one engine ID.
enum class KeyForm { kPassphrase, kMaster, kLocalized };

// One key of a user as given. REQUIRES (for UsmUser): a master key is
// AuthKeyLength(auth) bytes, for privacy too; a localised authentication key
// AuthKeyLength(auth) bytes; a localised privacy key either that long (Kul,
// cut or extended as usm/keys.h PrivKey says) or PrivKeyLength(priv) bytes
// (the cipher's key material, used as it is).
struct UserKey {
  KeyForm form = KeyForm::kPassphrase;
  Secret bytes;
};

// The keys of one user for one agent: Kul for the HMAC and the cipher's
// key material (usm/keys.h PrivKey); each empty where the user has no such
// protocol.
struct LocalizedKeys {
  Secret auth;
  Secret priv;
};

class UsmUser {
 public:
  // A user with neither protocol (noAuthNoPriv).
  explicit UsmUser(std::string name);
  // REQUIRES: `auth` is kNone only when `priv` is kNone too, and each key
  // is not empty where its protocol is not kNone.
  UsmUser(std::string name, AuthProtocol auth, UserKey auth_key,
          PrivProtocol priv = PrivProtocol::kNone, UserKey priv_key = {});
  // The same with both keys given as passphrases.
  UsmUser(std::string name, AuthProtocol auth, Secret auth_passphrase,
          PrivProtocol priv = PrivProtocol::kNone,
          Secret priv_passphrase = Secret());

  const std::string& name() const { return name_; }
  AuthProtocol auth() const { return auth_; }
  PrivProtocol priv() const { return priv_; }
  SecurityLevel level() const;
  // How each key was given in Orvane.ini (kPassphrase where there is no
  // such protocol), whatever the keys made since.
  KeyForm auth_key_given() const { return auth_key_given_; }
  KeyForm priv_key_given() const { return priv_key_given_; }

  // KeysFor returns the user's keys localised to `engine_id`, making Ku on
  // the first call and Kul on the first call for that engine; a key given
  // localised is the same for every engine. The reference stays valid
  // while the user lives.
  const LocalizedKeys& KeysFor(std::string_view engine_id);

 private:
  void MakeKeys();

  std::string name_;
  AuthProtocol auth_ = AuthProtocol::kNone;
  PrivProtocol priv_ = PrivProtocol::kNone;
  // As given; a passphrase is replaced by its Ku (kMaster) by MakeKeys.
  UserKey auth_key_;
  UserKey priv_key_;
  KeyForm auth_key_given_ = KeyForm::kPassphrase;
  KeyForm priv_key_given_ = KeyForm::kPassphrase;
  bool keys_made_ = false;
  std::map<std::string, LocalizedKeys, std::less<>> localized_;
};

#endif  // ZORVEL_USM_USER_H_
