// SPDX-License-Identifier: Apache-2.0
// PosixHost: the Host of a real process on Linux.
#ifndef ZORVEL_RUN_HOST_POSIX_H_
#define ZORVEL_RUN_HOST_POSIX_H_

#include "run/host.h"

class PosixHost final : public Host {
 public:
  PosixHost(int argc, char** argv);

  std::vector<std::string> Arguments() override;
  std::string ProgramDir() override;
  LocalTime Now() override;
  int64_t SteadySeconds() override;
  int64_t SteadyMs() override;
  void Pause10ms() override;
  bool IsRegularFile(const std::string& path) override;
  bool IsRegularFileNotLink(const std::string& path) override;
  std::string ReadFile(const std::string& path, size_t limit) override;
  void AppendFile(const std::string& path, std::string_view bytes) override;

 protected:
  void Exit() override;
  void ExitOnFailure(const std::string& description) override;

 private:
  int argc_;
  char** argv_;
  std::string program_dir_;  // found once, on first use
  int64_t pause_end_ns_ = 0;  // CLOCK_MONOTONIC end of the last pause
};

#endif  // ZORVEL_RUN_HOST_POSIX_H_
