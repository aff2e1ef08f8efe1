// SPDX-License-Identifier: Apache-2.0
#include "e2e/log_check.h"

#include <algorithm>
#include <regex>

#include "gtest/gtest.h"

namespace {

const char kStampPattern[] =
    R"([0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01]) )"
    R"(([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\.[0-9]{3})";

// What follows the stamp in each timed line of the catalogue.
const char* const kTimedShapes[] = {
    " Argument Error",
    "( \\(Readini\\) [^\t]+)",
    " CommandLine = .*",  // the command line keeps its TABs
    "([^ \t][^\t]*)",  // ReadCmdLine's error: the description after the stamp
    R"( SNMP Manager Started, IP=[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+, Port=[0-9]+)",
    " SNMP Manager Failed to Start",
    "( --> snmp_get\t-?[0-9]+\t[^\t]*\t\\*\\*\\*\\*\t[0-9.*-]+)",
    "( <-- snmp_resp\t-?[0-9]+\t[^\t]*\t[^\t]*)",
    R"( Test is down \(all links are down\))",
    R"( Test is noResp \(one or more links is down\))",
    R"( Test is up \(all links are up\))",
    "( Set Command Sent to 127\\.0\\.0\\.1:-?[0-9]+\tStatus = [124])",
    R"( Set Response from 127\.0\.0\.1:-?[0-9]+)",
    "( \\((CheckLinkStatus|SnmpSend|SnmpSetCmd|snmpManager_Response)\\) "
    "[^\t]+)",
};

const std::regex& CatalogueRegex() {
  static const std::regex* const regex = [] {
    std::string timed;
    for (const char* shape : kTimedShapes) {
      if (!timed.empty()) timed += "|";
      timed += std::string("(") + shape + ")";
    }
    return new std::regex("|CommandLine = .*|" + std::string(kStampPattern) +
                          "(" + timed + ")");
  }();
  return *regex;
}

}  // namespace

std::string CommandLineLine(const std::string& masked) {
  return kStamp + " CommandLine = " + masked;
}

std::string ManagerStartedLine(int port) {
  return kStamp +
         " SNMP Manager Started, IP=0.0.0.0, Port=" + std::to_string(port);
}

std::string SnmpGetLine(int requestId, const std::string& host,
                        const std::string& oid) {
  return kStamp + " --> snmp_get\t" + std::to_string(requestId) + "\t" + host +
         "\t****\t" + oid;
}

std::string SnmpRespLine(int requestId, const std::string& oid,
                         const std::string& value) {
  return kStamp + " <-- snmp_resp\t" + std::to_string(requestId) + "\t" + oid +
         "\t" + value;
}

std::string LookupCannotRunLine(const std::string& host,
                                const std::string& why) {
  return kStamp + " (SnmpSend) the lookup of \"" + host + "\" could not run (" +
         why + "): GET not sent, link not up";
}

std::string VerdictLine(int upCount) {
  if (upCount == 0) return kStamp + " Test is down (all links are down)";
  if (upCount == 4) return kStamp + " Test is up (all links are up)";
  return kStamp + " Test is noResp (one or more links is down)";
}

std::string SetSentLine(int serverPort, int status) {
  return kStamp +
         " Set Command Sent to 127.0.0.1:" + std::to_string(serverPort) +
         "\tStatus = " + std::to_string(status);
}

std::string SetResponseLine(int serverPort) {
  return kStamp + " Set Response from 127.0.0.1:" + std::to_string(serverPort);
}

bool IsStamp(std::string_view text) {
  static const std::regex stamp(kStampPattern);
  return std::regex_match(text.begin(), text.end(), stamp);
}

std::vector<std::string> SplitLog(std::string_view content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    const size_t end = content.find_first_of("\r\n", start);
    if (end == content.npos || content.compare(end, 2, "\r\n") != 0) {
      ADD_FAILURE() << "line " << lines.size() + 1
                    << " does not end with CR LF: \""
                    << content.substr(start, 80) << "\"";
      if (end == content.npos) break;
      lines.emplace_back(content.substr(start, end - start));
      start = end + 1;
      continue;
    }
    lines.emplace_back(content.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool LineMatches(std::string_view line, std::string_view expected) {
  if (!expected.starts_with(kStamp)) return line == expected;
  constexpr size_t kStampSize = 23;
  return line.size() >= kStampSize && IsStamp(line.substr(0, kStampSize)) &&
         line.substr(kStampSize) == expected.substr(kStamp.size());
}

void ExpectLogLines(std::string_view content,
                    const std::vector<std::string>& expected) {
  const std::vector<std::string> lines = SplitLog(content);
  for (size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
    const std::string got = i < lines.size() ? lines[i] : "(no line)";
    const std::string want = i < expected.size() ? expected[i] : "(no line)";
    EXPECT_TRUE(i < lines.size() && i < expected.size() &&
                LineMatches(got, want))
        << "line " << i + 1 << "\n   got: " << got << "\n  want: " << want;
  }
}

bool HoldsRawControl(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < line.size() &&
        (static_cast<unsigned char>(line[i + 1]) & 0xE0) == 0x80) {
      return true;  // a C1 control, U+0080 to U+009F
    }
  }
  return false;
}

bool IsCatalogueLine(std::string_view line) {
  return !HoldsRawControl(line) &&
         std::regex_match(line.begin(), line.end(), CatalogueRegex());
}

void ExpectNoCommunities(const std::map<std::string, std::string>& logs,
                         const std::vector<std::string>& communities) {
  for (const auto& [name, content] : logs) {
    for (const std::string& community : communities) {
      EXPECT_EQ(content.find(community), std::string::npos)
          << name << " shows the community " << community << ":\n"
          << content;
    }
  }
}

SharedLog ReadSharedLog(std::string_view content) {
  const std::vector<std::string> lines = SplitLog(content);
  SharedLog shared;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (LineMatches(lines[i].substr(0, 34), kStamp + " (Readini) ") &&
        IsCatalogueLine(lines[i])) {
      ++shared.readini_lines;
    } else if (LineMatches(lines[i], kStamp + " Argument Error") &&
               i + 1 < lines.size()) {
      shared.refused_command_lines.insert(lines[++i]);
    } else {
      ADD_FAILURE() << "line " << i + 1 << " stands alone: " << lines[i];
    }
  }
  return shared;
}
