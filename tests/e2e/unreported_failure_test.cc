// SPDX-License-Identifier: Apache-2.0
// A failure that no error report catches: the real probe ends at once with
// one line on stderr and exit status 1.
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/probe_fixture.h"

namespace {

TEST_F(ProbeTest, UnwritableNumberedLogEndsTheRunOnStderr) {
  TestAgent agent, manager;
  ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
  // The command line cannot be logged, and neither can the error report's
  // lines about that.
  std::filesystem::create_directory(tree.LogPath(77));
  const Link link{agent.address(), "1"};

  const ProbeResult result =
      RunProbe(tree, ProbeArgs("Core", 77, 0, FourTimes(link)));

  ExpectStderrLine(result);
  EXPECT_EQ(agent.requests().size(), 0u);
  EXPECT_EQ(manager.requests().size(), 0u);
  EXPECT_EQ(tree.ReadUnnumberedLog(), "");
}

}  // namespace
