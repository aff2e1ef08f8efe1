// SPDX-License-Identifier: Apache-2.0
// DecodersAgree: what the fuzzer checks on every input, and the unit tests
// on every input kept in tests/fuzz_corpus*/. Each decoder reads padded and
// otherwise longer forms than its encoder writes; so
//   - whatever DecodeMessage takes must encode again (in the shortest form)
//     and decode to the same message;
//   - the header-first path (DecodeHeader, DecodeFirstVarBind) must take
//     whatever DecodeMessage takes, with the same header and first variable,
//     and DecodeMessage must refuse whatever the header-first path refuses;
//   - whatever DecodeV3Message takes must encode again to a message that
//     decodes the same, with its authentication parameters at the offset
//     given;
//   - whatever DecodeScopedPdu takes (the input as decrypted bytes, and the
//     plaintext msgData of an SNMPv3 message) must encode again and decode
//     the same, and agree with DecodeScopedPduHeader.
// Header only, so that the fuzzer compiles it with its own instrumentation.
#ifndef ZORVEL_FUZZ_DECODER_AGREEMENT_H_
#define ZORVEL_FUZZ_DECODER_AGREEMENT_H_

#include <optional>
#include <string>
#include <string_view>

#include "codec/message.h"
#include "codec/scoped_pdu.h"
#include "codec/v3_message.h"

namespace decoder_agreement {

inline bool V1AndV2cAgree(std::string_view bytes) {
  const std::optional<SnmpMessage> message = DecodeMessage(bytes);
  const std::optional<MessageHeader> header = DecodeHeader(bytes);
  const std::optional<FirstVarBind> first =
      header ? DecodeFirstVarBind(header->pdu.var_binds) : std::nullopt;
  if (!message) return true;
  const std::optional<std::string> again = EncodeMessage(*message);
  if (!again || DecodeMessage(*again) != message || !first) return false;
  return header->version == message->version &&
         header->community == message->community &&
         header->pdu.pdu == message->pdu &&
         header->pdu.request_id == message->request_id &&
         header->pdu.error_status == message->error_status &&
         header->pdu.error_index == message->error_index &&
         first->count == message->vars.size() &&
         (message->vars.empty() ? !first->first
                                : first->first == message->vars[0]);
}

inline bool ScopedPduAgrees(std::string_view bytes) {
  const std::optional<ScopedPdu> scoped = DecodeScopedPdu(bytes);
  const std::optional<ScopedPduHeader> header = DecodeScopedPduHeader(bytes);
  if (!scoped) return true;
  if (!header || header->context_engine_id != scoped->context_engine_id ||
      header->context_name != scoped->context_name ||
      header->pdu.request_id != scoped->pdu.request_id) {
    return false;
  }
  const std::optional<std::string> again = EncodeScopedPdu(*scoped);
  return again && DecodeScopedPdu(*again) == scoped;
}

inline bool V3Agrees(std::string_view bytes) {
  const std::optional<DecodedV3> decoded = DecodeV3Message(bytes);
  if (!decoded) return true;
  const V3Message& message = decoded->message;
  if (bytes.substr(decoded->auth_offset, message.auth_params.size()) !=
      message.auth_params) {
    return false;
  }
  const std::optional<V3Bytes> again = EncodeV3Message(message);
  if (!again) return false;
  const std::optional<DecodedV3> redecoded = DecodeV3Message(again->bytes);
  if (!redecoded || redecoded->message != message ||
      redecoded->auth_offset != again->auth_offset) {
    return false;
  }
  return (message.flags & kFlagPriv) != 0 || ScopedPduAgrees(message.data);
}

}  // namespace decoder_agreement

// DecodersAgree is true when every check above holds for `bytes`.
inline bool DecodersAgree(std::string_view bytes) {
  return decoder_agreement::V1AndV2cAgree(bytes) &&
         decoder_agreement::V3Agrees(bytes) &&
         decoder_agreement::ScopedPduAgrees(bytes);
}

// AnyDecoderTakes is true when `bytes` are an SNMPv1 or SNMPv2c message, an
// SNMPv3 message, or a ScopedPDU: what a seed must be.
inline bool AnyDecoderTakes(std::string_view bytes) {
  return DecodeMessage(bytes) || DecodeV3Message(bytes) ||
         DecodeScopedPdu(bytes);
}

#endif  // ZORVEL_FUZZ_DECODER_AGREEMENT_H_
