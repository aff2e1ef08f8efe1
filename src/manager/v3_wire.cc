// SPDX-License-Identifier: Apache-2.0
#include "manager/v3_wire.h"

#include <limits>
#include <utility>

#include "codec/scoped_pdu.h"
#include "codec/v3_message.h"
#include "usm/auth.h"
#include "usm/privacy.h"
#include "usm/protocols.h"
#include "usm/user.h"

int32_t EngineTimeNow(const AgentEngine& engine, int64_t now_ms) {
  const int64_t elapsed =
      now_ms > engine.read_at_ms ? (now_ms - engine.read_at_ms) / 1000 : 0;
  const int64_t time = int64_t{engine.time} + elapsed;
  return static_cast<int32_t>(
      std::min<int64_t>(time, std::numeric_limits<int32_t>::max()));
}

std::optional<std::string> SealV3Request(UsmUser& user,
                                         const AgentEngine& engine,
                                         int32_t engine_time, int32_t msg_id,
                                         const SnmpMessage& pdu,
                                         uint64_t salt) {
  ScopedPdu scoped;
  scoped.context_engine_id = engine.id;
  scoped.pdu = pdu;
  const std::optional<std::string> plain = EncodeScopedPdu(scoped);
  if (!plain) return std::nullopt;

  const SecurityLevel level = user.level();
  V3Message message;
  message.msg_id = msg_id;
  message.max_size = kManagerMaxSize;
  message.flags = kFlagReportable;
  message.engine_id = engine.id;
  message.engine_boots = engine.boots;
  message.engine_time = engine_time;
  message.user_name = user.name();
  message.data = *plain;
  if (level == SecurityLevel::kNoAuthNoPriv) {
    std::optional<V3Bytes> bytes = EncodeV3Message(message);
    if (!bytes) return std::nullopt;
    return std::move(bytes->bytes);
  }
  const std::string zeros(AuthDigestLength(user.auth()), '\0');
  std::optional<Encrypted> encrypted;
  message.flags |= kFlagAuth;
  message.auth_params = zeros;
  const LocalizedKeys& keys = user.KeysFor(engine.id);
  if (level == SecurityLevel::kAuthPriv) {
    message.flags |= kFlagPriv;
    encrypted =
        Encrypt(user.priv(), keys.priv, static_cast<uint32_t>(engine.boots),
                static_cast<uint32_t>(engine_time), salt, *plain);
    if (!encrypted) return std::nullopt;
    message.data = encrypted->ciphertext;
    message.priv_params = encrypted->priv_params;
  }
  std::optional<V3Bytes> bytes = EncodeV3Message(message);
  if (!bytes) return std::nullopt;
  if (!SignMessage(user.auth(), keys.auth.view(), &bytes->bytes,
                   bytes->auth_offset)) {
    return std::nullopt;
  }
  return std::move(bytes->bytes);
}

std::optional<int32_t> PeekV3MsgId(std::string_view bytes) {
  const std::optional<DecodedV3> decoded = DecodeV3Message(bytes);
  if (!decoded) return std::nullopt;
  return decoded->message.msg_id;
}

std::optional<OpenedV3> OpenV3Answer(std::string_view bytes, UsmUser& user,
                                     std::string_view engine_id) {
  const std::optional<DecodedV3> decoded = DecodeV3Message(bytes);
  if (!decoded) return std::nullopt;
  const V3Message& message = decoded->message;
  OpenedV3 opened;
  opened.msg_id = message.msg_id;
  opened.engine_id = std::string(message.engine_id);
  opened.boots = message.engine_boots;
  opened.time = message.engine_time;
  opened.user_name = std::string(message.user_name);

  std::string_view scoped = message.data;
  std::optional<std::string> plain;
  if (message.flags & kFlagAuth) {
    // Only our own user's digest, under the key of the engine asked, is
    // worth checking; anything else cannot be verified, so it counts for
    // nothing. A discovery asks no engine: its answer comes in clear.
    if (user.level() == SecurityLevel::kNoAuthNoPriv || engine_id.empty() ||
        message.user_name != user.name() || message.engine_id != engine_id) {
      return std::nullopt;
    }
    const LocalizedKeys& keys = user.KeysFor(engine_id);
    if (!VerifyMessage(user.auth(), keys.auth.view(),
                       bytes.substr(0, decoded->size), decoded->auth_offset,
                       message.auth_params.size())) {
      return std::nullopt;
    }
    opened.authenticated = true;
    if (message.flags & kFlagPriv) {
      if (user.level() != SecurityLevel::kAuthPriv) return std::nullopt;
      plain = Decrypt(user.priv(), keys.priv,
                      static_cast<uint32_t>(message.engine_boots),
                      static_cast<uint32_t>(message.engine_time),
                      message.priv_params, message.data);
      if (!plain) return std::nullopt;
      scoped = *plain;
      opened.encrypted = true;
    }
  }
  const std::optional<ScopedPduHeader> header = DecodeScopedPduHeader(scoped);
  if (!header) return std::nullopt;
  if (header->pdu.pdu != kTagGetResponse && header->pdu.pdu != kTagReport) {
    return std::nullopt;
  }
  std::optional<FirstVarBind> vars = DecodeFirstVarBind(header->pdu.var_binds);
  if (!vars) return std::nullopt;
  opened.context_engine_id = std::string(header->context_engine_id);
  opened.context_name = std::string(header->context_name);
  opened.pdu = header->pdu.pdu;
  opened.request_id = header->pdu.request_id;
  opened.error_status = header->pdu.error_status;
  opened.vars = std::move(*vars);
  return opened;
}
