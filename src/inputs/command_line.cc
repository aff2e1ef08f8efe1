// SPDX-License-Identifier: Apache-2.0
#include "inputs/command_line.h"

#include "base/failure.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string FormCommandLine(const std::vector<std::string>& args) {
  std::string text;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i > 0) text += ' ';
    const bool quote =
        arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    if (quote) text += '"';
    text += arg;
    if (quote) text += '"';
  }
  return text;
}

ArgSlots SplitSlots(std::string_view text) {
  ArgSlots slots;
  size_t current = 0;  // index of the current slot
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && IsBlank(c) && current < slots.size() - 1) {
      ++current;
    } else {
      slots[current] += c;
    }
  }
  return slots;
}

void CheckCommandLineLength(std::string_view text) {
  if (text.size() >= kMaxCommandLineChars) {
    throw Failure("Command line too long");
  }
}

ArgSlots SplitArgs(std::string_view text) {
  CheckCommandLineLength(text);
  return SplitSlots(text);
}

std::string ReadCommunity(const std::vector<std::string>& args) {
  return SplitSlots(FormCommandLine(args))[3];
}

std::vector<std::string> ReadCommunityForms(
    const std::vector<std::string>& args) {
  std::vector<std::string> forms = {ReadCommunity(args)};
  if (args.size() >= 4) forms.push_back(args[3]);
  return forms;
}

AgentAddress SplitAgent(std::string_view slot) {
  if (slot.starts_with('[')) {
    const size_t close = slot.find("]:");
    if (close == std::string_view::npos) {
      return AgentAddress{true, "", std::string(slot)};  // refused as a port
    }
    return AgentAddress{true, std::string(slot.substr(1, close - 1)),
                        std::string(slot.substr(close + 2))};
  }
  const size_t colon = slot.find(':');
  if (colon == std::string_view::npos) return AgentAddress{};
  return AgentAddress{true, std::string(slot.substr(0, colon)),
                      std::string(slot.substr(colon + 1))};
}
