// SPDX-License-Identifier: Apache-2.0
// ScopedPDU: the plaintext payload of an SNMPv3 message (RFC 3412 6.8), the
// bytes that privacy encrypts. Pure functions: bad bytes give std::nullopt,
// nothing throws.
//
//   30 SEQUENCE                          ScopedPDU
//     04 OCTET STRING  contextEngineID   0 to 32 bytes
//     04 OCTET STRING  contextName       0 to 32 bytes
//     A0/A2/A8 ...     PDU               as in SNMPv1 (ber.h)
//
// A decrypted ScopedPDU is followed by the cipher's padding (RFC 3414 8.1.1.3
// for DES): bytes after the ScopedPDU element are ignored, as are bytes after
// the PDU inside it.
#ifndef ZORVEL_CODEC_SCOPED_PDU_H_
#define ZORVEL_CODEC_SCOPED_PDU_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "codec/message.h"

// The longest contextEngineID and contextName taken or written.
inline constexpr size_t kMaxContextBytes = 32;

// ScopedPdu: the context and the PDU. Only the PDU's fields of `pdu` are on
// the wire: encoding ignores its version and community, decoding sets them
// to kVersion3 and empty.
struct ScopedPdu {
  std::string context_engine_id;
  std::string context_name;
  SnmpMessage pdu;
  friend bool operator==(const ScopedPdu&, const ScopedPdu&) = default;
};

// EncodeScopedPdu returns the ScopedPDU element of `scoped`, in the shortest
// form, or nullopt when a context field is longer than kMaxContextBytes or
// EncodePdu refuses the PDU.
std::optional<std::string> EncodeScopedPdu(const ScopedPdu& scoped);

// ScopedPduHeader: a ScopedPDU without its variables (see DecodeHeader in
// message.h). Views into the decoded bytes, which must outlive it.
struct ScopedPduHeader {
  std::string_view context_engine_id;
  std::string_view context_name;
  PduHeader pdu;
};

// DecodeScopedPduHeader returns the header of the ScopedPDU at the start of
// `bytes`, or nullopt when they do not start with one: not a SEQUENCE of two
// OCTET STRINGs of at most kMaxContextBytes and a PDU ReadPduHeader takes.
// No variable is looked at.
std::optional<ScopedPduHeader> DecodeScopedPduHeader(std::string_view bytes);
// DecodeScopedPdu is DecodeScopedPduHeader that also decodes every variable
// (DecodePdu); nullopt when either refuses.
std::optional<ScopedPdu> DecodeScopedPdu(std::string_view bytes);

#endif  // ZORVEL_CODEC_SCOPED_PDU_H_
