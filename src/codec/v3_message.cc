// SPDX-License-Identifier: Apache-2.0
// SNMPv3 message codec; see v3_message.h for the layout.
#include "codec/v3_message.h"

#include "codec/ber.h"

namespace {

constexpr int32_t kMsgVersion3 = 3;

// From `low` to 2^31-1: the top is the type's own.
bool InRange(int32_t value, int32_t low) { return value >= low; }

bool FlagsValid(uint8_t flags) {
  return (flags & kFlagPriv) == 0 || (flags & kFlagAuth) != 0;
}

// The bounds both directions check.
bool FieldsValid(const V3Message& m) {
  return InRange(m.msg_id, 0) && InRange(m.max_size, kMinMaxSize) &&
         InRange(m.engine_boots, 0) && InRange(m.engine_time, 0) &&
         FlagsValid(m.flags) && m.engine_id.size() <= kMaxEngineIdBytes &&
         m.user_name.size() <= kMaxUserNameBytes;
}

bool IsOneSequence(std::string_view bytes) {
  BerReader reader(bytes);
  std::string_view contents;
  return reader.ReadTagged(kTagSequence, &contents) && reader.empty();
}

bool DecodeGlobalData(std::string_view bytes, V3Message* out) {
  BerReader reader(bytes);
  std::string_view flags;
  int32_t model = 0;
  if (!ReadInt32(&reader, &out->msg_id) ||
      !ReadInt32(&reader, &out->max_size) ||
      !reader.ReadTagged(kTagOctetString, &flags) || flags.size() != 1 ||
      !ReadInt32(&reader, &model) || !reader.empty() ||
      model != kSecurityModelUsm) {
    return false;
  }
  out->flags = static_cast<uint8_t>(flags[0]);
  return true;
}

bool DecodeUsmParameters(std::string_view bytes, V3Message* out) {
  BerReader outer(bytes);
  std::string_view contents;
  if (!outer.ReadTagged(kTagSequence, &contents) || !outer.empty()) {
    return false;
  }
  BerReader reader(contents);
  return reader.ReadTagged(kTagOctetString, &out->engine_id) &&
         ReadInt32(&reader, &out->engine_boots) &&
         ReadInt32(&reader, &out->engine_time) &&
         reader.ReadTagged(kTagOctetString, &out->user_name) &&
         reader.ReadTagged(kTagOctetString, &out->auth_params) &&
         reader.ReadTagged(kTagOctetString, &out->priv_params) &&
         reader.empty();
}

}  // namespace

std::optional<V3Bytes> EncodeV3Message(const V3Message& message) {
  const bool priv = (message.flags & kFlagPriv) != 0;
  if (!FieldsValid(message) || (!priv && !IsOneSequence(message.data))) {
    return std::nullopt;
  }
  std::string global;
  AppendInteger(&global, message.msg_id);
  AppendInteger(&global, message.max_size);
  AppendElement(&global, kTagOctetString,
                std::string(1, static_cast<char>(message.flags)));
  AppendInteger(&global, kSecurityModelUsm);

  std::string usm;
  AppendElement(&usm, kTagOctetString, message.engine_id);
  AppendInteger(&usm, message.engine_boots);
  AppendInteger(&usm, message.engine_time);
  AppendElement(&usm, kTagOctetString, message.user_name);
  AppendElement(&usm, kTagOctetString, message.auth_params);
  AppendElement(&usm, kTagOctetString, message.priv_params);
  std::string usm_sequence;
  AppendElement(&usm_sequence, kTagSequence, usm);

  std::string fields;
  AppendInteger(&fields, kMsgVersion3);
  AppendElement(&fields, kTagSequence, global);
  AppendElement(&fields, kTagOctetString, usm_sequence);
  if (priv) {
    AppendElement(&fields, kTagOctetString, message.data);
  } else {
    fields += message.data;
  }
  V3Bytes out;
  AppendElement(&out.bytes, kTagSequence, fields);
  // Where the parameters landed is read back from the bytes themselves.
  const std::optional<DecodedV3> decoded = DecodeV3Message(out.bytes);
  if (!decoded) return std::nullopt;
  out.auth_offset = decoded->auth_offset;
  return out;
}

std::optional<DecodedV3> DecodeV3Message(std::string_view bytes) {
  BerReader top(bytes);
  std::string_view fields_bytes;
  // Bytes after the message are ignored, as for SNMPv1 (message.h); the
  // digest covers the message alone (size).
  if (!top.ReadTagged(kTagSequence, &fields_bytes)) return std::nullopt;
  BerReader fields(fields_bytes);
  DecodedV3 out;
  V3Message& m = out.message;
  int32_t version = 0;
  std::string_view global, security, data;
  uint8_t data_tag = 0;
  if (!ReadInt32(&fields, &version) || version != kMsgVersion3 ||
      !fields.ReadTagged(kTagSequence, &global) ||
      !DecodeGlobalData(global, &m) ||
      !fields.ReadTagged(kTagOctetString, &security) ||
      !DecodeUsmParameters(security, &m) || !FieldsValid(m)) {
    return std::nullopt;
  }
  // msgData: the whole ScopedPDU element, or the encrypted contents. Bytes
  // after it inside the message are ignored, as bytes after the PDU are in
  // an SNMPv1 message; the digest covers them all the same.
  const std::string_view rest = fields_bytes.substr(static_cast<size_t>(
      security.data() + security.size() - fields_bytes.data()));
  if (!fields.ReadElement(&data_tag, &data)) return std::nullopt;
  if ((m.flags & kFlagPriv) != 0) {
    if (data_tag != kTagOctetString) return std::nullopt;
    m.data = data;
  } else {
    if (data_tag != kTagSequence) return std::nullopt;
    m.data = rest.substr(
        0, static_cast<size_t>(data.data() + data.size() - rest.data()));
  }
  out.auth_offset = static_cast<size_t>(m.auth_params.data() - bytes.data());
  out.size = static_cast<size_t>(fields_bytes.data() + fields_bytes.size() -
                                 bytes.data());
  return out;
}
