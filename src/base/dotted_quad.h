// SPDX-License-Identifier: Apache-2.0
// IPv4 addresses as dotted-quad text, both ways: the codec reads and writes
// IpAddress values with them, the transport names its addresses with them.
#ifndef ZORVEL_BASE_DOTTED_QUAD_H_
#define ZORVEL_BASE_DOTTED_QUAD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// ParseDottedQuad returns the address (host byte order) of text "a.b.c.d",
// each part decimal 0 to 255 without leading zeros, or nullopt.
std::optional<uint32_t> ParseDottedQuad(std::string_view text);

// DottedQuad is "a.b.c.d" for an address in host byte order.
std::string DottedQuad(uint32_t address);

#endif  // ZORVEL_BASE_DOTTED_QUAD_H_
