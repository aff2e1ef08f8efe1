// SPDX-License-Identifier: Apache-2.0
// PosixHost: the Host of a real process on Linux.
#ifndef ZORVEL_BASE_HOST_POSIX_H_
#define ZORVEL_BASE_HOST_POSIX_H_

#include "base/host.h"

class PosixHost final : public Host {
 public:
  // Copies the arguments, then overwrites the read community (the fourth
  // argument, or the fifth after --check, run/check.h) in the process's own
  // argument memory with "*", its length kept, so the process list and
  // /proc/PID/cmdline no longer show it; Arguments() keeps returning it as
  // given. Also ignores SIGXFSZ, so that a write beyond the file-size limit
  // fails (EFBIG) like any other instead of killing the run, and SIGPIPE, so
  // that a pipe without a reader on stdout or stderr fails the write (EPIPE)
  // and the probe still ends with its own exit status.
  PosixHost(int argc, char** argv);

  std::vector<std::string> Arguments() override;
  std::string ProgramDir() override;
  LocalTime Now() override;
  int64_t SteadySeconds() override;
  int64_t SteadyMs() override;
  void WaitUntil(std::condition_variable& changed,
                 std::unique_lock<std::mutex>& lock,
                 int64_t deadline_ms) override;
  void Pause10ms() override;
  bool IsRegularFileNotLink(const std::string& path) override;
  std::optional<Secret> ReadFile(const std::string& path,
                                 size_t limit) override;
  void AppendFile(const std::string& path, std::string_view bytes) override;
  bool MayWrite(const std::string& path) override;
  void WriteStdout(std::string_view text) override;
  void Warn(std::string_view description) override;
  void ForbidDumps() override;

 protected:
  void Exit() override;
  void ExitOnFailure(const std::string& description) override;

 private:
  std::vector<std::string> arguments_;  // without the program's name
  std::string program_dir_;             // found once, on first use
  int64_t pause_end_ns_ = 0;            // CLOCK_MONOTONIC end of the last pause
};

#endif  // ZORVEL_BASE_HOST_POSIX_H_
