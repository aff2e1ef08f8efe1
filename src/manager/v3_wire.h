// SPDX-License-Identifier: Apache-2.0
// SNMPv3 messages sealed and opened with a USM user's keys: the request the
// manager sends, authenticated and encrypted as the user's level says, and
// an agent's message read back with its digest checked and its scoped PDU
// decrypted. The frame is v3_message.h's, the crypto usm/'s.
#ifndef ZORVEL_MANAGER_V3_WIRE_H_
#define ZORVEL_MANAGER_V3_WIRE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/message.h"

class UsmUser;

// What the manager knows of an agent's engine: its ID, and its boots and
// time as last read, at `read_at_ms` of the local steady clock.
struct AgentEngine {
  std::string id;
  int32_t boots = 0;
  int32_t time = 0;
  int64_t read_at_ms = 0;
  // The boots and time came from an unauthenticated discovery answer, which
  // anyone who sees the discovery can forge, and no message authenticated
  // by the agent has vouched for them since.
  bool clock_provisional = false;
};

// EngineTimeNow is the agent's engine time now (`now_ms` of the same steady
// clock), estimated from what was read; capped at 2^31-1.
int32_t EngineTimeNow(const AgentEngine& engine, int64_t now_ms);

// The msgMaxSize the manager states: the largest UDP payload it takes.
inline constexpr int32_t kManagerMaxSize = 65507;

// SealV3Request returns the bytes of `pdu` (its PDU fields only) sent by
// `user` to `engine` at engine time `engine_time`, with msgID `msg_id`,
// reportable, authenticated and encrypted (with local salt `salt`) as the
// user's level says. Nullopt when a part cannot be encoded.
std::optional<std::string> SealV3Request(UsmUser& user,
                                         const AgentEngine& engine,
                                         int32_t engine_time, int32_t msg_id,
                                         const SnmpMessage& pdu, uint64_t salt);

// An agent's SNMPv3 message as the manager reads it.
struct OpenedV3 {
  int32_t msg_id = 0;
  // The digest checked out under the user's key for `engine_id`.
  bool authenticated = false;
  // Its scoped PDU came encrypted (and was decrypted with the user's key).
  bool encrypted = false;
  std::string engine_id;  // msgAuthoritativeEngineID
  int32_t boots = 0;
  int32_t time = 0;
  std::string user_name;  // msgUserName
  std::string context_engine_id;
  std::string context_name;
  uint8_t pdu = 0;  // kTagGetResponse or kTagReport
  int32_t request_id = 0;
  int32_t error_status = 0;
  FirstVarBind vars;
};

// PeekV3MsgId returns the msgID of the SNMPv3 message in `bytes`, reading
// only its frame (no digest, no decryption, no variable); nullopt when they
// hold no SNMPv3 message.
std::optional<int32_t> PeekV3MsgId(std::string_view bytes);

// OpenV3Answer reads the SNMPv3 message in `bytes` (bytes after it are not
// read, nor covered by its digest) from an agent `user` asked. A message
// flagged authenticated counts as such only when it names `user` and the engine
// `engine_id` and its digest checks out; otherwise it is refused, and so it is,
// before any digest, when `engine_id` is empty (the answer to a discovery,
// which comes in clear). One flagged encrypted is decrypted with the user's
// key. A message without authentication is read as it stands (ClassifyV3 in
// v3_rule.h decides what it may count for). Nullopt for anything else:
// malformed, another user or engine, a wrong digest, undecryptable, or a PDU
// other than a Response or a Report.
std::optional<OpenedV3> OpenV3Answer(std::string_view bytes, UsmUser& user,
                                     std::string_view engine_id);

#endif  // ZORVEL_MANAGER_V3_WIRE_H_
