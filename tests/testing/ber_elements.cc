// SPDX-License-Identifier: Apache-2.0
#include "testing/ber_elements.h"

#include "codec/ber.h"

std::string Tlv(uint8_t tag, const std::string& contents) {
  std::string element;
  AppendElement(&element, tag, contents);
  return element;
}

std::string Int(int64_t value) {
  return Tlv(kTagInteger, SignedContents(value));
}
