// SPDX-License-Identifier: Apache-2.0
#include "base/secret.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(Secret, CopiesMovesWipesAndNeverPrints) {
  Secret secret("hunter22");
  Secret copy = secret;
  EXPECT_EQ(copy.view(), secret.view());
  EXPECT_NE(copy.data(), secret.data());
  Secret moved = std::move(copy);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.view(), "hunter22");
  EXPECT_EQ(secret.Prefix(3).view(), "hun");
  EXPECT_EQ(secret.Prefix(99).view(), "hunter22");
  EXPECT_TRUE(Secret("").empty());
  moved.Wipe();
  EXPECT_TRUE(moved.empty());

  std::ostringstream shown;
  PrintTo(secret, &shown);
  EXPECT_EQ(shown.str(), "<secret of 8 bytes>");
  EXPECT_EQ(testing::PrintToString(secret).find("hunter"), std::string::npos);
}

}  // namespace
