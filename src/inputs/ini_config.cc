// SPDX-License-Identifier: Apache-2.0
#include "inputs/ini_config.h"

#include "inputs/number.h"

namespace {

constexpr std::string_view kConfigName = "/Orvane.ini";
constexpr std::string_view kServerPortKey = "ServerPort";
constexpr std::string_view kSetCommunityKey = "SnmpAgentSetComm";
constexpr std::string_view kAcceptOtherAddressKey = "SnmpAcceptOtherAddress";
constexpr size_t kShortestLine = 4;

std::string_view TrimSpaces(std::string_view text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(' ') + 1 - begin);
}

// Takes the next line off the front of `*rest` and returns it without its
// line end (CR LF, CR or LF).
std::string_view NextLine(std::string_view* rest) {
  const size_t end = rest->find_first_of("\r\n");
  const std::string_view line = rest->substr(0, end);
  if (end == std::string_view::npos) {
    *rest = {};
  } else {
    const bool crLf = (*rest)[end] == '\r' && end + 1 < rest->size() &&
                      (*rest)[end + 1] == '\n';
    rest->remove_prefix(end + (crLf ? 2 : 1));
  }
  return line;
}

// Applies one line; returns the failure's description when it fails.
std::optional<std::string> ApplyLine(std::string_view line,
                                     ManagerSettings& settings) {
  if (line.find('\0') != std::string_view::npos) {
    return "Not a text file: a line holds a NUL byte";
  }
  if (line.size() < kShortestLine || line[0] == ';' || line[0] == '[') {
    return std::nullopt;
  }
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view key = TrimSpaces(line.substr(0, equals));
  const std::string_view value = TrimSpaces(line.substr(equals + 1));
  if (key == kServerPortKey) {
    int32_t port = 0;
    const NumberError error = ConvertToInteger(value, 32, &port);
    if (error != NumberError::kNone) return NumberErrorText(error);
    settings.serverPort = port;
  } else if (key == kSetCommunityKey) {
    settings.setCommunity = value;
  } else if (key == kAcceptOtherAddressKey) {
    settings.acceptOtherAddress = value == "1";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ConfigPath(std::string_view programDir) {
  if (programDir.size() < kConfigDirCut) return std::nullopt;
  std::string path(programDir.substr(0, programDir.size() - kConfigDirCut));
  path += kConfigName;
  return path;
}

std::optional<std::string> ApplyIni(std::string_view content,
                                    ManagerSettings& settings) {
  std::string_view rest = content;
  while (!rest.empty()) {
    std::optional<std::string> failure = ApplyLine(NextLine(&rest), settings);
    if (failure) return failure;
  }
  return std::nullopt;
}
