// SPDX-License-Identifier: Apache-2.0
// The real probe with stdout or stderr on a pipe that nobody reads
// (zorveltest --version | true, a scheduler that has closed its end): it
// still ends with its documented exit status, not killed by SIGPIPE.
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/probe_fixture.h"

namespace {

// A launcher (ProbeTree::set_launcher) that puts the descriptors `fds`
// ("1", "2" or "1,2") on a pipe whose reading end is already closed, so
// every write there fails with EPIPE, and starts the probe with SIGPIPE at
// its default, killing, action, as a shell leaves it.
std::vector<std::string> OnClosedPipe(const std::string& fds) {
  return {"/usr/bin/python3", "-c",
          "import os, signal, sys\n"
          "signal.signal(signal.SIGPIPE, signal.SIG_DFL)\n"
          "r, w = os.pipe()\n"
          "os.close(r)\n"
          "for fd in sys.argv[1].split(','): os.dup2(w, int(fd))\n"
          "os.execv(sys.argv[2], sys.argv[2:])\n",
          fds};
}

TEST_F(ProbeTest, APipeWithoutReaderLeavesTheExitStatusAsDocumented) {
  TestAgent agent, manager;
  struct Case {
    const char* what;
    std::string fds;
    std::vector<std::string> args;  // empty: a run whose numbered log fails
    int exit_status;
  };
  const std::vector<Case> kCases = {
      {"--version | true", "1", {"--version"}, 0},
      {"--help | true", "1", {"--help"}, 0},
      {"--version, stdout and stderr unread", "1,2", {"--version"}, 0},
      {"a failing run's stderr line unread", "2", {}, 1},
      {"a failing run, stdout and stderr unread", "1,2", {}, 1},
  };
  int32_t test_id = 140;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ProbeTree& tree = NewTreeFor(manager, Debug::kOn);
    std::vector<std::string> args = c.args;
    if (args.empty()) {
      // The command line cannot be logged: the run ends on stderr.
      std::filesystem::create_directory(tree.LogPath(++test_id));
      args = ProbeArgs("Pipe", test_id, 0, FourTimes({agent.address(), "1"}));
    }
    tree.set_launcher(OnClosedPipe(c.fds));
    const ProbeResult result = RunProbe(tree, args);
    ASSERT_TRUE(result.ended);
    EXPECT_TRUE(result.exited) << "killed by a signal";
    EXPECT_EQ(result.exit_status, c.exit_status);
  }
  EXPECT_EQ(agent.requests().size(), 0u);
  EXPECT_EQ(manager.requests().size(), 0u);
}

}  // namespace
