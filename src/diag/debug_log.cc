// SPDX-License-Identifier: Apache-2.0
#include "diag/debug_log.h"

#include <string>

#include "base/host.h"
#include "diag/log_text.h"

namespace {

constexpr std::string_view kTriggerFile = "/zorveldebug.txt";

}  // namespace

std::string LogPath(const std::string& programDir, Log log, int32_t testId) {
  if (log == Log::kUnnumbered) return programDir + std::string(kTriggerFile);
  return programDir + "/zorveldebug-" + std::to_string(testId) + ".txt";
}

bool TriggerFileExists(Host& host) {
  return host.IsRegularFileNotLink(host.ProgramDir() +
                                   std::string(kTriggerFile));
}

std::string LogBytes(const LogText& text,
                     std::initializer_list<LogLine> lines) {
  std::string bytes;
  for (const LogLine& line : lines) {
    bytes += line.Show(text);
    bytes += "\r\n";
  }
  return bytes;
}
