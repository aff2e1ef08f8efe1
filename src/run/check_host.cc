// SPDX-License-Identifier: Apache-2.0
#include "run/check_host.h"

#include "base/failure.h"
#include "base/secret.h"

std::vector<std::string> CheckHost::Arguments() {
  std::vector<std::string> arguments = host_.Arguments();
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

std::optional<Secret> CheckHost::ReadFile(const std::string& path,
                                          size_t limit) {
  return host_.ReadFile(path, limit);
}

void CheckHost::AppendFile(const std::string& path, std::string_view) {
  throw Failure("a check writes no file, so not " + path);
}

void CheckHost::Exit() { throw RunWouldEnd{}; }

void CheckHost::ExitOnFailure(const std::string& description) {
  throw RunWouldAbort{description};
}

void CheckHost::Warn(std::string_view description) {
  host_.WriteStdout(std::string(description) + "\n");
}
