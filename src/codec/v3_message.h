// SPDX-License-Identifier: Apache-2.0
// SNMPv3 messages with the user-based security model: the frame of RFC 3412
// section 6 and the security parameters of RFC 3414 section 2.4. Pure
// functions over bytes: bad bytes give std::nullopt, nothing throws, and
// nothing here computes a digest or encrypts (the security model does, with
// the offsets and views given here).
//
//   30 SEQUENCE                                 SNMPv3Message
//     02 INTEGER          msgVersion            3
//     30 SEQUENCE                               msgGlobalData
//       02 INTEGER        msgID                 0 to 2^31-1
//       02 INTEGER        msgMaxSize            484 to 2^31-1
//       04 OCTET STRING   msgFlags              one byte: auth 01, priv 02,
//                                               reportable 04
//       02 INTEGER        msgSecurityModel      3, USM
//     04 OCTET STRING                           msgSecurityParameters, the
//                                               bytes of exactly this:
//       30 SEQUENCE                             UsmSecurityParameters
//         04 OCTET STRING msgAuthoritativeEngineID     0 to 32 bytes
//         02 INTEGER      msgAuthoritativeEngineBoots  0 to 2^31-1
//         02 INTEGER      msgAuthoritativeEngineTime   0 to 2^31-1
//         04 OCTET STRING msgUserName                  0 to 32 bytes
//         04 OCTET STRING msgAuthenticationParameters  the digest: its
//                                               contents are zeros while
//                                               the digest is computed over
//                                               the whole message
//         04 OCTET STRING msgPrivacyParameters  the salt, with priv
//     msgData, without priv:
//     30 SEQUENCE                               ScopedPDU (scoped_pdu.h)
//     or, with priv:
//     04 OCTET STRING                           encryptedPDU: the ScopedPDU
//                                               encrypted
//
// A discovery request (RFC 3414 section 4) has an empty engine ID and user
// name, flags 04 and an empty GetRequest; the agent's Report carries its
// engine ID, boots and time (usm_reports.h).
//
// Lengths may be longer than needed, as in ber.h. Bytes after the message,
// and after msgData inside it, are ignored, as bytes after the message and
// after the PDU are for SNMPv1 (message.h): the digest covers the message's
// own bytes (RFC 3414's wholeMsg), DecodedV3::size of them, those after
// msgData included. Bytes inside the security parameters after their
// SEQUENCE are refused.
#ifndef ZORVEL_CODEC_V3_MESSAGE_H_
#define ZORVEL_CODEC_V3_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// msgFlags bits.
inline constexpr uint8_t kFlagAuth = 0x01;
inline constexpr uint8_t kFlagPriv = 0x02;
inline constexpr uint8_t kFlagReportable = 0x04;
// msgSecurityModel of the user-based security model.
inline constexpr int32_t kSecurityModelUsm = 3;
// The least msgMaxSize an engine may state (RFC 3412 6).
inline constexpr int32_t kMinMaxSize = 484;
// The longest msgAuthoritativeEngineID and msgUserName taken or written.
inline constexpr size_t kMaxEngineIdBytes = 32;
inline constexpr size_t kMaxUserNameBytes = 32;

// V3Message: the fields of an SNMPv3 message with USM. The views point into
// the bytes decoded, or, for encoding, into the caller's strings; either
// must outlive the message.
struct V3Message {
  int32_t msg_id = 0;
  int32_t max_size = 65507;
  uint8_t flags = 0;  // kFlag*; other bits are kept as they are
  std::string_view engine_id;
  int32_t engine_boots = 0;
  int32_t engine_time = 0;
  std::string_view user_name;
  std::string_view auth_params;
  std::string_view priv_params;
  // Without kFlagPriv: the whole ScopedPDU element (30 ...). With it: the
  // encrypted bytes, the contents of the encryptedPDU OCTET STRING.
  std::string_view data;
  friend bool operator==(const V3Message&, const V3Message&) = default;
};

// A message's bytes and where the contents of msgAuthenticationParameters
// start in them (auth_params.size() bytes from there).
struct V3Bytes {
  std::string bytes;
  size_t auth_offset = 0;
};

// EncodeV3Message returns the bytes of `message` in the shortest form, and
// where its authentication parameters are, so that a digest computed over
// the bytes (with those parameters as zeros) can be written in place. It
// returns nullopt when a number is outside the bounds drawn above, kFlagPriv
// is set without kFlagAuth, the engine ID or user name is longer than 32
// bytes, or, without kFlagPriv, `data` is not exactly one SEQUENCE element.
std::optional<V3Bytes> EncodeV3Message(const V3Message& message);

// A decoded message, where its authentication parameters are in the bytes,
// as for EncodeV3Message, and how many bytes the message itself takes (the
// ones a digest covers).
struct DecodedV3 {
  V3Message message;
  size_t auth_offset = 0;
  size_t size = 0;
};

// DecodeV3Message returns the SNMPv3 message in `bytes`, or nullopt when they
// are anything else: not msgVersion 3, a number outside its bounds, msgFlags
// not one byte or with priv but not auth, a security model other than USM,
// security parameters that are not exactly the USM SEQUENCE, an engine ID or
// user name above 32 bytes, msgData that is not a SEQUENCE (without priv) or
// an OCTET STRING (with priv). Bytes after msgData and after the message are
// not read; `data` holds msgData alone. The ScopedPDU is not decoded
// (DecodeScopedPdu in scoped_pdu.h does).
std::optional<DecodedV3> DecodeV3Message(std::string_view bytes);

#endif  // ZORVEL_CODEC_V3_MESSAGE_H_
