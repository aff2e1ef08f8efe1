// SPDX-License-Identifier: Apache-2.0
#include "diag/log_allowance.h"

#include <gtest/gtest.h>

namespace {

// Answers carrying an id a GET carried have lines of their own per id;
// any other id draws on one shared allowance; so a flood on one id, or on
// thousands of ids no GET carried, leaves the next GET's answer its line.
TEST(LogAllowance, AnswerLinesPerRequestAndForStrayIds) {
  LogAllowance allowance;
  int old_lines = 0, stray_lines = 0;
  for (int i = 0; i < 1000; ++i) {
    if (allowance.TakeAnswerLine(1, 2, false)) ++old_lines;  // an old request
    if (allowance.TakeAnswerLine(1000 + i, 2, false)) ++stray_lines;
    if (allowance.TakeAnswerLine(-i, 2, false)) ++stray_lines;
  }
  EXPECT_EQ(old_lines, LogAllowance::kAnswerLinesPerRequest);
  EXPECT_EQ(stray_lines, LogAllowance::kStrayAnswerLines);
  // What is left, asked without taking it.
  EXPECT_FALSE(allowance.AnswerLineLeft(1, 2));
  EXPECT_FALSE(allowance.AnswerLineLeft(5000, 2));
  EXPECT_TRUE(allowance.AnswerLineLeft(2, 2));
  EXPECT_TRUE(allowance.AnswerLineLeft(2, 2));
  // The current GET's answers still get theirs, and so does the next GET's,
  // whose id was stray before it was sent.
  for (int32_t id : {2, 1002}) {
    const int32_t latest = id;
    for (int i = 0; i < LogAllowance::kAnswerLinesPerRequest; ++i) {
      EXPECT_TRUE(allowance.TakeAnswerLine(id, latest, false)) << id;
    }
    EXPECT_FALSE(allowance.TakeAnswerLine(id, latest, false)) << id;
  }
  // Answers with the latest GET's id from elsewhere took their lines first:
  // its own answers still have theirs.
  for (int i = 0; i < LogAllowance::kAnswerLinesPerRequest; ++i) {
    EXPECT_TRUE(allowance.TakeAnswerLine(1002, 1002, true));
  }
  EXPECT_FALSE(allowance.TakeAnswerLine(1002, 1002, true));
}

TEST(LogAllowance, SetResponseLines) {
  LogAllowance allowance;
  for (int i = 0; i < LogAllowance::kSetResponseLines; ++i) {
    EXPECT_TRUE(allowance.TakeSetResponseLine());
  }
  EXPECT_FALSE(allowance.TakeSetResponseLine());
  EXPECT_TRUE(allowance.TakeAnswerLine(1, 1, false));  // a budget of its own
}

}  // namespace
