// SPDX-License-Identifier: Apache-2.0
// CheckHost: the host a check (check.h) runs the run's own code on. It is
// the real host with four differences: the arguments are those after
// --check, no file is ever written, and the end of the run is an exception
// the check catches, so the check can say why a run would end there and
// end itself with its own exit status, and a warning is a line on stdout.
#ifndef ZORVEL_RUN_CHECK_HOST_H_
#define ZORVEL_RUN_CHECK_HOST_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/host.h"

// Thrown where a run would end at once (Host::EndRun).
struct RunWouldEnd {};
// Thrown where a run would end on a failure no error report caught
// (Host::AbortRun), exit status 1 and its line on stderr.
struct RunWouldAbort {
  std::string description;
};

class CheckHost final : public Host {
 public:
  // `host` must outlive the CheckHost.
  explicit CheckHost(Host& host) : host_(host) {}

  // The arguments after the first (--check).
  std::vector<std::string> Arguments() override;
  std::string ProgramDir() override { return host_.ProgramDir(); }
  LocalTime Now() override { return host_.Now(); }
  int64_t SteadySeconds() override { return host_.SteadySeconds(); }
  int64_t SteadyMs() override { return host_.SteadyMs(); }
  void WaitUntil(std::condition_variable& changed,
                 std::unique_lock<std::mutex>& lock,
                 int64_t deadline_ms) override {
    host_.WaitUntil(changed, lock, deadline_ms);
  }
  void Pause10ms() override { host_.Pause10ms(); }
  bool IsRegularFileNotLink(const std::string& path) override {
    return host_.IsRegularFileNotLink(path);
  }
  std::optional<Secret> ReadFile(const std::string& path,
                                 size_t limit) override;
  // Writes nothing: throws Failure. A check runs with the debug log off, so
  // the run's code never asks; this keeps it so.
  void AppendFile(const std::string& path, std::string_view bytes) override;
  bool MayWrite(const std::string& path) override {
    return host_.MayWrite(path);
  }
  void WriteStdout(std::string_view text) override { host_.WriteStdout(text); }
  void ForbidDumps() override { host_.ForbidDumps(); }
  // A run's warning (the crypto library that cannot be loaded) is one of
  // the check's lines, on stdout with the others.
  void Warn(std::string_view description) override;

 protected:
  // Throw RunWouldEnd and RunWouldAbort.
  void Exit() override;
  void ExitOnFailure(const std::string& description) override;

 private:
  Host& host_;
};

#endif  // ZORVEL_RUN_CHECK_HOST_H_
