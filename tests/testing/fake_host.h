// SPDX-License-Identifier: Apache-2.0
// FakeHost: a Host for driving the run in tests.
//
// Its clocks move only when the run pauses or the test moves them: each
// Pause10ms advances both the steady clock and the local time by exactly
// 10 ms, so deadline waits land on exact seconds and a whole run takes
// microseconds. Threads that wait on the steady clock (WaitUntil) wait until
// the test moves it past their instant, which the test can read
// (NextWakeUp). Files live in memory and can be told to fail. Ending the
// run throws, so a test can see it.
#ifndef ZORVEL_TESTING_FAKE_HOST_H_
#define ZORVEL_TESTING_FAKE_HOST_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/host.h"

// Thrown by FakeHost::EndRun.
struct RunEnded {};
// Thrown by FakeHost::AbortRun.
struct RunAborted {
  std::string description;
};

class FakeHost : public Host {
 public:
  FakeHost();

  std::vector<std::string> Arguments() override { return arguments; }
  std::string ProgramDir() override;
  LocalTime Now() override;
  int64_t SteadySeconds() override { return steady_ms / 1000; }
  int64_t SteadyMs() override { return steady_ms; }
  // Waits on `changed` for a millisecond of real time at most, and not at
  // all once steady_ms has reached `deadline_ms`: the caller looks again.
  void WaitUntil(std::condition_variable& changed,
                 std::unique_lock<std::mutex>& lock,
                 int64_t deadline_ms) override;
  void Pause10ms() override;
  bool IsRegularFileNotLink(const std::string& path) override;
  // A path of `directories` is no regular file (Failure), a path of
  // neither `files` nor `failing_paths` no file at all (nullopt).
  std::optional<Secret> ReadFile(const std::string& path,
                                 size_t limit) override;
  void AppendFile(const std::string& path, std::string_view bytes) override;
  // True for the program's folder and the files there, unless in
  // read_only.
  bool MayWrite(const std::string& path) override;
  void WriteStdout(std::string_view text) override { standard_output += text; }
  void Warn(std::string_view description) override {
    warnings.emplace_back(description);
  }
  void ForbidDumps() override { dumpable = false; }

  void Exit() override;
  void ExitOnFailure(const std::string& description) override;

  // True when `path` is a regular file, a link to one included.
  bool IsRegularFile(const std::string& path);

  // The content of a file in the program's directory ("" when absent).
  std::string File(const std::string& name) const;
  // Makes a file in the program's directory exist with `content`.
  void PutFile(const std::string& name, const std::string& content);
  // NextWakeUp blocks until a thread waits in WaitUntil for an instant
  // steady_ms has not reached, and returns the earliest such instant; -1,
  // failing the test, when none does within seconds.
  int64_t NextWakeUp();

  std::vector<std::string> arguments;
  std::string program_dir = "/opt/orvane/zprobes";
  bool program_dir_fails = false;
  std::string standard_output;               // all that WriteStdout was given
  std::vector<std::string> warnings;         // what Warn was given, in order
  std::map<std::string, std::string> files;  // by full path
  std::set<std::string> directories;         // full paths that are folders
  // Full paths that are symbolic links to regular files: IsRegularFile
  // follows them, IsRegularFileNotLink and AppendFile refuse them.
  std::set<std::string> links;
  std::set<std::string> failing_paths;  // every access throws Failure
  std::set<std::string> read_only;      // MayWrite says no
  // When set and true for an append, that append throws Failure.
  std::function<bool(const std::string& path, std::string_view bytes)>
      append_fails;
  // Mid-second, so whole seconds are visible. Read by other threads
  // (WaitUntil, SteadyMs), so the test may move it while they wait.
  std::atomic<int64_t> steady_ms = 1000500;
  int64_t wall_ms = 0;  // since the start of the day below
  LocalTime day{2026, 12, 16, 0, 0, 0, 0};
  int pauses = 0;
  bool dumpable = true;  // until ForbidDumps
  // The paths ReadFile read while the process was still dumpable.
  std::vector<std::string> reads_while_dumpable;
  std::function<void(int pause)> on_pause;  // after each pause, by count

 private:
  std::mutex waits_mutex_;
  std::condition_variable waits_changed_;
  std::multiset<int64_t> waits_;  // the instants threads wait for now
};

#endif  // ZORVEL_TESTING_FAKE_HOST_H_
