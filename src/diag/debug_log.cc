// SPDX-License-Identifier: Apache-2.0
#include "diag/debug_log.h"

#include <string>
#include <vector>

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
  run.host.AppendFile(LogPath(run.host.ProgramDir(), log, run.state.testId),
                      bytes);
}

std::string MaskCommunity(std::string_view text, std::string_view community) {
  if (community.empty()) return std::string(text);
  // Knuth-Morris-Pratt, so masking stays linear in the text whatever it
  // holds (a plain search costs text x community on near-matches).
  // border[i]: length of the longest proper border of community[0..i].
  std::vector<size_t> border(community.size(), 0);
  for (size_t i = 1, k = 0; i < community.size(); ++i) {
    while (k > 0 && community[i] != community[k]) k = border[k - 1];
    if (community[i] == community[k]) ++k;
    border[i] = k;
  }
  std::string out;
  out.reserve(text.size());
  size_t from = 0;     // start of the text not yet copied
  size_t matched = 0;  // characters of community matched so far
  for (size_t i = 0; i < text.size(); ++i) {
    while (matched > 0 && text[i] != community[matched]) {
      matched = border[matched - 1];
    }
    if (text[i] == community[matched]) ++matched;
    if (matched == community.size()) {
      const size_t at = i + 1 - matched;
      out.append(text, from, at - from);
      out += "****";
      from = i + 1;
      matched = 0;  // occurrences do not overlap
    }
  }
  out.append(text, from);
  return out;
}
