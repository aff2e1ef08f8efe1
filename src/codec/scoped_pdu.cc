// SPDX-License-Identifier: Apache-2.0
// ScopedPDU codec; see scoped_pdu.h.
#include "codec/scoped_pdu.h"

#include <utility>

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
  std::string_view contents;
  if (!top.ReadTagged(kTagSequence, &contents)) return std::nullopt;
  BerReader fields(contents);
  ScopedPduHeader header;
  if (!fields.ReadTagged(kTagOctetString, &header.context_engine_id) ||
      !fields.ReadTagged(kTagOctetString, &header.context_name) ||
      header.context_engine_id.size() > kMaxContextBytes ||
      header.context_name.size() > kMaxContextBytes ||
      !ReadPduHeader(&fields, &header.pdu)) {
    return std::nullopt;
  }
  return header;
}

std::optional<ScopedPdu> DecodeScopedPdu(std::string_view bytes) {
  const std::optional<ScopedPduHeader> header = DecodeScopedPduHeader(bytes);
  if (!header) return std::nullopt;
  std::optional<SnmpMessage> pdu = DecodePdu(header->pdu);
  if (!pdu) return std::nullopt;
  ScopedPdu scoped;
  scoped.context_engine_id = std::string(header->context_engine_id);
  scoped.context_name = std::string(header->context_name);
  scoped.pdu = std::move(*pdu);
  scoped.pdu.version = kVersion3;
  return scoped;
}
