// SPDX-License-Identifier: Apache-2.0
// Replays every input kept in tests/fuzz_corpus/ through the decoder: the
// seeds (valid messages) and whatever inputs the fuzzer once failed on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/message.h"

namespace {

std::filesystem::path CorpusDir() {
#ifdef ZORVEL_SOURCE_DIR
  return std::filesystem::path(ZORVEL_SOURCE_DIR) / "tests" / "fuzz_corpus";
#else
  return std::filesystem::path(__FILE__).parent_path() / ".." / ".." /
         "tests" / "fuzz_corpus";
#endif
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Names libFuzzer gives the inputs it failed on.
bool IsFinding(const std::string& name) {
  for (const char* prefix : {"crash-", "timeout-", "oom-", "leak-", "slow-"}) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST(FuzzCorpus, EveryInputDecodesSafely) {
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(CorpusDir())) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const std::optional<SnmpMessage> message =
        DecodeMessage(Contents(entry.path()));
    if (!IsFinding(name)) {
      EXPECT_TRUE(message) << "a seed must be a valid message";
      ++seeds;
    }
    if (!message) continue;
    const std::optional<std::string> again = EncodeMessage(*message);
    ASSERT_TRUE(again);
    EXPECT_EQ(DecodeMessage(*again), message);
  }
  EXPECT_GT(seeds, 0) << "no seeds in " << CorpusDir();
}

}  // namespace
