// SPDX-License-Identifier: Apache-2.0
// Fuzz target: any datagram through the message decoder, which reads padded
// and otherwise longer forms than it writes. Besides the sanitizers' checks,
// whatever decodes must encode again (in the shortest form) and decode to the
// same message.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<SnmpMessage> message = DecodeMessage(bytes);
  if (!message) return 0;
  const std::optional<std::string> again = EncodeMessage(*message);
  if (!again || DecodeMessage(*again) != message) __builtin_trap();
  return 0;
}
