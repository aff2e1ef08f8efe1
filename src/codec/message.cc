// SPDX-License-Identifier: Apache-2.0
// SNMPv1 message codec; see message.h and, for the layout, ber.h.
#include "codec/message.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/dotted_quad.h"
#include "codec/opaque_number.h"

namespace {

constexpr uint64_t kMaxUint32 = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kMaxUint64 = std::numeric_limits<uint64_t>::max();

// Decimal text: an optional sign, then one or more digits.
struct Decimal {
  bool negative = false;
  uint64_t magnitude = 0;
};

std::optional<Decimal> ParseDecimal(std::string_view text) {
  Decimal number;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    number.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (number.magnitude > (kMaxUint64 - digit) / 10) return std::nullopt;
    number.magnitude = number.magnitude * 10 + digit;
  }
  return number;
}

std::optional<std::string> SignedValue(std::string_view text) {
  const std::optional<Decimal> number = ParseDecimal(text);
  if (!number) return std::nullopt;
  const uint64_t limit =
      number->negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (number->magnitude > limit) return std::nullopt;
  const int64_t magnitude = static_cast<int64_t>(number->magnitude);
  return SignedContents(number->negative ? -magnitude : magnitude);
}

std::optional<std::string> UnsignedValue(std::string_view text, uint64_t max) {
  const std::optional<Decimal> number = ParseDecimal(text);
  if (!number || number->negative || number->magnitude > max) {
    return std::nullopt;
  }
  return UnsignedContents(number->magnitude);
}

std::optional<std::string> OidValue(std::string_view text) {
  const std::optional<std::vector<uint32_t>> arcs = ParseOidText(text);
  if (!arcs) return std::nullopt;
  return OidContents(*arcs);
}

std::optional<std::string> IpAddressValue(std::string_view text) {
  const std::optional<uint32_t> address = ParseDottedQuad(text);
  if (!address) return std::nullopt;
  std::string contents;
  for (int shift = 24; shift >= 0; shift -= 8) {
    contents.push_back(static_cast<char>((*address >> shift) & 0xFF));
  }
  return contents;
}

std::optional<std::string> IpAddressText(std::string_view contents) {
  if (contents.size() != 4) return std::nullopt;
  uint32_t address = 0;
  for (char c : contents) address = (address << 8) | static_cast<uint8_t>(c);
  return DottedQuad(address);
}

template <typename T>
std::optional<std::string> NumberText(std::optional<T> value) {
  if (!value) return std::nullopt;
  return std::to_string(*value);
}

bool IsPdu(uint8_t tag) {
  return tag == kTagGetRequest || tag == kTagGetNextRequest ||
         tag == kTagGetResponse || tag == kTagSetRequest || tag == kTagReport;
}

// The contents of a variable's value: an Opaque holding a number from its
// text, any other value as EncodeValue writes it.
std::optional<std::string> VarBindValue(const VarBind& var) {
  if (var.type == kTagOpaque && var.opaque_type != 0) {
    if (var.malformed) return EmptyOpaqueNumber(var.opaque_type);
    return OpaqueNumberContents(var.opaque_type, var.value);
  }
  if (var.malformed) return std::string();
  return EncodeValue(var.type, var.value);
}

std::optional<std::string> EncodeVarBind(const VarBind& var) {
  const std::optional<std::string> name = OidValue(var.oid);
  const std::optional<std::string> value = VarBindValue(var);
  if (!name || !value) return std::nullopt;
  std::string contents;
  AppendElement(&contents, kTagOid, *name);
  AppendElement(&contents, var.type, *value);
  std::string element;
  AppendElement(&element, kTagSequence, contents);
  return element;
}

// Decodes one VarBind: exactly a name and a value. A value that does not fit
// its type refuses the VarBind only when it is the first one.
std::optional<VarBind> DecodeVarBind(std::string_view bytes, bool first) {
  BerReader reader(bytes);
  std::string_view name, contents;
  uint8_t type = 0;
  if (!reader.ReadTagged(kTagOid, &name) ||
      !reader.ReadElement(&type, &contents) || !reader.empty()) {
    return std::nullopt;
  }
  const std::optional<std::vector<uint32_t>> arcs = DecodeOid(name);
  if (!arcs) return std::nullopt;
  VarBind var{OidText(*arcs), type, "", false,
              type == kTagOpaque ? OpaqueNumberType(contents) : uint8_t{0}};
  std::optional<std::string> value = ValueText(type, contents);
  if (value) {
    var.value = std::move(*value);
  } else if (first) {
    return std::nullopt;
  } else {
    var.malformed = true;
  }
  return var;
}

// The shape of a further variable, read without decoding it: a SEQUENCE
// holding an OBJECT IDENTIFIER element and exactly one more element.
bool SkipVarBind(BerReader* list) {
  std::string_view element, name, contents;
  uint8_t type = 0;
  if (!list->ReadTagged(kTagSequence, &element)) return false;
  BerReader reader(element);
  return reader.ReadTagged(kTagOid, &name) &&
         reader.ReadElement(&type, &contents) && reader.empty();
}

}  // namespace

std::optional<std::string> EncodeValue(uint8_t type, std::string_view text) {
  switch (type) {
    case kTagInteger:
      return SignedValue(text);
    case kTagCounter32:
    case kTagGauge32:
    case kTagTimeTicks:
    case kTagUInteger32:
      return UnsignedValue(text, kMaxUint32);
    case kTagCounter64:
      return UnsignedValue(text, kMaxUint64);
    case kTagOid:
      return OidValue(text);
    case kTagIpAddress:
      return IpAddressValue(text);
    case kTagNull:
      if (!text.empty()) return std::nullopt;
      return std::string();
    case kTagFloat:
    case kTagDouble:
      return FloatContents(type, text);
    default:  // OCTET STRING, and raw contents of any other type
      return std::string(text);
  }
}

std::optional<std::string> ValueText(uint8_t type, std::string_view contents) {
  switch (type) {
    case kTagInteger:
      return NumberText(DecodeInt32(contents));
    case kTagCounter32:
    case kTagGauge32:
    case kTagTimeTicks:
    case kTagUInteger32:
      return NumberText(DecodeUnsigned(contents, kMaxUint32));
    case kTagCounter64:
      return NumberText(DecodeUnsigned(contents, kMaxUint64));
    case kTagOctetString:
      return std::string(contents);
    case kTagOid: {
      const std::optional<std::vector<uint32_t>> arcs = DecodeOid(contents);
      if (!arcs) return std::nullopt;
      return OidText(*arcs);
    }
    case kTagIpAddress:
      return IpAddressText(contents);
    case kTagOpaque:  // a number net-snmp wraps, or anything at all
      if (OpaqueNumberType(contents) != 0) return OpaqueNumberText(contents);
      return std::string();
    case kTagFloat:  // the same numbers bare
    case kTagDouble:
      return FloatText(type, contents);
    case kTagNull:          // X.690 8.8.2 asks for no contents; any are ignored
    case kTagNoSuchObject:  // exceptions are NULLs too (RFC 3416)
    case kTagNoSuchInstance:
    case kTagEndOfMibView:
      return std::string();
    default:
      return std::string();
  }
}

std::optional<std::string> EncodePdu(const SnmpMessage& message) {
  if (!IsPdu(message.pdu)) return std::nullopt;
  std::string list;
  for (const VarBind& var : message.vars) {
    const std::optional<std::string> element = EncodeVarBind(var);
    if (!element) return std::nullopt;
    list += *element;
  }
  std::string contents;
  AppendInteger(&contents, message.request_id);
  AppendInteger(&contents, message.error_status);
  AppendInteger(&contents, message.error_index);
  AppendElement(&contents, kTagSequence, list);
  std::string pdu;
  AppendElement(&pdu, message.pdu, contents);
  return pdu;
}

std::optional<std::string> EncodeMessage(const SnmpMessage& message) {
  const std::optional<std::string> pdu = EncodePdu(message);
  if (!pdu) return std::nullopt;
  std::string fields;
  AppendInteger(&fields, message.version);
  AppendElement(&fields, kTagOctetString, message.community);
  fields += *pdu;
  std::string bytes;
  AppendElement(&bytes, kTagSequence, fields);
  return bytes;
}

// Whatever follows the variable list inside the PDU is ignored: some agents
// append bytes there, and the answer means the same without them.
bool ReadPduHeader(BerReader* reader, PduHeader* out) {
  BerReader copy = *reader;
  uint8_t tag = 0;
  std::string_view contents;
  if (!copy.ReadElement(&tag, &contents) || !IsPdu(tag)) return false;
  BerReader fields(contents);
  PduHeader header;
  header.pdu = tag;
  if (!ReadInt32(&fields, &header.request_id) ||
      !ReadInt32(&fields, &header.error_status) ||
      !ReadInt32(&fields, &header.error_index) ||
      !fields.ReadTagged(kTagSequence, &header.var_binds)) {
    return false;
  }
  *reader = copy;
  *out = header;
  return true;
}

std::optional<SnmpMessage> DecodePdu(const PduHeader& header) {
  std::optional<std::vector<VarBind>> vars = DecodeVarBinds(header.var_binds);
  if (!vars) return std::nullopt;
  SnmpMessage message;
  message.pdu = header.pdu;
  message.request_id = header.request_id;
  message.error_status = header.error_status;
  message.error_index = header.error_index;
  message.vars = std::move(*vars);
  return message;
}

// Bytes after the message, and after the PDU inside it, are ignored.
std::optional<MessageHeader> DecodeHeader(std::string_view bytes) {
  BerReader top(bytes);
  std::string_view fields_bytes;
  if (!top.ReadTagged(kTagSequence, &fields_bytes)) return std::nullopt;
  BerReader fields(fields_bytes);
  MessageHeader header;
  if (!ReadInt32(&fields, &header.version) ||
      !fields.ReadTagged(kTagOctetString, &header.community) ||
      !ReadPduHeader(&fields, &header.pdu)) {
    return std::nullopt;
  }
  return header;
}

std::optional<FirstVarBind> DecodeFirstVarBind(std::string_view var_binds) {
  BerReader list(var_binds);
  FirstVarBind result;
  std::string_view element;
  if (list.empty()) return result;
  if (!list.ReadTagged(kTagSequence, &element)) return std::nullopt;
  result.first = DecodeVarBind(element, /*first=*/true);
  if (!result.first) return std::nullopt;
  for (result.count = 1; !list.empty(); ++result.count) {
    if (!SkipVarBind(&list)) return std::nullopt;
  }
  return result;
}

std::optional<std::vector<VarBind>> DecodeVarBinds(std::string_view var_binds) {
  BerReader reader(var_binds);
  std::vector<VarBind> vars;
  while (!reader.empty()) {
    std::string_view element;
    if (!reader.ReadTagged(kTagSequence, &element)) return std::nullopt;
    std::optional<VarBind> var = DecodeVarBind(element, vars.empty());
    if (!var) return std::nullopt;
    vars.push_back(std::move(*var));
  }
  return vars;
}

std::optional<SnmpMessage> DecodeMessage(std::string_view bytes) {
  const std::optional<MessageHeader> header = DecodeHeader(bytes);
  if (!header) return std::nullopt;
  std::optional<SnmpMessage> message = DecodePdu(header->pdu);
  if (!message) return std::nullopt;
  message->version = header->version;
  message->community = std::string(header->community);
  return message;
}

std::optional<SnmpMessage> DecodeResponse(std::string_view bytes,
                                          int32_t version) {
  std::optional<SnmpMessage> message = DecodeMessage(bytes);
  if (!message || message->version != version ||
      message->pdu != kTagGetResponse) {
    return std::nullopt;
  }
  return message;
}

std::optional<SnmpMessage> DecodeRequest(std::string_view bytes) {
  std::optional<SnmpMessage> message = DecodeMessage(bytes);
  if (!message || message->version != kVersion1 ||
      (message->pdu != kTagGetRequest && message->pdu != kTagSetRequest)) {
    return std::nullopt;
  }
  return message;
}

SnmpMessage ResponseTo(const SnmpMessage& request) {
  SnmpMessage response = request;
  response.pdu = kTagGetResponse;
  response.error_status = 0;
  response.error_index = 0;
  return response;
}
