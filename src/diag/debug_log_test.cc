// SPDX-License-Identifier: Apache-2.0
#include "diag/debug_log.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "diag/log_lines.h"
#include "diag/time_stamp.h"

namespace {

TEST(TimeStamp, FormatsOneReading) {
  struct Case {
    LocalTime time;
    const char* stamp;
  };
  const Case kCases[] = {
      {{2020, 6, 5, 7, 4, 9, 250}, "2020-06-05 07:04:09.250"},
      {{2026, 12, 31, 23, 59, 59, 999}, "2026-12-31 23:59:59.999"},
      {{2027, 1, 1, 0, 0, 0, 0}, "2027-01-01 00:00:00.000"},
      {{2026, 3, 29, 13, 5, 7, 7}, "2026-03-29 13:05:07.007"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(FormatTimeStamp(c.time), c.stamp);
    EXPECT_EQ(FormatTimeStamp(c.time).size(), 23u);
  }
}

TEST(MaskCommunity, ReplacesEveryOccurrenceWithoutOverlap) {
  struct Case {
    const char* text;
    const char* community;
    const char* masked;
  };
  const Case kCases[] = {
      {"T 7 0 pub a:1 1", "pub", "T 7 0 **** a:1 1"},
      {"pub pub public", "pub", "**** **** ****lic"},
      {"aaaa", "aa", "********"},
      {"aaa", "aa", "****a"},
      {"T 1 0 1 a:161 1", "1", "T **** 0 **** a:****6**** ****"},
      {"T 7 0 Pub", "pub", "T 7 0 Pub"},  // case counts
      {"no community", "", "no community"},
      {"abababca", "ababc", "ab****a"},  // a partial match falls back
      {"aaaab aab", "aaab", "a**** aab"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(MaskCommunity(c.text, c.community), c.masked) << c.text;
  }
}

// The same result as the plain left-to-right search, over every kind of
// partial match that small texts of two letters hold.
TEST(MaskCommunity, AgreesWithAPlainSearch) {
  const auto plain = [](const std::string& text, const std::string& c) {
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(c, from)) != std::string::npos;
         from = at + c.size()) {
      out += text.substr(from, at - from) + "****";
    }
    return out + text.substr(from);
  };
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 24, 'a'), community(1 + random() % 5, 'a');
    for (char& c : text) c = "ab"[random() % 2];
    for (char& c : community) c = "ab"[random() % 2];
    ASSERT_EQ(MaskCommunity(text, community), plain(text, community))
        << text << " / " << community;
  }
}

TEST(LogPath, NamesBothLogs) {
  EXPECT_EQ(LogPath("/p/zprobes", Log::kUnnumbered, 5),
            "/p/zprobes/zorveldebug.txt");
  EXPECT_EQ(LogPath("/p/zprobes", Log::kNumbered, 42),
            "/p/zprobes/zorveldebug-42.txt");
  EXPECT_EQ(LogPath("/p/zprobes", Log::kNumbered, -3),
            "/p/zprobes/zorveldebug--3.txt");
}

TEST(LogLines, NetworkTextCannotSplitALine) {
  EXPECT_EQ(EscapeControls("a\tb"), "a\tb");
  EXPECT_EQ(EscapeControls(std::string("x\r\ny\0\x7f", 6)),
            "x\\x0D\\x0Ay\\x00\\x7F");
  EXPECT_EQ(SnmpRespLine("S", 3, "1.3.6", "up\n"),
            "S <-- snmp_resp\t3\t1.3.6\tup\\x0A");
}

}  // namespace
