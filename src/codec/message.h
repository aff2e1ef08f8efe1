// SPDX-License-Identifier: Apache-2.0
// SNMPv1 and SNMPv2c messages: GetRequest, SetRequest, GetResponse and
// Report as structs, and their bytes (layout in ber.h). Pure functions: bad
// bytes give std::nullopt, nothing throws.
//
// Values travel as text, the way the manager shows them: numbers the way
// net-snmp's snmpget prints them (snmpget -Oqv, the value alone), others
// as below (snmpget quotes a string, or shows it in hex when it holds a
// byte it cannot print, and names the first arc of an OID):
//   INTEGER                               signed decimal ("-5")
//   Counter32, Gauge32, TimeTicks,
//   UInteger32, Counter64                 unsigned decimal
//   OCTET STRING                          the bytes themselves
//   OBJECT IDENTIFIER                     dotted decimal, no leading dot
//   IpAddress                             dotted quad ("10.0.0.1")
//   Opaque holding a Float or Double,     fixed, 6 decimals ("1.000000",
//   or a bare Float or Double             "nan"): opaque_number.h
//   Opaque holding an Int64               signed decimal
//   Opaque holding a UInt64 or Counter64  unsigned decimal
//   NULL                                  empty text
//   noSuchObject, noSuchInstance,
//   endOfMibView (SNMPv2c, SNMPv3)        empty text (IsException)
// A value of any other type (an Opaque holding anything else, say) decodes
// to empty text; when encoding one, its text is taken as the raw contents
// bytes.
//
// Decoding reads what agents send beyond the shortest form (see ber.h), and
// also ignores bytes after the message, after the PDU and after the variable
// list. A value whose contents do not fit its type refuses the message when
// it is the first variable, the one answers are judged by; a further one is
// kept as malformed. A message may hold any number of variables, as many as
// its bytes hold.
#ifndef ZORVEL_CODEC_MESSAGE_H_
#define ZORVEL_CODEC_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/ber.h"

// The version field on the wire.
inline constexpr int32_t kVersion1 = 0;
inline constexpr int32_t kVersion2c = 1;
inline constexpr int32_t kVersion3 = 3;

// IsException is true for the SNMPv2 exception types noSuchObject,
// noSuchInstance and endOfMibView: the agent has no such variable.
constexpr bool IsException(uint8_t type) {
  return type == kTagNoSuchObject || type == kTagNoSuchInstance ||
         type == kTagEndOfMibView;
}

// One variable of a message: its name and a typed value as text (see above).
struct VarBind {
  std::string oid;          // dotted decimal, no leading dot
  uint8_t type = kTagNull;  // BER tag of the value
  std::string value;
  // True for a further variable whose contents do not fit its type (a
  // zero-length INTEGER, a 5-byte IpAddress): its value text is empty, and
  // it is encoded as its type with no contents.
  bool malformed = false;
  // For an Opaque holding a number (OpaqueNumberType), that number's type:
  // the value is its text, and it is encoded as such a number (malformed:
  // one with no contents). 0 for every other value.
  uint8_t opaque_type = 0;
  friend bool operator==(const VarBind&, const VarBind&) = default;
};

// An SNMPv1 or SNMPv2c message with one of the PDUs GetRequest,
// GetNextRequest, GetResponse, SetRequest or Report (they share one shape).
// Inside an SNMPv3 message (scoped_pdu.h) only the PDU's fields are used.
struct SnmpMessage {
  int32_t version = kVersion1;  // as on the wire: 0 SNMPv1, 1 SNMPv2c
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
// a dotted quad, a bare Float or Double that is no number of the type, or a
// NULL with text.
std::optional<std::string> EncodeValue(uint8_t type, std::string_view text);
// ValueText is the text of a value of type `type` with BER contents
// `contents`, or nullopt when the contents are malformed for the type. A
// NULL's contents, which carry nothing, are not looked at.
std::optional<std::string> ValueText(uint8_t type, std::string_view contents);

// EncodeMessage returns the bytes of `message`, in the shortest form, or
// nullopt when its PDU is not one of the five above, a name is not a valid
// OID, or a value does not fit its type (EncodeValue). A malformed variable
// is written as its type with no contents.
std::optional<std::string> EncodeMessage(const SnmpMessage& message);
// EncodePdu is EncodeMessage for the PDU element alone (tag A0-A3 or A8 and
// its contents), without version and community, as an SNMPv3 ScopedPDU
// holds it. It fails as EncodeMessage does.
std::optional<std::string> EncodePdu(const SnmpMessage& message);
// DecodeMessage returns the message held by `bytes`, or nullopt when they are
// anything else: malformed, truncated, another PDU, a number or name out of
// bounds, a first value that does not fit its type, or a variable with more
// than a name and a value. The version is any 32-bit number: callers check
// it.
std::optional<SnmpMessage> DecodeMessage(std::string_view bytes);
// DecodeResponse is DecodeMessage that also requires a GetResponse with
// version `version` (SNMPv1 unless told).
std::optional<SnmpMessage> DecodeResponse(std::string_view bytes,
                                          int32_t version = kVersion1);
// DecodeRequest is DecodeMessage that also requires an SNMPv1 GetRequest or
// SetRequest.
std::optional<SnmpMessage> DecodeRequest(std::string_view bytes);

// The cheap way to read an answer: first the header, which holds everything
// the manager compares (version, community, PDU, request-id) and no
// variable; then, only for an answer it wants, the first variable in full,
// the others only counted. A datagram the manager does not want costs a walk
// over a few headers, whatever its variables hold.

// PduHeader: the fields of a PDU before its variables, and the contents of
// its variable-bindings SEQUENCE, undecoded. Views into the decoded bytes,
// which must outlive it.
struct PduHeader {
  uint8_t pdu = kTagGetRequest;
  int32_t request_id = 0;
  int32_t error_status = 0;
  int32_t error_index = 0;
  std::string_view var_binds;
};

// MessageHeader: an SNMPv1 or SNMPv2c message without its variables.
struct MessageHeader {
  int32_t version = kVersion1;
  std::string_view community;
  PduHeader pdu;
};

// DecodeHeader returns the header of the message in `bytes`, reading exactly
// what DecodeMessage reads before the variables, with the same refusals;
// nullopt otherwise. No variable is looked at.
std::optional<MessageHeader> DecodeHeader(std::string_view bytes);
// ReadPduHeader reads the PDU element at `reader` (as a message or a
// ScopedPDU holds it) into `*out`, and moves past it; false, and the reader
// unmoved, when it is not one of the five PDUs above holding request-id,
// error-status, error-index and a SEQUENCE. Bytes after the SEQUENCE inside
// the PDU are ignored. No variable is looked at.
bool ReadPduHeader(BerReader* reader, PduHeader* out);
// DecodePdu decodes the variables of the PDU `header` heads (DecodeVarBinds)
// and returns the PDU's fields as a message, with version and community
// left as they start; nullopt when the variables are refused.
std::optional<SnmpMessage> DecodePdu(const PduHeader& header);

// FirstVarBind: the first variable of a list, decoded, and how many the list
// holds (0 for an empty list, then `first` is empty).
struct FirstVarBind {
  std::optional<VarBind> first;
  size_t count = 0;
};

// DecodeFirstVarBind decodes the first variable of `var_binds` (the contents
// of a variable-bindings SEQUENCE) as DecodeMessage does, and only counts the
// others: each must be a SEQUENCE holding an OBJECT IDENTIFIER element and
// one more element, whose contents are not read. Nullopt when the first
// variable is refused or a further one is not of that shape. So it takes
// every list DecodeMessage takes, and also a list whose further variables
// have names or values DecodeMessage refuses. Its time grows with the number
// of variables by a few element headers each, whatever they hold.
std::optional<FirstVarBind> DecodeFirstVarBind(std::string_view var_binds);
// DecodeVarBinds decodes every variable of `var_binds`, as DecodeMessage
// does; nullopt when DecodeMessage would refuse them.
std::optional<std::vector<VarBind>> DecodeVarBinds(std::string_view var_binds);

// ResponseTo is the GetResponse an agent that agrees with everything would
// send to `request`: same community, request-id and variables, no error.
// Tests change its values or error before encoding it.
SnmpMessage ResponseTo(const SnmpMessage& request);

#endif  // ZORVEL_CODEC_MESSAGE_H_
