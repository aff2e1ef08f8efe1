// SPDX-License-Identifier: Apache-2.0
#include "diag/log_lines.h"

namespace {

constexpr LogText::Kind kField = LogText::Kind::kField;
constexpr LogText::Kind kCommandLine = LogText::Kind::kCommandLine;

LogLine Stamped(std::string_view stamp, std::string_view text) {
  LogLine line;
  line.Own(stamp).Own(text);
  return line;
}

}  // namespace

LogLine& LogLine::Own(std::string_view text) {
  parts_.push_back({std::string(text), false, kField});
  return *this;
}

LogLine& LogLine::Outside(std::string_view text, LogText::Kind kind) {
  parts_.push_back({std::string(text), true, kind});
  return *this;
}

std::string LogLine::Show(const LogText& text) const {
  std::string out;
  for (const Part& part : parts_) {
    out += part.outside ? text.Show(part.text, part.kind) : part.text;
  }
  return out;
}

LogLine EmptyLine() { return LogLine(); }

LogLine ArgumentErrorLine(std::string_view stamp) {
  return Stamped(stamp, " Argument Error");
}

LogLine UntimedCommandLine(std::string_view commandLine) {
  LogLine line;
  line.Own("CommandLine = ").Outside(commandLine, kCommandLine);
  return line;
}

LogLine CommandLineLine(std::string_view stamp, std::string_view commandLine) {
  LogLine line = Stamped(stamp, " CommandLine = ");
  line.Outside(commandLine, kCommandLine);
  return line;
}

LogLine ReadCmdLineErrorLine(std::string_view stamp,
                             std::string_view description) {
  LogLine line = Stamped(stamp, "");
  line.Outside(description, kField);
  return line;
}

LogLine TaggedErrorLine(std::string_view stamp, std::string_view procedure,
                        std::string_view description) {
  LogLine line = Stamped(stamp, " (");
  line.Own(procedure).Own(") ").Outside(description, kField);
  return line;
}

LogLine ErrorDescriptionLine(std::string_view description) {
  LogLine line;
  line.Outside(description, kField);
  return line;
}

LogLine ManagerStartedLine(std::string_view stamp, std::string_view address,
                           int32_t port) {
  // The manager's own address, bound as the probe asked: not from outside.
  LogLine line = Stamped(stamp, " SNMP Manager Started, IP=");
  line.Own(address).Own(", Port=").Own(std::to_string(port));
  return line;
}

LogLine ManagerFailedLine(std::string_view stamp) {
  return Stamped(stamp, " SNMP Manager Failed to Start");
}

LogLine SnmpGetLine(std::string_view stamp, int32_t requestId,
                    std::string_view host, std::string_view oid) {
  LogLine line = Stamped(stamp, " --> snmp_get\t");
  line.Own(std::to_string(requestId))
      .Own("\t")
      .Outside(host, kField)
      .Own("\t****\t")
      .Outside(oid, kField);
  return line;
}

LogLine LookupCannotRunLine(std::string_view stamp, std::string_view host,
                            std::string_view why) {
  LogLine line = Stamped(stamp, " (SnmpSend) the lookup of \"");
  line.Outside(host, kField)
      .Own("\" could not run (")
      .Outside(why, kField)
      .Own("): GET not sent, link not up");
  return line;
}

LogLine SnmpRespLine(std::string_view stamp, int32_t requestId,
                     std::string_view name, std::string_view value) {
  LogLine line = Stamped(stamp, " <-- snmp_resp\t");
  line.Own(std::to_string(requestId))
      .Own("\t")
      .Outside(name, kField)
      .Own("\t")
      .Outside(value, kField);
  return line;
}

LogLine VerdictLine(std::string_view stamp, int upCount) {
  if (upCount == 0) return Stamped(stamp, " Test is down (all links are down)");
  if (upCount == 4) return Stamped(stamp, " Test is up (all links are up)");
  return Stamped(stamp, " Test is noResp (one or more links is down)");
}

LogLine SetSentLine(std::string_view stamp, int32_t serverPort,
                    int16_t status) {
  LogLine line = Stamped(stamp, " Set Command Sent to 127.0.0.1:");
  line.Own(std::to_string(serverPort))
      .Own("\tStatus = ")
      .Own(std::to_string(status));
  return line;
}

LogLine SetResponseLine(std::string_view stamp, int32_t serverPort) {
  LogLine line = Stamped(stamp, " Set Response from 127.0.0.1:");
  line.Own(std::to_string(serverPort));
  return line;
}
