// SPDX-License-Identifier: Apache-2.0
#include "base/dotted_quad.h"

#include <gtest/gtest.h>

#include <utility>

TEST(DottedQuad, BothWays) {
  const std::pair<const char*, uint32_t> kGood[] = {
      {"0.0.0.0", 0},
      {"127.0.0.1", 0x7F000001},
      {"255.255.255.255", 0xFFFFFFFF},
      {"10.20.30.40", 0x0A141E28}};
  for (const auto& [text, address] : kGood) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseDottedQuad(text), address);
    EXPECT_EQ(DottedQuad(address), text);
  }
  const char* const kBad[] = {
      "",        "1.2.3",  "1.2.3.4.5",  "256.1.1.1", "01.2.3.4", "1.2.3.4 ",
      "a.b.c.d", "1..2.3", "1234.1.1.1", "-1.2.3.4",  "localhost"};
  for (const char* text : kBad) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseDottedQuad(text), std::nullopt);
  }
}
