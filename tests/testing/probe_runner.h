// SPDX-License-Identifier: Apache-2.0
// Running the real probe from a temporary tree laid out as the manager
// installs it, and reading back what it left there:
//
//   <tmp>/root/Abcdefg/zorveltest     the probe; its program directory
//   <tmp>/root/Abcdefg/zorveldebug*.txt   the trigger file and the logs
//   <tmp>/root/Orvane.ini             the manager's configuration
//   <tmp>/out/<n>.stdout, .stderr     what run n wrote there
//
//   ProbeTree tree(ZORVELTEST_BINARY);
//   tree.WriteTrigger();
//   ProbeResult result = RunProbe(tree, {"Core", "42", "0", ...});
//   ExpectQuietEnd(result);
//   std::string log = tree.ReadLog(42);
#ifndef ZORVEL_TESTING_PROBE_RUNNER_H_
#define ZORVEL_TESTING_PROBE_RUNNER_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_dir.h"

class ProbeTree {
 public:
  // Makes the tree and copies `binary` into it. Throws std::runtime_error
  // when it cannot.
  explicit ProbeTree(const std::string& binary);

  // The folder that holds the probe (no trailing "/"), and the probe itself.
  std::string program_dir() const;
  std::string program() const;
  // The folder for the runs' stdout and stderr files.
  std::string out_dir() const;

  // WriteConfig replaces <tmp>/root/Orvane.ini with `content`.
  void WriteConfig(std::string_view content) const;
  // WriteTrigger replaces the trigger file with `content`, so debug is on.
  void WriteTrigger(std::string_view content = "") const;

  // Paths of the unnumbered log (the trigger file) and of test `testId`'s.
  std::string UnnumberedLogPath() const;
  std::string LogPath(int32_t testId) const;
  // The file's content, or nullopt when it does not exist.
  std::optional<std::string> ReadLog(int32_t testId) const;
  std::optional<std::string> ReadUnnumberedLog() const;

  // Every regular file under <tmp>/root, by path relative to it, with its
  // content: a snapshot to compare before and after a run.
  std::map<std::string, std::string> Files() const;
  // The trigger file and every numbered log, by file name, with content.
  std::map<std::string, std::string> Logs() const;

  // The number of the next run (names its stdout and stderr files).
  int NextRun() { return runs_++; }

  // Runs start the probe through `launcher` (a program and its first
  // arguments, the probe and its arguments following), for instance
  // {"/usr/bin/time", "-f", "%M", "-o", path} to measure it. Empty: directly.
  void set_launcher(std::vector<std::string> launcher) {
    launcher_ = std::move(launcher);
  }
  const std::vector<std::string>& launcher() const { return launcher_; }

 private:
  ScopedTempDir dir_;
  int runs_ = 0;
  std::vector<std::string> launcher_;
};

struct ProbeResult {
  using Clock = std::chrono::steady_clock;
  std::vector<std::string> args;
  bool ended = false;    // false: still running at the timeout, then killed
  bool exited = false;   // ended by exit (not by a signal)
  int exit_status = -1;  // when exited
  Clock::time_point started, finished;
  // The CPU time (user and system) the probe used, from its rusage; the
  // launcher's own when there is one.
  std::chrono::microseconds cpu{0};
  std::string out, err;  // what it wrote to stdout and stderr

  Clock::duration elapsed() const { return finished - started; }
};

// RunProbe runs the probe of `tree` with the arguments `args` (without the
// program's own name), stdin from /dev/null, and waits for its end. A probe
// still running after `timeout` is killed and reported with ended false.
// Failing to start it fails the test and returns ended false.
ProbeResult RunProbe(ProbeTree& tree, const std::vector<std::string>& args,
                     std::chrono::seconds timeout = std::chrono::seconds(60));
// RunProbes starts one probe per argument list, all at once, and waits for
// them all, as RunProbe does for one. Results are in the order of `runs`.
std::vector<ProbeResult> RunProbes(
    ProbeTree& tree, const std::vector<std::vector<std::string>>& runs,
    std::chrono::seconds timeout = std::chrono::seconds(60));

// ExpectQuietEnd checks that the probe ended by itself with exit status 0
// and wrote nothing to stdout or stderr.
void ExpectQuietEnd(const ProbeResult& result);

#endif  // ZORVEL_TESTING_PROBE_RUNNER_H_
