// SPDX-License-Identifier: Apache-2.0
#include "diag/debug_log.h"

#include <gtest/gtest.h>

#include <string>

#include "diag/time_stamp.h"
#include "testing/fake_host.h"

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

// The trigger file is also the unnumbered log: a link there turns no log on.
TEST(TriggerFile, IsARegularFileNotALink) {
  FakeHost host;
  EXPECT_FALSE(TriggerFileExists(host));
  host.links.insert(host.program_dir + "/zorveldebug.txt");
  EXPECT_FALSE(TriggerFileExists(host));
  host.links.clear();
  host.PutFile("zorveldebug.txt", "");
  EXPECT_TRUE(TriggerFileExists(host));
}

TEST(LogPath, NamesBothLogs) {
  EXPECT_EQ(LogPath("/p/zprobes", Log::kUnnumbered, 5),
            "/p/zprobes/zorveldebug.txt");
  EXPECT_EQ(LogPath("/p/zprobes", Log::kNumbered, 42),
            "/p/zprobes/zorveldebug-42.txt");
  EXPECT_EQ(LogPath("/p/zprobes", Log::kNumbered, -3),
            "/p/zprobes/zorveldebug--3.txt");
}

}  // namespace
