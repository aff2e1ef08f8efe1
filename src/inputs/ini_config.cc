// SPDX-License-Identifier: Apache-2.0
#include "inputs/ini_config.h"

#include <algorithm>
#include <variant>

#include "inputs/number.h"
#include "inputs/v3_user_line.h"

namespace {

constexpr std::string_view kConfigName = "/Orvane.ini";
constexpr std::string_view kServerPortKey = "ServerPort";
constexpr std::string_view kSetCommunityKey = "SnmpAgentSetComm";
constexpr std::string_view kAcceptOtherAddressKey = "SnmpAcceptOtherAddress";
constexpr std::string_view kGetVersionKey = "SnmpGetVersion";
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

std::optional<std::string> ApplyGetVersion(std::string_view value,
                                           ManagerSettings& settings) {
  settings.getVersion = GetVersion::kV1;
  if (value == "2c") {
    settings.getVersion = GetVersion::kV2c;
  } else if (value != "1") {
    return "SnmpGetVersion is neither 1 nor 2c: SNMPv1";
  }
  return std::nullopt;
}

// Defines the user `name`, or leaves it undefined when the line fails.
std::optional<std::string> ApplyV3User(std::string_view name,
                                       std::string_view value,
                                       ManagerSettings& settings) {
  std::vector<UsmUser>& users = settings.v3Users;
  users.erase(
      std::remove_if(users.begin(), users.end(),
                     [&](const UsmUser& u) { return u.name() == name; }),
      users.end());
  std::variant<UsmUser, std::string> user = ParseV3User(name, value);
  if (std::string* failure = std::get_if<std::string>(&user)) {
    return std::move(*failure);
  }
  users.push_back(std::move(std::get<UsmUser>(user)));
  return std::nullopt;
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
  } else if (key == kGetVersionKey) {
    return ApplyGetVersion(value, settings);
  } else if (key.starts_with(kV3UserKeyPrefix)) {
    return ApplyV3User(key.substr(kV3UserKeyPrefix.size()), value, settings);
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
