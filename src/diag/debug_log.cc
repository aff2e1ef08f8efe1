#include "diag/debug_log.h"

#include <string>

namespace {

constexpr std::string_view kTriggerFile = "/zorveldebug.txt";

}  // namespace

std::string LogPath(const std::string& programDir, Log log, int32_t testId) {
  if (log == Log::kUnnumbered) return programDir + std::string(kTriggerFile);
  return programDir + "/zorveldebug-" + std::to_string(testId) + ".txt";
}

bool TriggerFileExists(Host& host) {
  return host.IsRegularFile(host.ProgramDir() + std::string(kTriggerFile));
}

void AppendLog(Run& run, Log log, std::initializer_list<std::string> lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  run.host.AppendFile(
      LogPath(run.host.ProgramDir(), log, run.state.testId), bytes);
}

std::string MaskCommunity(std::string_view text, std::string_view community) {
  if (community.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at; (at = text.find(community, from)) != text.npos;
       from = at + community.size()) {
    out.append(text, from, at - from);
    out += "****";
  }
  out.append(text, from);
  return out;
}
