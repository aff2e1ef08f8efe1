// SPDX-License-Identifier: Apache-2.0
// Replays every input kept in tests/fuzz_corpus/ and tests/fuzz_corpus_v3/
// through the decoders, with the fuzzer's own checks: the seeds (valid
// messages) and whatever inputs the fuzzer once failed on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/decoder_agreement.h"

namespace {

std::filesystem::path CorpusDir(const char* name) {
  return std::filesystem::path(ZORVEL_SOURCE_DIR) / "tests" / name;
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
  for (const char* dir : {"fuzz_corpus", "fuzz_corpus_v3"}) {
    int seeds = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(CorpusDir(dir))) {
      const std::string name = entry.path().filename().string();
      SCOPED_TRACE(name);
      const std::string bytes = Contents(entry.path());
      if (!IsFinding(name)) {
        EXPECT_TRUE(AnyDecoderTakes(bytes)) << "a seed must be a valid message";
        ++seeds;
      }
      EXPECT_TRUE(DecodersAgree(bytes));
    }
    EXPECT_GT(seeds, 0) << "no seeds in " << CorpusDir(dir);
  }
}

}  // namespace
