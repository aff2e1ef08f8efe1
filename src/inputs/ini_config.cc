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
  const auto at = std::find_if(rest->begin(), rest->end(),
                               [](char c) { return c == '\r' || c == '\n'; });
  const size_t end = static_cast<size_t>(at - rest->begin());
  const std::string_view line = rest->substr(0, end);
  if (at == rest->end()) {
    *rest = {};
  } else {
    const bool crLf =
        *at == '\r' && end + 1 < rest->size() && (*rest)[end + 1] == '\n';
    rest->remove_prefix(end + (crLf ? 2 : 1));
  }
  return line;
}

constexpr std::string_view kBlanks = " \t";

// A fault of one line: its description, and whether it stops the reading.
struct LineFault {
  std::string description;
  bool stops = false;
};

LineFault Skipped(size_t number, std::string_view description) {
  return {"line " + std::to_string(number) + ": " + std::string(description),
          false};
}

std::optional<LineFault> ApplyGetVersion(std::string_view value, size_t number,
                                         ManagerSettings& settings) {
  if (value == "2c") {
    settings.getVersion = GetVersion::kV2c;
  } else if (value == "1") {
    settings.getVersion = GetVersion::kV1;
  } else {
    return Skipped(number, "SnmpGetVersion is neither 1 nor 2c: line skipped");
  }
  return std::nullopt;
}

std::optional<LineFault> ApplyAcceptOtherAddress(std::string_view value,
                                                 size_t number,
                                                 ManagerSettings& settings) {
  if (value != "0" && value != "1") {
    return Skipped(number,
                   "SnmpAcceptOtherAddress is neither 0 nor 1: line skipped");
  }
  settings.acceptOtherAddress = value == "1";
  return std::nullopt;
}

// RefuseUser marks the user the text after "SnmpV3User." means as refused:
// its first word, when that is a name a user may have.
void RefuseUser(std::string_view rest, ManagerSettings& settings) {
  rest = TrimBlanksAndMarks(rest);
  const std::string_view first = rest.substr(0, rest.find_first_of(kBlanks));
  if (IsUserName(first)) settings.v3Users.Refuse(first);
}

// Defines the user `name`, or leaves it refused when the line fails.
std::optional<LineFault> ApplyV3User(std::string_view name,
                                     std::string_view value, size_t number,
                                     ManagerSettings& settings) {
  if (!IsUserName(name)) {
    RefuseUser(name, settings);
    return Skipped(number,
                   "SNMPv3 user refused: a name is 1 to 32 printable "
                   "characters without blanks, quotes or \"=\"");
  }
  std::variant<UsmUser, std::string> user = ParseV3User(name, value);
  if (std::string* failure = std::get_if<std::string>(&user)) {
    settings.v3Users.Refuse(name);
    return Skipped(number, *failure);
  }
  settings.v3Users.Define(std::move(std::get<UsmUser>(user)));
  return std::nullopt;
}

// A line without "=" that is neither blank, a comment nor a section: below
// a user line, most likely the rest of that line, cut off by an editor or a
// paste (the privacy part, say, which would leave the user without privacy).
bool IsStray(std::string_view line) {
  const std::string_view text = TrimBlanksAndMarks(line);
  return !text.empty() && text[0] != ';' && text[0] != '[' &&
         text.find('=') == std::string_view::npos;
}

// What one line did, as the next line needs to know it.
struct LineRead {
  std::optional<LineFault> fault;
  bool userLine = false;  // a user line, applied or refused
};

// Applies line `number`, the line below a user line when `belowUserLine`.
LineRead ApplyLine(std::string_view line, size_t number, bool belowUserLine,
                   ManagerSettings& settings) {
  if (line.find('\0') != std::string_view::npos) {
    return {LineFault{"Not a text file: a line holds a NUL byte", true}};
  }
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    if (const std::optional<std::string_view> rest = AfterUserKeyPrefix(line)) {
      RefuseUser(*rest, settings);
      return {Skipped(number, "SNMPv3 user refused: no \"=\" after the name"),
              true};
    }
    if (belowUserLine && IsStray(line)) {
      return {Skipped(number,
                      "stray line without \"=\" below an SNMPv3 user line "
                      "(the end of that line?): line skipped")};
    }
    return {};
  }
  if (line.size() < kShortestLine || line[0] == ';' || line[0] == '[') {
    return {};
  }
  // The product's keys, as the product reads them: spaces (not TABs)
  // trimmed, compared exactly.
  const std::string_view key = TrimSpaces(line.substr(0, equals));
  const std::string_view value = TrimSpaces(line.substr(equals + 1));
  if (key == kServerPortKey) {
    int32_t port = 0;
    const NumberError error = ConvertToInteger(value, 32, &port);
    if (error != NumberError::kNone) {
      return {LineFault{NumberErrorText(error), true}};
    }
    settings.serverPort = port;
  } else if (key == kSetCommunityKey) {
    settings.setCommunity = value;
  } else if (key == kAcceptOtherAddressKey) {
    return {ApplyAcceptOtherAddress(value, number, settings)};
  } else if (key == kGetVersionKey) {
    return {ApplyGetVersion(value, number, settings)};
  } else if (const std::optional<std::string_view> rest =
                 AfterUserKeyPrefix(line.substr(0, equals))) {
    return {ApplyV3User(TrimBlanksAndMarks(*rest), value, number, settings),
            true};
  }
  return {};
}

// RefuseUnread refuses the user of line `number`, when it is a user line,
// once the reading has stopped at line `stoppedAt`: its name is known, its
// line not read.
std::optional<LineFault> RefuseUnread(std::string_view line, size_t number,
                                      size_t stoppedAt,
                                      ManagerSettings& settings) {
  const std::optional<std::string_view> rest =
      AfterUserKeyPrefix(line.substr(0, line.find('=')));
  if (!rest) return std::nullopt;
  RefuseUser(*rest, settings);
  return Skipped(number,
                 "SNMPv3 user refused: not read, as the reading stopped at "
                 "line " +
                     std::to_string(stoppedAt));
}

// Lists faults in file order: the first IniFaults::kListed of them, and
// the one that stopped the reading wherever it comes; counts the others.
class FaultList {
 public:
  // At most `limit` faults are listed, besides the one that stops.
  explicit FaultList(size_t limit) : limit_(limit) {}
  // Adds the fault of line `number`.
  void Add(LineFault fault, size_t number = 0) {
    if (fault.stops) {
      faults_.stopLine = number;
      faults_.stopListed = faults_.listed.size();
      faults_.listed.push_back(std::move(fault.description));
    } else if (listed_ < limit_) {
      faults_.listed.push_back(std::move(fault.description));
      ++listed_;
    } else {
      ++faults_.unlisted;
    }
  }
  IniFaults Take() { return std::move(faults_); }

 private:
  IniFaults faults_;
  size_t limit_;
  size_t listed_ = 0;  // listed faults that did not stop the reading
};

}  // namespace

std::optional<std::string> ConfigPath(std::string_view programDir) {
  if (programDir.size() < kConfigDirCut) return std::nullopt;
  std::string path(programDir.substr(0, programDir.size() - kConfigDirCut));
  path += kConfigName;
  return path;
}

IniFaults ApplyIni(std::string_view content, ManagerSettings& settings,
                   size_t listed) {
  FaultList faults(listed);
  std::optional<size_t> stoppedAt;
  bool belowUserLine = false;
  std::string_view rest = content;
  for (size_t number = 1; !rest.empty(); ++number) {
    const std::string_view line = NextLine(&rest);
    // Below the line that stopped the reading, user lines are still looked
    // for: a user that is not read is refused, never taken for a community.
    if (stoppedAt) {
      if (std::optional<LineFault> fault =
              RefuseUnread(line, number, *stoppedAt, settings)) {
        faults.Add(std::move(*fault));
      }
      continue;
    }
    LineRead read = ApplyLine(line, number, belowUserLine, settings);
    belowUserLine = read.userLine;
    if (!read.fault) continue;
    const bool stops = read.fault->stops;
    faults.Add(std::move(*read.fault), number);
    if (!stops) continue;
    stoppedAt = number;
    if (std::optional<LineFault> fault =
            RefuseUnread(line, number, number, settings)) {
      faults.Add(std::move(*fault));
    }
  }
  return faults.Take();
}
