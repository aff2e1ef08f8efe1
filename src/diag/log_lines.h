// SPDX-License-Identifier: Apache-2.0
// The text of every debug log line. Timed lines take the stamp as their
// first argument; the caller reads it once per line, just before writing.
//
// A line is kept in parts: the program's own text, and text from outside
// (the command line, hosts, agents' names and values, failure
// descriptions), which AppendLog shows through LogText (log_text.h):
// escaped, with the read community masked, and cut to its room.
#ifndef ZORVEL_DIAG_LOG_LINES_H_
#define ZORVEL_DIAG_LOG_LINES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag/log_text.h"

class LogLine {
 public:
  // Own appends the program's own text, written as it is.
  LogLine& Own(std::string_view text);
  // Outside appends a text from outside of the given kind.
  LogLine& Outside(std::string_view text, LogText::Kind kind);

  // Show returns the line as the log writes it, without its CR LF.
  std::string Show(const LogText& text) const;

 private:
  struct Part {
    std::string text;
    bool outside;
    LogText::Kind kind;
  };
  std::vector<Part> parts_;
};

// The empty line that starts a run's block.
LogLine EmptyLine();
// "<stamp> Argument Error"
LogLine ArgumentErrorLine(std::string_view stamp);
// "CommandLine = <command line>": follows an argument or ReadCmdLine error.
LogLine UntimedCommandLine(std::string_view commandLine);
// "<stamp> CommandLine = <command line>"
LogLine CommandLineLine(std::string_view stamp, std::string_view commandLine);
// "<stamp><description>": ReadCmdLine's error, nothing in between.
LogLine ReadCmdLineErrorLine(std::string_view stamp,
                             std::string_view description);
// "<stamp> (<procedure>) <description>"
LogLine TaggedErrorLine(std::string_view stamp, std::string_view procedure,
                        std::string_view description);
// "<description>": under the manager failure line.
LogLine ErrorDescriptionLine(std::string_view description);
// "<stamp> SNMP Manager Started, IP=<address>, Port=<port>"
LogLine ManagerStartedLine(std::string_view stamp, std::string_view address,
                           int32_t port);
// "<stamp> SNMP Manager Failed to Start"
LogLine ManagerFailedLine(std::string_view stamp);
// "<stamp> --> snmp_get TAB id TAB host TAB **** TAB oid"
LogLine SnmpGetLine(std::string_view stamp, int32_t requestId,
                    std::string_view host, std::string_view oid);
// "<stamp> (SnmpSend) the lookup of "<host>" could not run (<why>): GET not
// sent, link not up": follows the snmp_get line of the GET it stopped.
LogLine LookupCannotRunLine(std::string_view stamp, std::string_view host,
                            std::string_view why);
// "<stamp> <-- snmp_resp TAB id TAB name TAB value"
LogLine SnmpRespLine(std::string_view stamp, int32_t requestId,
                     std::string_view name, std::string_view value);
// The verdict for `upCount` links up: down (0), noResp (1 to 3), up (4).
LogLine VerdictLine(std::string_view stamp, int upCount);
// "<stamp> Set Command Sent to 127.0.0.1:<port> TAB Status = <status>"
LogLine SetSentLine(std::string_view stamp, int32_t serverPort, int16_t status);
// "<stamp> Set Response from 127.0.0.1:<port>"
LogLine SetResponseLine(std::string_view stamp, int32_t serverPort);

#endif  // ZORVEL_DIAG_LOG_LINES_H_
