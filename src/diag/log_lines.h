// SPDX-License-Identifier: Apache-2.0
// The text of every debug log line. Timed lines take the stamp as their
// first argument; the caller reads it once per line, just before writing.
#ifndef ZORVEL_DIAG_LOG_LINES_H_
#define ZORVEL_DIAG_LOG_LINES_H_

#include <cstdint>
#include <string>
#include <string_view>

// "<stamp> Argument Error"
std::string ArgumentErrorLine(std::string_view stamp);
// "CommandLine = <masked>": follows an argument or ReadCmdLine error.
std::string UntimedCommandLine(std::string_view masked);
// "<stamp> CommandLine = <masked>"
std::string CommandLineLine(std::string_view stamp, std::string_view masked);
// "<stamp><description>": ReadCmdLine's error, nothing in between.
std::string ReadCmdLineErrorLine(std::string_view stamp,
                                 std::string_view description);
// "<stamp> (<procedure>) <description>"
std::string TaggedErrorLine(std::string_view stamp, std::string_view procedure,
                            std::string_view description);
// "<stamp> SNMP Manager Started, IP=<address>, Port=<port>"
std::string ManagerStartedLine(std::string_view stamp, std::string_view address,
                               int32_t port);
// "<stamp> SNMP Manager Failed to Start"
std::string ManagerFailedLine(std::string_view stamp);
// "<stamp> --> snmp_get TAB id TAB host TAB **** TAB oid"
std::string SnmpGetLine(std::string_view stamp, int32_t requestId,
                        std::string_view host, std::string_view oid);
// "<stamp> <-- snmp_resp TAB id TAB name TAB value". Name and value come
// from the network: control characters other than TAB are written as \xHH,
// so an agent cannot forge or split log lines.
std::string SnmpRespLine(std::string_view stamp, int32_t requestId,
                         std::string_view name, std::string_view value);
// The verdict for `upCount` links up: down (0), noResp (1 to 3), up (4).
std::string VerdictLine(std::string_view stamp, int upCount);
// "<stamp> Set Command Sent to 127.0.0.1:<port> TAB Status = <status>"
std::string SetSentLine(std::string_view stamp, int32_t serverPort,
                        int16_t status);
// "<stamp> Set Response from 127.0.0.1:<port>"
std::string SetResponseLine(std::string_view stamp, int32_t serverPort);

// EscapeControls writes each control character other than TAB as \xHH.
std::string EscapeControls(std::string_view text);

#endif  // ZORVEL_DIAG_LOG_LINES_H_
