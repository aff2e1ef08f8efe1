// SPDX-License-Identifier: Apache-2.0
// Fuzz target: any datagram through every decoder an answer meets (SNMPv1,
// SNMPv2c, the header-first path, SNMPv3 and its ScopedPDU). Besides the
// sanitizers' checks, the decoders and encoders must agree as
// decoder_agreement.h says.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/decoder_agreement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!DecodersAgree(bytes)) __builtin_trap();
  return 0;
}
