// SPDX-License-Identifier: Apache-2.0
// ScopedPDU codec; see scoped_pdu.h.
#include "codec/scoped_pdu.h"

#include <utility>
#include <vector>

#include "codec/ber.h"

std::optional<std::string> EncodeScopedPdu(const ScopedPdu& scoped) {
  if (scoped.context_engine_id.size() > kMaxContextBytes ||
      scoped.context_name.size() > kMaxContextBytes) {
    return std::nullopt;
  }
  const std::optional<std::string> pdu = EncodePdu(scoped.pdu);
  if (!pdu) return std::nullopt;
  std::string contents;
  AppendElement(&contents, kTagOctetString, scoped.context_engine_id);
  AppendElement(&contents, kTagOctetString, scoped.context_name);
  contents += *pdu;
  std::string element;
  AppendElement(&element, kTagSequence, contents);
  return element;
}

std::optional<ScopedPduHeader> DecodeScopedPduHeader(std::string_view bytes) {
  BerReader top(bytes);
  std::string_view contents, pdu;
  if (!top.ReadTagged(kTagSequence, &contents)) return std::nullopt;
  BerReader fields(contents);
  ScopedPduHeader header;
  uint8_t tag = 0;
  if (!fields.ReadTagged(kTagOctetString, &header.context_engine_id) ||
      !fields.ReadTagged(kTagOctetString, &header.context_name) ||
      header.context_engine_id.size() > kMaxContextBytes ||
      header.context_name.size() > kMaxContextBytes ||
      !fields.ReadElement(&tag, &pdu)) {
    return std::nullopt;
  }
  std::optional<PduHeader> pdu_header = DecodePduHeader(tag, pdu);
  if (!pdu_header) return std::nullopt;
  header.pdu = *pdu_header;
  return header;
}

std::optional<ScopedPdu> DecodeScopedPdu(std::string_view bytes) {
  const std::optional<ScopedPduHeader> header = DecodeScopedPduHeader(bytes);
  if (!header) return std::nullopt;
  std::optional<std::vector<VarBind>> vars =
      DecodeVarBinds(header->pdu.var_binds);
  if (!vars) return std::nullopt;
  ScopedPdu scoped;
  scoped.context_engine_id = std::string(header->context_engine_id);
  scoped.context_name = std::string(header->context_name);
  scoped.pdu.version = kVersion3;
  scoped.pdu.pdu = header->pdu.pdu;
  scoped.pdu.request_id = header->pdu.request_id;
  scoped.pdu.error_status = header->pdu.error_status;
  scoped.pdu.error_index = header->pdu.error_index;
  scoped.pdu.vars = std::move(*vars);
  return scoped;
}
