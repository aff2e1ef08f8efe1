// SPDX-License-Identifier: Apache-2.0
// SNMPv1 messages: GetRequest, SetRequest and GetResponse as structs, and
// their bytes (layout in ber.h). Pure functions: bad bytes give std::nullopt,
// nothing throws.
//
// Values travel as text, the way the manager shows them:
//   INTEGER                               signed decimal ("-5")
//   Counter32, Gauge32, TimeTicks,
//   Counter64                             unsigned decimal
//   OCTET STRING                          the bytes themselves
//   OBJECT IDENTIFIER                     dotted decimal, no leading dot
//   IpAddress                             dotted quad ("10.0.0.1")
//   NULL                                  empty text
// A value of any other type (Opaque, say) decodes to empty text; when encoding
// one, its text is taken as the raw contents bytes.
//
// Decoding reads what agents send beyond the shortest form (see ber.h), and
// also ignores bytes after the message, after the PDU and after the variable
// list. A value whose contents do not fit its type refuses the message when
// it is the first variable, the one answers are judged by; a further one is
// kept as malformed.
#ifndef ZORVEL_ENGINE_MESSAGE_H_
#define ZORVEL_ENGINE_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ber.h"
#include "transport/datagram_socket.h"

// A decoded message holds at most this many variables.
inline constexpr size_t kMaxVarBinds = 128;

// One variable of a message: its name and a typed value as text (see above).
struct VarBind {
  std::string oid;           // dotted decimal, no leading dot
  uint8_t type = kTagNull;   // BER tag of the value
  std::string value;
  // True for a further variable whose contents do not fit its type (a
  // zero-length INTEGER, a 5-byte IpAddress): its value text is empty, and
  // it is encoded as its type with no contents.
  bool malformed = false;
  friend bool operator==(const VarBind&, const VarBind&) = default;
};

// An SNMPv1 message with one of the PDUs GetRequest, GetNextRequest,
// GetResponse or SetRequest (they share one shape).
struct SnmpMessage {
  int32_t version = 0;  // as on the wire: 0 is SNMPv1
  std::string community;
  uint8_t pdu = kTagGetRequest;
  int32_t request_id = 0;
  int32_t error_status = 0;
  int32_t error_index = 0;
  std::vector<VarBind> vars;
  friend bool operator==(const SnmpMessage&, const SnmpMessage&) = default;
};

// EncodeValue returns the BER contents of a value of type `type` written as
// `text`, or nullopt when the text does not fit the type: an INTEGER that is
// not decimal 32-bit text (an optional sign, then digits), an unsigned number
// out of its range, an OID that OidContents refuses, an IpAddress that is not
// a dotted quad, or a NULL with text.
std::optional<std::string> EncodeValue(uint8_t type, std::string_view text);
// ValueText is the text of a value of type `type` with BER contents
// `contents`, or nullopt when the contents are malformed for the type. A
// NULL's contents, which carry nothing, are not looked at.
std::optional<std::string> ValueText(uint8_t type, std::string_view contents);

// EncodeMessage returns the bytes of `message`, in the shortest form, or
// nullopt when its PDU is not one of the four above, a name is not a valid
// OID, or a value does not fit its type (EncodeValue). A malformed variable
// is written as its type with no contents.
std::optional<std::string> EncodeMessage(const SnmpMessage& message);
// DecodeMessage returns the message held by `bytes`, or nullopt when they are
// anything else: malformed, truncated, another PDU, a number or name out of
// bounds, a first value that does not fit its type, a variable with more
// than a name and a value, or more than kMaxVarBinds variables.
std::optional<SnmpMessage> DecodeMessage(std::string_view bytes);
// DecodeResponse is DecodeMessage that also requires an SNMPv1 GetResponse.
std::optional<SnmpMessage> DecodeResponse(std::string_view bytes);
// DecodeRequest is DecodeMessage that also requires an SNMPv1 GetRequest or
// SetRequest.
std::optional<SnmpMessage> DecodeRequest(std::string_view bytes);

// ResponseTo is the GetResponse an agent that agrees with everything would
// send to `request`: same community, request-id and variables, no error.
// Tests change its values or error before encoding it.
SnmpMessage ResponseTo(const SnmpMessage& request);

// ParseDottedQuad returns the address (host byte order) of text "a.b.c.d",
// each part decimal 0 to 255 without leading zeros, or nullopt.
std::optional<uint32_t> ParseDottedQuad(std::string_view text);

#endif  // ZORVEL_ENGINE_MESSAGE_H_
